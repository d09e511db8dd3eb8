#include "library/template_maker.h"

#include <gtest/gtest.h>

#include <set>

#include "areas/area_detection.h"
#include "areas/fill.h"
#include "image/canvas.h"
#include "image/pcx_reader.h"
#include "model/pcx_model.h"
#include "support/canvas_fixture.h"

namespace {

using colour = std::array<std::uint8_t, 3>;

// Entry 0 lies in bytes 1 to 3, after the marker, and entry 255 in bytes 766 to 768.
colour entry(const bytes& trailer, std::size_t index)
{
    return {trailer[1 + (3 * index)], trailer[2 + (3 * index)], trailer[3 + (3 * index)]};
}

bytes prepared_trailer(const bytes& input, pcx_header& header)
{
    pcx_palette_trailer trailer{};
    prepare_template(input.data(), static_cast<std::uint32_t>(input.size()), header, trailer);
    return bytes(trailer.begin(), trailer.end());
}

}  // namespace

TEST(TemplatePalette, FixedSchemeOf64DistinctColours)
{
    // Each component follows two index bits, three apart: neither set gives 0, the lower alone
    // 255, the upper alone 85, both 170. Index 9 sets bits 0 and 3, hence 170 in the last
    // component.
    const std::vector<std::pair<int, colour>> telling = {
        {0, {0, 0, 0}},        {1, {0, 0, 255}},   {2, {0, 255, 0}},     {3, {0, 255, 255}}, {4, {255, 0, 0}},
        {5, {255, 0, 255}},    {6, {255, 255, 0}}, {7, {255, 255, 255}}, {8, {0, 0, 85}},    {9, {0, 0, 170}},
        {15, {255, 255, 170}}, {16, {0, 85, 0}},   {32, {85, 0, 0}},     {56, {85, 85, 85}}, {63, {170, 170, 170}},
    };
    for (const auto& [index, expected] : telling) {
        EXPECT_EQ(template_palette[static_cast<std::size_t>(index)], expected) << index;
    }
    const std::set<colour> distinct(template_palette.begin(), template_palette.end());
    EXPECT_EQ(distinct.size(), 64U);
}

TEST(PrepareTemplate, KeepsTheHeaderAndTheInputPalette)
{
    const bytes input = pcx_file(blank_picture(30, 30, 2));
    pcx_header header{};
    const bytes trailer = prepared_trailer(input, header);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), input.begin()));
    const bytes input_trailer(input.end() - 769, input.end());
    EXPECT_EQ(trailer[0], 12);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(entry(trailer, i), i < 64 ? template_palette[i] : entry(input_trailer, i)) << i;
    }
}

TEST(PrepareTemplate, SmallestInputHasItsPaletteInTheHeadersLastByte)
{
    // 896 bytes: the trailer's place begins at the header's last byte, 127.
    bytes input = pcx_header_bytes(pcx_window(4, 4));
    input[127] = 12;
    for (int i = 0; i < 768; ++i) {
        // The product wraps at 256, so entry 64 is 192, 197, 202; no entry is grey, so a grey ramp
        // could not pass for this palette.
        input.push_back(static_cast<std::uint8_t>(i * 5));
    }
    ASSERT_EQ(input.size(), 896U);
    pcx_header header{};
    const bytes trailer = prepared_trailer(input, header);
    const bytes input_trailer(input.begin() + 127, input.end());
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(entry(trailer, i), i < 64 ? template_palette[i] : entry(input_trailer, i)) << i;
    }
}

TEST(PrepareTemplate, GreyRampWithoutTheMarker)
{
    bytes input = pcx_file(blank_picture(30, 30, 2), 0, false);
    // The marker's place is now byte 1000 - 769 = 231, well past the coded rows, where the padding
    // puts 0.
    input.resize(1000, 0);
    pcx_header header{};
    const bytes trailer = prepared_trailer(input, header);
    EXPECT_EQ(trailer[0], 12);
    for (std::size_t i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        EXPECT_EQ(entry(trailer, i), (i < 64 ? template_palette[i] : colour{grey, grey, grey})) << i;
    }
}

// The areas a picture's file gives when it is decoded and numbered on a whole
// canvas of its own, `whole`: every row and column of it, none left out.
pcx_template_summary areas_on_a_whole_canvas(const bytes& file, test_canvas& whole)
{
    histogram counters{};
    EXPECT_EQ(pcx_decode(static_cast<std::uint32_t>(file.size()), file.data(), CANVAS_ORIGIN, CANVAS_ORIGIN,
                         whole.record(), counters),
              decode_result::decoded);
    const int background = most_frequent_index(counters).value_or(CANVAS_EMPTY);
    const found_areas found = find_areas(whole.record(), static_cast<std::uint8_t>(background), test_scratch());
    // Without matter, the summary's rows are 9989 and -10 (pcx_template.h).
    const row_band rows = found.matter_rows.value_or(row_band{9999, 0});
    return {static_cast<std::int32_t>(found.count), rows.first - CANVAS_ORIGIN, rows.last - CANVAS_ORIGIN, background};
}

