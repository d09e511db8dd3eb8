/*
 * Draws small pictures on a canvas, runs find_areas over them and checks what it leaves behind:
 * area numbers written over the pixels, the number of areas, and the band of rows they cover.
 * Detection works in place, so a test that detects more than once redraws the canvas before each
 * call. Hand-made drawings pin down growth, joining, numbering and the limit of 255, while random
 * ones are compared byte for byte with the plain models of model/areas_model.h. One test runs the
 * whole tool as a process and checks its summary and exit status at the limits of the area count.
 */
#include "areas/area_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "model/areas_model.h"
#include "model/pcx_model.h"
#include "support/canvas_fixture.h"
#include "support/process.h"

namespace {

constexpr int W = 1300;
constexpr int H = 820;
// Not 0, so that a 0 found after detection shows the background was rewritten and not merely left
// as it was drawn.
constexpr std::uint8_t BACKGROUND = 7;

class Areas : public testing::Test {
protected:
    test_canvas board{W, H, BACKGROUND};

    // The drawing is used up: afterwards the old background bytes are 0, which a second call with
    // background 7 would take for matter. Refill the board before detecting again.
    found_areas detect(std::uint8_t background = BACKGROUND)
    {
        return find_areas(board.record(), background, test_scratch());
    }
    std::uint8_t& at(int x, int y) { return board.at(x, y); }
    long count_of(std::uint8_t value) { return std::count(board.pixels().begin(), board.pixels().end(), value); }
    // Every byte of the square of side 2r + 1 around (x, y) holds value.
    bool square_of(int x, int y, int r, std::uint8_t value)
    {
        // Nothing clips the square, so the centre must lie at least r pixels inside every edge.
        for (int j = y - r; j <= y + r; ++j) {
            for (int i = x - r; i <= x + r; ++i) {
                if (at(i, j) != value) {
                    return false;
                }
            }
        }
        return true;
    }
};

}  // namespace

TEST_F(Areas, NothingButBackground)
{
    board.at(0, 0) = 255;
    board.at(600, 400) = 255;  // index 255 is background too
    const found_areas d = detect();
    EXPECT_EQ(d.count, 0U);
    // Without matter there is no band at all, rather than an empty one.
    EXPECT_EQ(d.matter_rows, std::nullopt);
    EXPECT_EQ(count_of(0), W * H);
}

TEST_F(Areas, LonePixelGrowsIntoAFiveByFiveSquare)
{
    at(100, 200) = 3;
    const found_areas d = detect();
    EXPECT_EQ(d.count, 1U);
    EXPECT_EQ(d.matter_rows, (row_band{198, 202}));
    EXPECT_TRUE(square_of(100, 200, 2, 1));
    // Together with the square above, a total of 25 shows that no byte outside it was numbered.
    EXPECT_EQ(count_of(1), 25);
}

TEST_F(Areas, WhenTheBackgroundIs255OnlyIndex255IsBackground)
{
    std::fill(board.pixels().begin(), board.pixels().end(), 255);
    // The fixture's usual background, 7, is matter here because 255 is passed in its place; so is
    // index 0.
    at(100, 200) = BACKGROUND;
    at(300, 200) = 0;
    const found_areas d = detect(255);
    EXPECT_EQ(d.count, 2U);
    EXPECT_TRUE(square_of(100, 200, 2, 1));
    EXPECT_TRUE(square_of(300, 200, 2, 2));
}

TEST_F(Areas, PixelsJoinWhenTheirSquaresShareAnEdge)
{
    struct pair_case {
        int dx;
        int dy;
        unsigned areas;
    };
    // The pixel at 400 grows over 398 to 402. With dx 5 the other square starts at 403 and touches
    // it; with dx 6 it starts at 404 and leaves column 403 empty. At (5,5) only the corners meet,
    // which does not join, while at (5,4) both squares hold row 402 and so share a piece of edge.
    for (const pair_case c : {pair_case{5, 0, 1}, pair_case{6, 0, 2}, pair_case{5, 5, 2}, pair_case{5, 4, 1},
                              pair_case{4, 5, 1}, pair_case{5, -4, 1}, pair_case{6, -1, 2}}) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        std::fill(board.pixels().begin(), board.pixels().end(), BACKGROUND);
        at(400, 400) = 1;
        // The two pixels differ in colour, so the joined cases also show that an area may span
        // several indexes.
        at(400 + c.dx, 400 + c.dy) = 2;
        EXPECT_EQ(detect().count, c.areas);
        EXPECT_EQ(at(400, 400), 1);  // the left one is number 1
    }
}

