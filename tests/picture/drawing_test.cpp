// Drawings made of pictures through the library's C face: the pictures people
// start from give the areas a person sees in them, each mode keeps what it
// promises, and pictures that are no pictures get an outcome.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/pcx_model.h"
#include "pcx_template.h"
#include "support/test_pictures.h"

namespace {

struct made_drawing {
    pcx_template_drawing_outcome outcome = PCX_TEMPLATE_DRAWING_NO_MEMORY;
    pcx_template_drawing_record record{};
    bytes file;
};

made_drawing drawing_of(const pcx_template_picture& picture, pcx_template_drawing_options options = {})
{
    made_drawing made;
    std::uint8_t* file = nullptr;
    std::size_t length = 0;
    made.outcome = pcx_template_drawing_from_pixels(&picture, &options, &made.record, &file, &length);
    made.file.assign(file, file + length);
    pcx_template_free(file);
    return made;
}

pcx_template_picture view_of(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height)
{
    return {rgba.data(), width, height, static_cast<std::size_t>(width) * 4};
}

// The template's outcome and number of areas.
std::pair<pcx_template_outcome, int> areas_of(const bytes& drawing)
{
    pcx_template_summary summary{};
    std::uint8_t* made = nullptr;
    std::size_t length = 0;
    const pcx_template_outcome outcome =
        pcx_template_make(drawing.data(), static_cast<std::uint32_t>(drawing.size()), &summary, &made, &length);
    pcx_template_free(made);
    return {outcome, summary.areas};
}

// A drawing read back plainly: its palette indices and its palette's colours.
struct read_drawing {
    int width = 0;
    int height = 0;
    bytes indices;
    std::vector<std::uint32_t> palette;

    [[nodiscard]] std::uint8_t at_index(int x, int y) const
    {
        return indices[static_cast<std::size_t>((y * width) + x)];
    }
    [[nodiscard]] std::uint32_t colour_at(int x, int y) const
    {
        return palette[indices[static_cast<std::size_t>((y * width) + x)]];
    }
};

read_drawing read_back(const bytes& file)
{
    read_drawing read;
    EXPECT_GE(file.size(), 128U + 769U);
    read.width = (file[8] | (file[9] << 8)) + 1;
    read.height = (file[10] | (file[11] << 8)) + 1;
    const int stored = file[66] | (file[67] << 8);
    EXPECT_EQ(stored, read.width + (read.width % 2));
    const bytes data(file.begin() + 128, file.end() - 769);
    bytes rows;
    EXPECT_EQ(decode_stored_rows(data, stored, read.height, rows), "");
    for (int y = 0; y < read.height; ++y) {
        read.indices.insert(read.indices.end(), rows.begin() + (y * stored), rows.begin() + (y * stored) + read.width);
        for (int x = read.width; x < stored; ++x) {
            EXPECT_EQ(rows[static_cast<std::size_t>((y * stored) + x)], 0) << "padding at row " << y;
        }
    }
    EXPECT_EQ(file[file.size() - 769], 12);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t at = file.size() - 768 + (3 * i);
        read.palette.push_back((std::uint32_t{file[at]} << 16) | (std::uint32_t{file[at + 1]} << 8) | file[at + 2]);
    }
    return read;
}

// Options whose mode is an int that names none of the modes, set as a C
// caller sets it (C++ may not load such a value as the enumeration).
pcx_template_drawing_options options_of_mode(int mode)
{
    pcx_template_drawing_options options{};
    static_assert(sizeof(options.mode) == sizeof(mode));
    std::memcpy(&options.mode, &mode, sizeof(mode));
    return options;
}

std::uint32_t rgb_at(const std::vector<std::uint8_t>& rgba, std::size_t pixel)
{
    return (std::uint32_t{rgba[pixel * 4]} << 16) | (std::uint32_t{rgba[(pixel * 4) + 1]} << 8) | rgba[(pixel * 4) + 2];
}

// ---- The pictures people have ----

struct expected_picture {
    std::string name;
    pcx_template_picture_mode automatic;  // the mode the automatic one takes
};

