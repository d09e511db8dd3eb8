#include "areas/labelling.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "areas/fill.h"
#include "areas/growth.h"
#include "model/areas_model.h"
#include "support/bounds.h"
#include "support/canvas_fixture.h"
#include "support/process.h"

// Labelling on masks that are not grown: every test here hands it the mask
// itself.

TEST(Labelling, PieceBeyondTheFillBudgetBecomesSeveralAreas)
{
    // Wider than the scratch line, so matter is not grown: a serpentine of
    // 1025 vertical strokes one byte wide needs two nested runs a stroke.  The
    // first fill stops after stroke 1000; the scan meets the rest in column
    // 1999, the joint into stroke 1001, and numbers it 2.  So with the
    // pieces found first and without.
    constexpr int WIDTH = 2049;
    constexpr int HEIGHT = 9;
    for (const piece_finding finding : {piece_finding::always, piece_finding::never}) {
        SCOPED_TRACE(finding == piece_finding::always ? "pieces found first" : "no pieces found");
        test_canvas board(WIDTH, HEIGHT, 0);
        for (int stroke = 0; stroke < 1025; ++stroke) {
            for (int y = 0; y < HEIGHT; ++y) {
                board.at(2 * stroke, y) = 4;
            }
            if (stroke < 1024) {
                board.at((2 * stroke) + 1, stroke % 2 == 0 ? HEIGHT - 1 : 0) = 4;
            }
        }
        make_mask(board.record(), 0);
        const found_areas found = label_areas(board.record(), test_scratch().fill, test_scratch().pieces, finding);
        EXPECT_EQ(found.count, 2U);
        EXPECT_EQ(found.matter_rows, (row_band{0, HEIGHT - 1}));
        for (int x = 0; x < WIDTH; ++x) {
            for (int y = 0; y < HEIGHT; ++y) {
                const std::uint8_t value = board.at(x, y);
                if (value != 0) {
                    ASSERT_EQ(value, x < 1999 ? 1 : 2) << x << "," << y;
                }
            }
        }
    }
}

TEST(Labelling, SameAreasWithoutRoomForTheirPiecesUnderAnAddressSpaceLimit)
{
    // Each fill is told the size of its piece, from a table of the matter's
    // segments; where the table cannot be had, the fills go without and number
    // the same areas.  The canvas is wider than the scratch line (its matter is
    // not grown) and has more rows, and room for more segments, than any other
    // in these tests, so that its table (space for 2.4 million segments, 19 MB)
    // must be made here, under an address space with 1 MiB to spare.
    constexpr int WIDTH = 4000;
    constexpr int HEIGHT = 1200;
    const outcome result = run_in_child([] {
        // A comb (a bar along the top row, a tooth down every eighth column)
        // and lone dots between its teeth.
        test_canvas board(WIDTH, HEIGHT, 0);
        for (int x = 0; x < WIDTH; ++x) {
            board.at(x, 0) = 9;
            for (int y = 0; x % 8 == 0 && y < HEIGHT; ++y) {
                board.at(x, y) = 9;
            }
        }
        std::mt19937 random(4);
        for (int dot = 0; dot < 150; ++dot) {
            board.at((8 * static_cast<int>(random() % (WIDTH / 8))) + 4, 2 + (2 * static_cast<int>(random() % 500))) =
                9;
        }
        std::vector<std::uint8_t> expected;
        const int count = plain_labels(board.pixels(), WIDTH, HEIGHT, expected);
        if (!leave_address_space(rlim_t{1} << 20)) {
            return 2;
        }
        make_mask(board.record(), 0);
        const unsigned areas =
            label_areas(board.record(), test_scratch().fill, test_scratch().pieces, piece_finding::always).count;
        return areas == static_cast<unsigned>(count) && board.pixels() == expected ? 0 : 1;
    });
    EXPECT_EQ(result.status, 0);
}

TEST(Labelling, NumberedAsAScanDownEveryColumnWouldOnAnyCanvas)
{
    // The pieces found beforehand only spare the scan its walk: on canvases
    // of any bytes (pieces holding bytes at or below a later count among
    // them, which a mask never has), the areas are those of a scan down
    // every column that starts the plain fill at each byte above the count,
    // with the pieces found first or not.
    std::mt19937 random(31);
    const std::uint8_t values[] = {0, 0, 1, 2, 5, 200, 255, 255, 255};
    const piece_finding ways[] = {piece_finding::always, piece_finding::never, piece_finding::where_it_pays};
    for (int round = 0; round < 600; ++round) {
        const int width = 1 + static_cast<int>(random() % 60);
        const int height = 1 + static_cast<int>(random() % 40);
        test_canvas board(width, height, 0);
        board.scatter(random, values);
        std::vector<std::uint8_t> expected = board.pixels();
        int count = 0;
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) {
                if (count < 255 && expected[static_cast<std::size_t>((y * width) + x)] > count) {
                    ++count;
                    reference_fill{width, height, expected, count, FILL_BUDGET}.run(fill_direction::right, x, y);
                }
            }
        }
        ASSERT_EQ(label_areas(board.record(), test_scratch().fill, test_scratch().pieces,
                              ways[static_cast<std::size_t>(round) % std::size(ways)])
                      .count,
                  static_cast<unsigned>(count))
            << "round " << round;
        ASSERT_EQ(board.pixels(), expected) << "round " << round;
    }
}