TEST_F(Areas, NumberedColumnByColumnTopFirst)
{
    // The pixels are drawn in another order than they are numbered in, so the numbers can only
    // come from their positions.
    at(500, 600) = 1;  // leftmost bytes in column 498, lower
    at(500, 100) = 1;  // leftmost bytes in column 498, higher
    at(300, 800) = 1;  // further left, however low
    at(900, 5) = 1;
    const found_areas d = detect();
    EXPECT_EQ(d.count, 4U);
    EXPECT_EQ(at(300, 800), 1);
    EXPECT_EQ(at(500, 100), 2);
    EXPECT_EQ(at(500, 600), 3);
    EXPECT_EQ(at(900, 5), 4);
    EXPECT_EQ(d.matter_rows, (row_band{3, 802}));
}

TEST_F(Areas, OutermostLinesGrowOnlyIntoTheSecondLineBeside)
{
    struct border_case {
        const char* what;
        int x;
        int y;
        // Listed in numbering order: entry i must hold number i + 1, and the length of the list is
        // the expected count of areas.
        std::vector<std::pair<int, int>> numbered;  // a byte of area 1, 2, ...
        std::vector<std::pair<int, int>> empty;
    };
    // Growth from an outermost line skips the line next to it, so one pixel gives separate pieces.
    // From (0, 100), columns 0 and 2 each get rows 98 to 102 and column 1 stays empty: two areas.
    // In the corner this happens both ways, leaving four single bytes.
    const border_case cases[] = {
        {"column 0", 0, 100, {{0, 98}, {2, 98}}, {{1, 100}, {3, 100}}},
        {"last column", W - 1, 100, {{W - 3, 102}, {W - 1, 102}}, {{W - 2, 100}, {W - 4, 100}}},
        {"row 0", 100, 0, {{98, 0}, {98, 2}}, {{100, 1}, {100, 3}}},
        {"last row", 100, H - 1, {{98, H - 3}, {98, H - 1}}, {{100, H - 2}, {100, H - 4}}},
        {"corner", 0, 0, {{0, 0}, {0, 2}, {2, 0}, {2, 2}}, {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}}},
    };
    for (const border_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(board.pixels().begin(), board.pixels().end(), BACKGROUND);
        at(c.x, c.y) = 9;
        EXPECT_EQ(detect().count, c.numbered.size());
        for (std::size_t i = 0; i < c.numbered.size(); ++i) {
            EXPECT_EQ(at(c.numbered[i].first, c.numbered[i].second), i + 1);
        }
        for (const auto& [x, y] : c.empty) {
            EXPECT_EQ(at(x, y), 0);
        }
    }
    std::fill(board.pixels().begin(), board.pixels().end(), BACKGROUND);
    // Drawn again because the loop's last detection replaced the pixel with area numbers.
    at(0, 0) = 9;
    const found_areas corner = detect();
    EXPECT_EQ(corner.matter_rows, (row_band{0, 2}));
    EXPECT_EQ(count_of(0), (W * H) - 4);
}

TEST_F(Areas, CountStopsAt255AndLeavesTheRestUnnumbered)
{
    for (int j = 0; j < 20; ++j) {
        for (int i = 0; i < 20; ++i) {
            // Dots 10 apart grow into squares 5 wide with 5 empty bytes between them, so all 400
            // stay separate.
            at(20 + (10 * i), 20 + (10 * j)) = 3;
        }
    }
    const found_areas d = detect();
    EXPECT_EQ(d.count, 255U);
    for (int label = 1; label < 255; ++label) {
        EXPECT_EQ(count_of(static_cast<std::uint8_t>(label)), 25) << label;
    }
    // Areas 1 to 254 have a number to themselves; the 146 others all hold 255, giving 146 * 25 =
    // 3650 bytes.
    EXPECT_EQ(count_of(255), (400 - 254) * 25);
    // Twelve full columns of 20 make 240 areas, so row 13 of the next column, counted from 0, is
    // number 241 + 13 = 254.
    EXPECT_EQ(at(20 + (10 * 12), 20 + (10 * 13)), 254);  // column 12 holds areas 241..260
    EXPECT_EQ(d.matter_rows, (row_band{18, 20 + 190 + 2}));
}