class PicturesPeopleHave : public testing::TestWithParam<expected_picture> {};

}  // namespace

TEST_P(PicturesPeopleHave, GiveTheAreasAPersonSees)
{
    const test_picture given = make_test_picture(GetParam().name);
    const made_drawing made = drawing_of(view_of(given.rgba, given.width, given.height));
    ASSERT_EQ(made.outcome, PCX_TEMPLATE_DRAWING_MADE);
    EXPECT_EQ(made.record.mode, GetParam().automatic);
    EXPECT_EQ(made.record.picture_width, given.width);
    EXPECT_EQ(made.record.picture_height, given.height);
    // Fitted to 1280 x 800, touching one side, its proportions kept.
    EXPECT_LE(made.record.width, 1280U);
    EXPECT_LE(made.record.height, 800U);
    if (given.width > 1280 || given.height > 800) {
        EXPECT_TRUE(made.record.width == 1280 || made.record.height == 800);
        EXPECT_NEAR(static_cast<double>(made.record.height) / made.record.width,
                    static_cast<double>(given.height) / given.width, 2.0 / made.record.width);
        EXPECT_DOUBLE_EQ(made.record.scale, static_cast<double>(made.record.width) / given.width);
    } else {
        EXPECT_EQ(made.record.width, given.width);
        EXPECT_DOUBLE_EQ(made.record.scale, 1.0);
    }
    const read_drawing read = read_back(made.file);
    EXPECT_EQ(static_cast<std::uint32_t>(read.width), made.record.width);
    EXPECT_EQ(static_cast<std::uint32_t>(read.height), made.record.height);
    EXPECT_EQ(std::set<std::uint8_t>(read.indices.begin(), read.indices.end()).size(), made.record.colours);
    EXPECT_EQ(std::count(read.indices.begin(), read.indices.end(), 255), 0) << "index 255 is never used";
    EXPECT_EQ(areas_of(made.file), std::make_pair(PCX_TEMPLATE_MADE, given.areas));
}