TEST(MakeAreas, FindsTheAreasOfTheWholeCanvasOnTheRowsAndColumnsDecoded)
{
    // Of the pictures whose matter comes nearest the rows and columns left
    // out: at the first and last rows inside the frame, in a picture as high
    // as the canvas takes; a run crossing the end of the last row of a
    // picture as wide as the canvas, spilling into the canvas row after it;
    // and runs from the last pixel of every row, spilling all they can past
    // it, of pictures narrow, reaching the canvas's last column, and one
    // wider, whose spills wrap onto the next rows' first columns.
    const auto spilling = [](int height) {
        bytes file = pcx_header_bytes(pcx_window(1290, height));
        for (int row = 0; row < height; ++row) {
            for (int run = 0; run < 20; ++run) {
                file.insert(file.end(), {0xFF, 0});
            }
            file.insert(file.end(), {static_cast<std::uint8_t>(row + 1 < height ? 0xDE : 0xDD), 0});  // 30 or 29
        }
        file.insert(file.end(), {0xD4, 5});  // 20 pixels of 5: one in the row, 19 spilling
        file.push_back(12);
        file.resize(file.size() + 768, 0);
        return file;
    };
    // Rows of `width` pixels of 0, the last of them a run of 63 of 5, which
    // spills PCX_ROW_SPILL bytes past the row: drawn matter outside the
    // picture, which the frame leaves alone.
    const auto spilling_at_every_row_end = [](int width) {
        bytes file = pcx_header_bytes(pcx_window(width, 12));
        for (int row = 0; row < 12; ++row) {
            for (int left = width - 1; left > 0; left -= 63) {
                file.insert(file.end(), {static_cast<std::uint8_t>(0xC0 + std::min(left, 63)), 0});
            }
            file.insert(file.end(), {0xC0 + 63, 5});
        }
        file.push_back(12);
        file.resize(file.size() + 768, 0);
        return file;
    };
    const int reaching_the_last_column = CANVAS_WIDTH - CANVAS_ORIGIN - PCX_ROW_SPILL;
    picture edges = blank_picture(40, 810, 0);
    edges.set(5, 3, 7);
    edges.set(9, 806, 7);
    struct making {
        const char* what;
        bytes file;
        bool drawn;  // whether it has areas at all
    };
    const making cases[] = {
        {"spilling, 8 rows", spilling(8), true},
        {"spilling, 1 row", spilling(1), true},
        {"spilling past the canvas's end, 810 rows", spilling(810), false},
        {"matter at the frame's inner edges", pcx_file(edges), true},
        {"spilling past every row, 40 wide", spilling_at_every_row_end(40), true},
        {"spilling to the canvas's last column", spilling_at_every_row_end(reaching_the_last_column), true},
        {"spilling past it", spilling_at_every_row_end(reaching_the_last_column + 1), true},
    };
    // One workspace for them all, as a thread's: each is made on what the one
    // before left.
    const owned_workspace workspace(workspace_new());
    ASSERT_TRUE(workspace);
    for (const auto& [what, file, drawn] : cases) {
        SCOPED_TRACE(what);
        pcx_header header{};
        pcx_palette_trailer trailer{};
        pcx_template_summary made{};
        const pcx_template_outcome outcome =
            make_areas(*workspace, file.data(), static_cast<std::uint32_t>(file.size()), header, trailer, made);
        test_canvas whole_canvas(CANVAS_WIDTH, CANVAS_HEIGHT, CANVAS_EMPTY);
        const pcx_template_summary whole = areas_on_a_whole_canvas(file, whole_canvas);
        // The rows decoded, numbered, byte for byte.
        const canvas_record rows = decoded_rows(workspace->canvas.record(), pcx_height(header.data()));
        const auto first = rows.pixels - workspace->canvas.record().pixels;
        EXPECT_TRUE(std::equal(rows.pixels, rows.pixels + (std::size_t{rows.width} * rows.height),
                               whole_canvas.pixels().begin() + first));
        EXPECT_EQ(outcome, whole.areas == 0 ? PCX_TEMPLATE_BAD_AREA_COUNT : PCX_TEMPLATE_MADE);
        EXPECT_EQ(made.areas, whole.areas);
        EXPECT_EQ(made.first_row, whole.first_row);
        EXPECT_EQ(made.last_row, whole.last_row);
        EXPECT_EQ(made.background, whole.background);
        EXPECT_EQ(made.areas > 0, drawn);
    }
}