TEST_F(Areas, SolidBlockIsOneFill)
{
    for (int y = 13; y <= 806; ++y) {
        // Columns 13 to 1286 are filled; growth by two on each side makes them 11 to 1288, and
        // rows 13 to 806 become 11 to 808.
        std::fill_n(board.pixels().begin() + (y * W) + 13, 1286 - 13 + 1, 1);
    }
    const found_areas d = detect();
    EXPECT_EQ(d.count, 1U);
    EXPECT_EQ(d.matter_rows, (row_band{11, 808}));
    EXPECT_EQ(count_of(1), (1288 - 11 + 1) * (808 - 11 + 1));
}

TEST(AreasWithoutGrowth, CanvasWithoutPixelsIsLeftAlone)
{
    // The record claims 100 x 100 pixels but points to none, so the size alone must not lead to a
    // read.
    const found_areas found = find_areas(canvas_record{100, 100, nullptr}, 0, test_scratch());
    EXPECT_EQ(found.count, 0U);
    EXPECT_EQ(found.matter_rows, std::nullopt);
}

TEST_F(Areas, MatchesAPlainGrowthAndLabelling)
{
    // Random drawings away from the border: grow each matter pixel into its
    // 5 x 5 square, label 4-connected pieces by breadth-first search and
    // number them by their first byte in column order.
    std::mt19937 random(1222);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(W * H), BACKGROUND);
        // Dots land in columns 5 to 1023 and rows 5 to 663, clear of the outermost lines, where
        // growth follows another rule than the plain squares below.
        const int left = 5 + static_cast<int>(random() % 900);
        const int top = 5 + static_cast<int>(random() % 600);
        // At most 219 dots, so the count cannot reach the limit of 255, which the plain labelling
        // would have to imitate.
        const int dots = 20 + static_cast<int>(random() % 200);
        for (int i = 0; i < dots; ++i) {
            const int x = left + static_cast<int>(random() % 120);
            const int y = top + static_cast<int>(random() % 60);
            // A later dot may fall on an earlier one, and 255 or the background then erases it.
            const std::uint8_t values[] = {0, 1, 3, 200, 255, BACKGROUND};
            picture[static_cast<std::size_t>((y * W) + x)] = values[random() % std::size(values)];
        }
        // Kept apart from the picture, so that bytes already grown are not taken for matter and
        // grown again.
        std::vector<std::uint8_t> grown(picture.size(), 0);
        for (int y = 2; y < H - 2; ++y) {
            for (int x = 2; x < W - 2; ++x) {
                const std::uint8_t v = picture[static_cast<std::size_t>((y * W) + x)];
                if (v != BACKGROUND && v != 255) {
                    for (int j = -2; j <= 2; ++j) {
                        std::fill_n(grown.begin() + ((y + j) * W) + x - 2, 5, 1);
                    }
                }
            }
        }
        std::vector<std::uint8_t> expected;
        const int count = plain_labels(grown, W, H, expected);
        board.pixels() = picture;
        const found_areas d = detect();
        EXPECT_EQ(d.count, static_cast<unsigned>(count));
        EXPECT_TRUE(board.pixels() == expected);
    }
}

namespace {

// A drawing of `dots` lone pixels in index 1 on background 0, well apart.
bytes dotted_file(int dots, bool with_trailer = true)
{
    // Dots stand 12 columns and 10 rows apart, eight to a row, so their 5 x 5 squares never touch.
    // The picture has room for 72; the next would fall on row 100, below its last row.
    picture image = blank_picture(200, 100, 0);
    for (int i = 0; i < dots; ++i) {
        image.set(20 + (12 * (i % 8)), 10 + (10 * (i / 8)), 1);
    }
    return pcx_file(image, 0, with_trailer);
}

}  // namespace