INSTANTIATE_TEST_SUITE_P(Table, PicturesPeopleHave,
                         testing::Values(expected_picture{"scan-300dpi", PCX_TEMPLATE_LINE_ART},
                                         expected_picture{"phone-photo", PCX_TEMPLATE_LINE_ART},
                                         expected_picture{"line-art-2000x1400", PCX_TEMPLATE_AS_THEY_ARE},
                                         expected_picture{"coloured-outlines", PCX_TEMPLATE_FEWER_COLOURS},
                                         expected_picture{"outlines-on-nothing", PCX_TEMPLATE_AS_THEY_ARE},
                                         expected_picture{"thin-pen-line", PCX_TEMPLATE_LINE_ART}),
                         [](const testing::TestParamInfo<expected_picture>& parameter) {
                             std::string name = parameter.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A 2-pixel pen line at 300 dpi, scaled by 0.2, stays a line as dark as
// ink: every column it crosses keeps a dark pixel near it, where averaging
// would leave paper grey.  (Taken with fewer colours, which keeps the
// scaled picture's tones, for line art would find even a grey line.)
TEST(Fitting, KeepsEveryDrawnLine)
{
    const test_picture given = make_test_picture("thin-pen-line");
    const made_drawing made =
        drawing_of(view_of(given.rgba, given.width, given.height), {PCX_TEMPLATE_FEWER_COLOURS, 0});
    ASSERT_EQ(made.outcome, PCX_TEMPLATE_DRAWING_MADE);
    ASSERT_DOUBLE_EQ(made.record.scale, 0.2);
    const read_drawing read = read_back(made.file);
    const auto dark = [&read](int x, int y) { return (read.colour_at(x, y) & 0xFFU) < 128; };
    int broken = 0;
    for (int x = 80; x < 1200; ++x) {  // the line across, at row 60
        broken += dark(x, 59) || dark(x, 60) || dark(x, 61) ? 0 : 1;
    }
    for (int y = 120; y < 300; ++y) {  // the line down, at column 120
        broken += dark(119, y) || dark(120, y) || dark(121, y) ? 0 : 1;
    }
    EXPECT_EQ(broken, 0);
}

// A picture of few colours scaled to fit keeps exactly its colours, and a
// 1-pixel line on it.
TEST(Fitting, KeepsTheColoursOfAPictureOfFewColours)
{
    constexpr std::uint32_t width = 2560;
    constexpr std::uint32_t height = 1700;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
    const std::set<std::uint32_t> colours{0xFFFFFF, 0x3366CC, 0xFFCC00, 0x000000};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t colour = x < 900 ? 0x3366CC : (y < 600 ? 0xFFCC00 : 0xFFFFFF);
            if (y == 1200 && x > 1000) {
                colour = 0;
            }
            const std::size_t at = ((static_cast<std::size_t>(y) * width) + x) * 4;
            rgba[at] = static_cast<std::uint8_t>(colour >> 16);
            rgba[at + 1] = static_cast<std::uint8_t>(colour >> 8);
            rgba[at + 2] = static_cast<std::uint8_t>(colour);
        }
    }
    const made_drawing made = drawing_of(view_of(rgba, width, height));
    ASSERT_EQ(made.outcome, PCX_TEMPLATE_DRAWING_MADE);
    EXPECT_EQ(made.record.mode, PCX_TEMPLATE_AS_THEY_ARE);
    EXPECT_EQ(made.record.width, 1205U);
    EXPECT_EQ(made.record.height, 800U);
    EXPECT_EQ(made.record.colours, 4U);
    const read_drawing read = read_back(made.file);
    std::set<std::uint32_t> seen;
    for (int y = 0; y < read.height; ++y) {
        for (int x = 0; x < read.width; ++x) {
            seen.insert(read.colour_at(x, y));
        }
    }
    EXPECT_EQ(seen, colours);
    // Source row 1200 falls in the drawing's row 565 (rows 1200 and 1201).
    int line = 0;
    for (int x = 0; x < read.width; ++x) {
        line += read.colour_at(x, 565) == 0 ? 1 : 0;
    }
    EXPECT_GE(line, 1205 - 471 - 2);
}

// ---- The modes ----

// A picture's own colours, kept exactly in the order they first appear; the
// palette's other entries white; rows stored at an even length.
TEST(Modes, AsTheyAreKeepsEveryColourExactly)
{
    // 15 x 14, odd in width; 210 colours, so that indices of 192 and more
    // (written as runs of one) appear; a run of one colour across a row.
    constexpr std::uint32_t width = 15;
    constexpr std::uint32_t height = 14;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const std::size_t colour = i / width == 3 ? 7 : i;
        rgba[i * 4] = static_cast<std::uint8_t>(colour * 7);
        rgba[(i * 4) + 1] = static_cast<std::uint8_t>(255 - colour);
        rgba[(i * 4) + 2] = static_cast<std::uint8_t>(colour / 3);
        rgba[(i * 4) + 3] = 255;
    }
    for (const pcx_template_picture_mode mode : {PCX_TEMPLATE_AUTOMATIC, PCX_TEMPLATE_AS_THEY_ARE}) {
        const made_drawing made = drawing_of(view_of(rgba, width, height), {mode, 0});
        ASSERT_EQ(made.outcome, PCX_TEMPLATE_DRAWING_MADE);
        EXPECT_EQ(made.record.mode, PCX_TEMPLATE_AS_THEY_ARE);
        const read_drawing read = read_back(made.file);
        std::vector<std::uint32_t> first_seen;
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
            const std::uint32_t colour = rgb_at(rgba, i);
            if (std::find(first_seen.begin(), first_seen.end(), colour) == first_seen.end()) {
                first_seen.push_back(colour);
            }
            EXPECT_EQ(read.palette[read.indices[i]], colour) << "pixel " << i;
            EXPECT_EQ(read.indices[i], std::find(first_seen.begin(), first_seen.end(), colour) - first_seen.begin());
        }
        EXPECT_EQ(made.record.colours, first_seen.size());
        for (std::size_t i = first_seen.size(); i < 256; ++i) {
            EXPECT_EQ(read.palette[i], 0xFFFFFFU) << "entry " << i;
        }
    }
}

// Transparency goes on white in every mode: none is white, half is half.
TEST(Modes, LayTransparencyOnWhite)
{
    std::vector<std::uint8_t> rgba{0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 128, 200, 100, 0, 0};
    const made_drawing made = drawing_of(view_of(rgba, 4, 1), {PCX_TEMPLATE_AS_THEY_ARE, 0});
    ASSERT_EQ(made.outcome, PCX_TEMPLATE_DRAWING_MADE);
    const read_drawing read = read_back(made.file);
    EXPECT_EQ(read.colour_at(0, 0), 0xFFFFFFU);
    EXPECT_EQ(read.colour_at(1, 0), 0x000000U);
    EXPECT_EQ(read.colour_at(2, 0), 0x7F7F7FU);
    EXPECT_EQ(read.colour_at(3, 0), 0xFFFFFFU);
    for (const pcx_template_picture_mode mode : {PCX_TEMPLATE_FEWER_COLOURS, PCX_TEMPLATE_LINE_ART}) {
        const read_drawing other = read_back(drawing_of(view_of(rgba, 4, 1), {mode, 0}).file);
        EXPECT_EQ(other.colour_at(0, 0), 0xFFFFFFU) << mode;
        EXPECT_EQ(other.colour_at(3, 0), 0xFFFFFFU) << mode;
    }
}

// Fewer colours: a smooth picture of 65,536 colours cut to 255, keeping a
// few pure black pixels and a small patch of pure red exactly.
TEST(Modes, FewerColoursKeepBlackAndSmallStrongColours)
{
    constexpr std::uint32_t side = 256;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 255);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::size_t at = ((static_cast<std::size_t>(y) * side) + x) * 4;
            rgba[at] = static_cast<std::uint8_t>(128 + (x / 2));
            rgba[at + 1] = static_cast<std::uint8_t>(y);
            rgba[at + 2] = static_cast<std::uint8_t>(x);
            const bool red = x >= 200 && x < 206 && y >= 100 && y < 106;
            const bool black = y == 30 && x < 40;
            if (red || black) {
                rgba[at] = red ? 255 : 0;
                rgba[at + 1] = 0;
                rgba[at + 2] = 0;
            }
        }
    }
    for (const pcx_template_picture_mode mode : {PCX_TEMPLATE_AUTOMATIC, PCX_TEMPLATE_FEWER_COLOURS}) {
        const made_drawing made = drawing_of(view_of(rgba, side, side), {mode, 0});
        ASSERT_EQ(made.outcome, PCX_TEMPLATE_DRAWING_MADE);
        EXPECT_EQ(made.record.mode, PCX_TEMPLATE_FEWER_COLOURS);
        EXPECT_EQ(made.record.colours, 255U);
        const read_drawing read = read_back(made.file);
        EXPECT_EQ(read.colour_at(10, 30), 0x000000U);
        EXPECT_EQ(read.colour_at(203, 103), 0xFF0000U);
        EXPECT_EQ(std::count(read.indices.begin(), read.indices.end(), 255), 0);
    }
    EXPECT_EQ(drawing_of(view_of(rgba, side, side), {PCX_TEMPLATE_AS_THEY_ARE, 0}).outcome,
              PCX_TEMPLATE_DRAWING_TOO_MANY_COLOURS);
}