TEST(AreasEndToEnd, SummaryAndAreaCountLimits)
{
    struct run_case {
        const char* what;
        bytes file;
        int status;
        std::string out_start;
    };
    // In PCX data 192 is a run marker with a count of 0, so these bytes yield no pixel, no colour
    // is counted, and the background is reported as -1.
    bytes only_empty_runs =
        pcx_raw_file(pcx_fields{.xmax = 19, .ymax = 19, .bytes_per_line = 20}, bytes(800, 192), false);
    // The last dots of 64 lie on row 80, hence rows 8-82; the 65th starts a row at 90 and moves
    // the end to 92. It is also the first count to be refused.
    const run_case cases[] = {
        {"one colour", pcx_file(blank_picture(50, 40, 6)), 128,
         "0 areas found on canvas rows 9989--10, background 6\n"
         "Sorry, cannot create template file with 0 areas.\n"},
        {"nothing counted", only_empty_runs, 128,
         "0 areas found on canvas rows 9989--10, background -1\n"
         "Sorry, cannot create template file with 0 areas.\n"},
        {"64 areas", dotted_file(64), 0, "64 areas found on canvas rows 8-82, background 0\nTemplate written to "},
        {"65 areas", dotted_file(65), 128,
         "65 areas found on canvas rows 8-92, background 0\n"
         "Sorry, cannot create template file with 65 areas.\n"},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, since a template already standing under the output name
        // would make the tool refuse to write.
        const temp_dir dir;
        write_file(dir / "in.pcx", c.file);
        const outcome result = run_tool_process({"pcx-template", "in.pcx"}, {.directory = dir.path()});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
        // A refused run must print exactly this text and nothing after it; a successful one goes
        // on with the file name and size, so only its start is compared.
        if (c.status != 0) {
            EXPECT_EQ(result.out, c.out_start);
        }
    }
}

TEST(Growth, OnlyTheRowsItCanReachAsOnTheWholeCanvas)
{
    // find_areas masks, grows and labels only the rows from two above the
    // first that holds drawn matter to two below the last (at least four),
    // and masks every other row to 0: the same canvas as growing and
    // labelling the whole, wherever the matter lies, the canvas's first and
    // last rows among them, and whatever else stands in the rows beyond it
    // (background, 255).
    constexpr int WIDTH = 50;
    constexpr int HEIGHT = 40;
    struct band_case {
        const char* name;
        // In ascending order, because the expected band is taken from the first and last entries.
        std::vector<int> rows;  // rows holding drawn matter
    };
    const band_case cases[] = {
        {"the first row alone", {0}},
        {"the second row alone", {1}},
        {"the third row alone", {2}},
        {"a row in the middle", {20}},
        {"the last row alone", {HEIGHT - 1}},
        {"the last row but one", {HEIGHT - 2}},
        {"the first and the last rows", {0, HEIGHT - 1}},
        {"two rows far apart", {6, 31}},
        {"rows side by side", {17, 18, 19}},
    };
    std::mt19937 random(12);
    for (const band_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_canvas board(WIDTH, HEIGHT, 9);  // background 9
        for (int y = 0; y < HEIGHT; y += 3) {
            board.at(static_cast<int>(random() % WIDTH), y) = 255;  // never matter
        }
        for (const int y : c.rows) {
            for (int x = 0; x < WIDTH; ++x) {
                if (random() % 4 == 0) {
                    board.at(x, y) = 1;
                }
            }
            // Makes sure the row holds matter whatever the random draws gave, and comes after the
            // 255s so that none can cover it.
            board.at(0, y) = 1;
        }
        // Copied before find_areas overwrites the board, then turned into a mask of 255 for matter
        // and 0 for the rest.
        std::vector<std::uint8_t> grown = board.pixels();
        for (std::uint8_t& byte : grown) {
            byte = (byte == 9 || byte == 255) ? 0 : 255;
        }
        plain_growth(grown, WIDTH, HEIGHT);
        std::vector<std::uint8_t> expected;
        const int count = plain_labels(grown, WIDTH, HEIGHT, expected);
        const found_areas found = find_areas(board.record(), 9, test_scratch());
        EXPECT_EQ(found.count, static_cast<unsigned>(count));
        // Two rows are added on each side and cut off at the canvas: row 0 alone gives 0 to 2, row
        // 39 alone 37 to 39, and rows 6 and 31 give 4 to 33.
        EXPECT_EQ(found.matter_rows,
                  (row_band{std::max(0, c.rows.front() - 2), std::min(HEIGHT - 1, c.rows.back() + 2)}));
        EXPECT_TRUE(board.pixels() == expected);
    }
}