// Each box of the cut takes its most frequent colour, not its first: white
// paper with a scanner's faint noise (tones of 250 to 255, which the cut
// keeps in one box before the white) among strong colours stays pure white.
TEST(Modes, FewerColoursKeepEachBoxsMostFrequentColour)
{
    constexpr std::uint32_t side = 200;
    std::vector<std::uint8_t> rgba(std::size_t{side} * side * 4, 255);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < std::size_t{side} * side; ++i) {
        state = (state * 1103515245U) + 12345U;
        const std::uint32_t pick = (state >> 16) % 10;
        for (std::size_t c = 0; c < 3; ++c) {
            state = (state * 1103515245U) + 12345U;
            const auto noise = static_cast<std::uint8_t>((state >> 16) & 0xFFU);
            rgba[(i * 4) + c] = pick < 5 ? 255 : (pick == 5 ? static_cast<std::uint8_t>(250 + (noise % 6)) : noise);
        }
    }
    const made_drawing made = drawing_of(view_of(rgba, side, side), {PCX_TEMPLATE_FEWER_COLOURS, 0});
    ASSERT_EQ(made.outcome, PCX_TEMPLATE_DRAWING_MADE);
    const read_drawing read = read_back(made.file);
    int changed = 0;
    for (std::size_t i = 0; i < std::size_t{side} * side; ++i) {
        if (rgb_at(rgba, i) == 0xFFFFFF) {
            changed += read.palette[read.indices[i]] == 0xFFFFFFU ? 0 : 1;
        }
    }
    EXPECT_EQ(changed, 0);
}

// Line art: ink black on white paper, where the paper darkens to below the
// ink's own level elsewhere; a speck of dust is gone, a dot is kept.
TEST(Modes, LineArtHoldsUnderUnevenLight)
{
    constexpr std::uint32_t width = 400;
    constexpr std::uint32_t height = 200;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Paper from 240 at the left to 90 at the right; ink a third of it.
            const unsigned paper = 240 - ((150 * x) / width);
            const bool ink = (y >= 50 && y < 53) || (x >= 20 && x < 23) || (x >= 380 && x < 383) ||
                             (x >= 300 && x < 303 && y >= 150 && y < 153);
            const bool speck = x == 200 && y == 150;
            const auto value = static_cast<std::uint8_t>(ink || speck ? paper / 3 : paper);
            const std::size_t at = ((static_cast<std::size_t>(y) * width) + x) * 4;
            rgba[at] = rgba[at + 1] = rgba[at + 2] = value;
        }
    }
    const made_drawing made = drawing_of(view_of(rgba, width, height), {PCX_TEMPLATE_LINE_ART, 0});
    ASSERT_EQ(made.outcome, PCX_TEMPLATE_DRAWING_MADE);
    EXPECT_EQ(made.record.mode, PCX_TEMPLATE_LINE_ART);
    EXPECT_EQ(made.record.colours, 2U);
    const read_drawing read = read_back(made.file);
    EXPECT_EQ(read.palette[0], 0xFFFFFFU);
    EXPECT_EQ(read.palette[1], 0x000000U);
    EXPECT_EQ(read.at_index(10, 51), 1) << "ink in the light";
    EXPECT_EQ(read.at_index(390, 51), 1) << "ink in the dark";
    EXPECT_EQ(read.at_index(381, 150), 1);
    EXPECT_EQ(read.at_index(390, 150), 0) << "paper in the dark, darker than the ink in the light";
    EXPECT_EQ(read.at_index(301, 151), 1) << "a dot of 3 x 3";
    EXPECT_EQ(read.at_index(200, 150), 0) << "a speck";
    EXPECT_EQ(areas_of(made.file), std::make_pair(PCX_TEMPLATE_MADE, 2));
}

// ---- No pictures ----

TEST(NoPicture, GetsAnOutcomeNeverACrash)
{
    std::vector<std::uint8_t> rgba(64, 255);
    struct no_picture {
        const char* what;
        pcx_template_picture picture;
        pcx_template_drawing_options options;
        pcx_template_drawing_outcome outcome;
    };
    const std::uint8_t* const pixels = rgba.data();
    const auto most = std::numeric_limits<std::uint32_t>::max();
    const std::vector<no_picture> cases{
        {"no pixels", {nullptr, 2, 2, 8}, {}, PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT},
        {"no width", {pixels, 0, 2, 8}, {}, PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT},
        {"no height", {pixels, 2, 0, 8}, {}, PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT},
        {"rows shorter than a row", {pixels, 2, 2, 7}, {}, PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT},
        {"rows past the address space",
         {pixels, most, most, std::numeric_limits<std::size_t>::max() / 2},
         {},
         PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT},
        {"an unknown mode", {pixels, 2, 2, 8}, options_of_mode(9), PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT},
        {"a negative mode", {pixels, 2, 2, 8}, options_of_mode(-1), PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT},
        {"a stride of 0 on one row", {pixels, 2, 1, 0}, {}, PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT},
    };
    for (const no_picture& c : cases) {
        const made_drawing made = drawing_of(c.picture, c.options);
        EXPECT_EQ(made.outcome, c.outcome) << c.what;
        EXPECT_TRUE(made.file.empty()) << c.what;
        EXPECT_EQ(made.record.width, 0U) << c.what;
    }
    std::uint8_t* file = rgba.data();
    std::size_t length = 1;
    const pcx_template_picture picture{pixels, 2, 2, 8};
    EXPECT_EQ(pcx_template_drawing_from_pixels(nullptr, nullptr, nullptr, &file, &length),
              PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(length, 0U);
    EXPECT_EQ(pcx_template_drawing_from_pixels(&picture, nullptr, nullptr, nullptr, &length),
              PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT);
    EXPECT_EQ(pcx_template_drawing_from_pixels(&picture, nullptr, nullptr, &file, nullptr),
              PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT);
    // NULL options and record are the defaults and nothing.
    EXPECT_EQ(pcx_template_drawing_from_pixels(&picture, nullptr, nullptr, &file, &length), PCX_TEMPLATE_DRAWING_MADE);
    EXPECT_GT(length, 128U + 769U);
    pcx_template_free(file);
}

// Pictures of extreme shapes: scaled to fit a side of at least one pixel, or,
// kept at their size, refused where a PCX file cannot hold them.
TEST(NoPicture, ExtremeShapesFitOrAreRefused)
{
    std::vector<std::uint8_t> row(std::size_t{100000} * 4, 0);
    const made_drawing wide = drawing_of(view_of(row, 100000, 1));
    ASSERT_EQ(wide.outcome, PCX_TEMPLATE_DRAWING_MADE);
    EXPECT_EQ(wide.record.width, 1280U);
    EXPECT_EQ(wide.record.height, 1U);
    const made_drawing tall = drawing_of({row.data(), 1, 100000, 4});
    ASSERT_EQ(tall.outcome, PCX_TEMPLATE_DRAWING_MADE);
    EXPECT_EQ(tall.record.width, 1U);
    EXPECT_EQ(tall.record.height, 800U);
    const made_drawing kept = drawing_of(view_of(row, 65535, 1), {PCX_TEMPLATE_AUTOMATIC, 1});
    EXPECT_EQ(kept.outcome, PCX_TEMPLATE_DRAWING_TOO_LARGE);
    EXPECT_EQ(kept.record.picture_width, 65535U);
    const made_drawing widest = drawing_of(view_of(row, 65534, 1), {PCX_TEMPLATE_AUTOMATIC, 1});
    ASSERT_EQ(widest.outcome, PCX_TEMPLATE_DRAWING_MADE);
    EXPECT_EQ(widest.record.width, 65534U);
    // The maker refuses a drawing larger than its canvas, in its own words.
    EXPECT_EQ(areas_of(widest.file).first, PCX_TEMPLATE_TOO_LARGE);
}

TEST(NoPicture, EveryOutcomeIsSaidInPeoplesWords)
{
    for (const pcx_template_drawing_outcome outcome :
         {PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT, PCX_TEMPLATE_DRAWING_TOO_LARGE, PCX_TEMPLATE_DRAWING_TOO_MANY_COLOURS,
          PCX_TEMPLATE_DRAWING_NO_MEMORY}) {
        const int length = pcx_template_drawing_message(outcome, nullptr, 0);
        ASSERT_GT(length, 20) << outcome;
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        EXPECT_EQ(pcx_template_drawing_message(outcome, text.data(), text.size()), length);
        EXPECT_EQ(text[static_cast<std::size_t>(length) - 1], '\n');
        EXPECT_EQ(text.find("PCX_"), std::string::npos);
    }
    EXPECT_EQ(pcx_template_drawing_message(PCX_TEMPLATE_DRAWING_MADE, nullptr, 0), 0);
}

// ---- Many at once, and memory that cannot be had ----

// Calls on many threads at once give what one call gives alone.
TEST(Drawings, ManyThreadsAtOnceGiveWhatOneGives)
{
    const test_picture outlines = make_test_picture("coloured-outlines");
    const test_picture line_art = make_test_picture("line-art-2000x1400");
    const bytes expected_outlines = drawing_of(view_of(outlines.rgba, outlines.width, outlines.height)).file;
    const bytes expected_line_art = drawing_of(view_of(line_art.rgba, line_art.width, line_art.height)).file;
    std::vector<bytes> made(16);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < made.size(); ++t) {
        threads.emplace_back([&, t] {
            const test_picture& given = t % 2 == 0 ? outlines : line_art;
            made[t] = drawing_of(view_of(given.rgba, given.width, given.height), {PCX_TEMPLATE_AUTOMATIC, 0}).file;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < made.size(); ++t) {
        EXPECT_EQ(made[t], t % 2 == 0 ? expected_outlines : expected_line_art) << "thread " << t;
    }
}

// The conversion under an address-space limit, run by the next test as a
// process of its own (a fresh one, whose malloc holds nothing freed before
// that a call could take without mapping it): the 12-megapixel photo, with
// the limit set to the address space in use and PCX_TEST_MORE_MEBIBYTES
// more.  Ends the process with 0 for the drawing, else the outcome.
TEST(Drawings, OneUnderAnAddressSpaceLimitInAProcessOfItsOwn)
{
    const char* const more = std::getenv("PCX_TEST_MORE_MEBIBYTES");
    if (more == nullptr) {
        GTEST_SKIP() << "run by MemoryThatCannotBeHadUnderAnAddressSpaceLimit";
    }
    const test_picture photo = make_test_picture("phone-photo");
    const pcx_template_picture picture = view_of(photo.rgba, photo.width, photo.height);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"); statm != nullptr) {
        if (std::fscanf(statm, "%ld", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    const rlim_t in_use = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlim_t wanted = in_use + (static_cast<rlim_t>(std::strtoul(more, nullptr, 10)) << 20);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // An inherited limit lower than this one stays.
    if (pages == 0 || (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)) {
        _exit(100);
    }
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_AS, &limit);
    std::uint8_t* file = nullptr;
    std::size_t length = 0;
    const pcx_template_drawing_outcome outcome =
        pcx_template_drawing_from_pixels(&picture, nullptr, nullptr, &file, &length);
    _exit(outcome == PCX_TEMPLATE_DRAWING_MADE && length > 0 ? 0 : static_cast<int>(outcome));
}

// Every limit from what the process holds to 48 MiB more gives the drawing
// or PCX_TEMPLATE_DRAWING_NO_MEMORY, never a crash, and both are seen.
TEST(Drawings, MemoryThatCannotBeHadUnderAnAddressSpaceLimit)
{
    bool made = false;
    bool no_memory = false;
    for (unsigned more = 0; more <= 48; more += 4) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string mebibytes = std::to_string(more);
            setenv("PCX_TEST_MORE_MEBIBYTES", mebibytes.c_str(), 1);
            execl("/proc/self/exe", "picture_tests",
                  "--gtest_filter=Drawings.OneUnderAnAddressSpaceLimitInAProcessOfItsOwn", static_cast<char*>(nullptr));
            _exit(101);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child died under " << more << " MiB more";
        if (WEXITSTATUS(status) == 100) {
            GTEST_SKIP() << "an inherited address-space limit is lower than the test's";
        }
        ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == PCX_TEMPLATE_DRAWING_NO_MEMORY)
            << "outcome " << WEXITSTATUS(status) << " under " << more << " MiB more";
        made = made || WEXITSTATUS(status) == 0;
        no_memory = no_memory || WEXITSTATUS(status) == PCX_TEMPLATE_DRAWING_NO_MEMORY;
    }
    EXPECT_TRUE(no_memory);
    EXPECT_TRUE(made);
}
