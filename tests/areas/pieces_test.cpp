#include "areas/pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "areas/fill.h"
#include "support/canvas_fixture.h"

namespace {

// The pieces of a canvas as a plain search finds them: for every byte, the
// number of its piece (0 for a zero byte), numbered in the order of their
// first bytes, column by column, each top first; and each piece's size.
struct plain_pieces {
    std::vector<int> piece_of;
    std::vector<std::int64_t> sizes;  // by number less one
    std::vector<std::pair<int, int>> first_bytes;
};

plain_pieces search_pieces(const std::vector<std::uint8_t>& pixels, int width, int height)
{
    plain_pieces found{std::vector<int>(pixels.size(), 0), {}, {}};
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const auto start = static_cast<std::size_t>((y * width) + x);
            if (pixels[start] == 0 || found.piece_of[start] != 0) {
                continue;
            }
            const int number = static_cast<int>(found.sizes.size()) + 1;
            found.first_bytes.emplace_back(x, y);
            std::int64_t size = 0;
            std::deque<std::pair<int, int>> waiting{{x, y}};
            found.piece_of[start] = number;
            while (!waiting.empty()) {
                const auto [u, v] = waiting.front();
                waiting.pop_front();
                ++size;
                for (const auto& [du, dv] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const int nu = u + du;
                    const int nv = v + dv;
                    if (nu < 0 || nv < 0 || nu >= width || nv >= height) {
                        continue;
                    }
                    const auto at = static_cast<std::size_t>((nv * width) + nu);
                    if (pixels[at] != 0 && found.piece_of[at] == 0) {
                        found.piece_of[at] = number;
                        waiting.emplace_back(nu, nv);
                    }
                }
            }
            found.sizes.push_back(size);
        }
    }
    return found;
}

// Holds what the table tells of the rows first_row to last_row of the canvas
// to the plain search: every byte's piece size, and the pieces in order.
void expect_pieces_as_searched(test_canvas& board, int width, int height, std::int32_t first_row, std::int32_t last_row)
{
    const std::optional<found_pieces> found = find_pieces(test_scratch().pieces, board.record(), first_row, last_row);
    ASSERT_TRUE(found.has_value());
    const plain_pieces plain = search_pieces(board.pixels(), width, height);
    for (int y = first_row; y <= last_row; ++y) {
        for (int x = 0; x < width; ++x) {
            const int piece = plain.piece_of[static_cast<std::size_t>((y * width) + x)];
            ASSERT_EQ(piece_size(*found, static_cast<std::size_t>(x), y),
                      piece == 0 ? std::nullopt : std::optional{plain.sizes[static_cast<std::size_t>(piece - 1)]})
                << x << ", " << y;
        }
    }
    const std::size_t ordered = order_pieces(*found, 255);
    ASSERT_EQ(ordered, std::min<std::size_t>(plain.sizes.size(), 255));
    for (std::size_t i = 0; i < ordered; ++i) {
        const piece_start piece = ordered_piece(*found, i);
        EXPECT_EQ(std::pair(piece.column, piece.row), plain.first_bytes[i]) << i;
        EXPECT_EQ(piece.size, plain.sizes[i]) << i;
    }
}

}  // namespace

TEST(Pieces, SizesAndOrderAreThoseOfAPlainSearch)
{
    // Random canvases one after another on the one thread, so that each finds
    // the table as the one before left it: a tall canvas of one segment a row,
    // then a short one of many segments a row with matter down to its last row,
    // whose look-ups there would run into what the tall one left where the last
    // row's end were not set.
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        {
            test_canvas tall(8, 300, 0);
            for (int y = 0; y < 300; ++y) {
                tall.at(static_cast<int>(random() % 8), y) = 255;
            }
            expect_pieces_as_searched(tall, 8, 300, 0, 299);
        }
        const int width = 20 + static_cast<int>(random() % 60);
        const int height = 2 + static_cast<int>(random() % 30);
        test_canvas board(width, height, 0);
        for (std::uint8_t& byte : board.pixels()) {
            byte = random() % 3 == 0 ? static_cast<std::uint8_t>(1 + (random() % 255)) : 0;
        }
        board.at(width - 1, height - 1) = 255;
        const auto first_row = static_cast<std::int32_t>(random() % static_cast<unsigned>(height));
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < first_row; ++y) {
                board.at(x, y) = 0;  // rows above the first with matter hold none
            }
        }
        expect_pieces_as_searched(board, width, height, first_row, height - 1);
    }
}

TEST(Pieces, OnePieceOfTheWholeCanvasAndNone)
{
    {
        test_canvas full(37, 23, 9);
        expect_pieces_as_searched(full, 37, 23, 0, 22);
    }
    test_canvas empty(37, 23, 0);
    const std::optional<found_pieces> found = find_pieces(test_scratch().pieces, empty.record(), 0, 22);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(order_pieces(*found, 255), 0U);
    EXPECT_EQ(piece_size(*found, 36, 22), std::nullopt);
}

TEST(Pieces, FoundWhereTheSampledSegmentsAreLong)
{
    // The table is made where the rows sampled, every PIECES_SAMPLE_STEP-th
    // from the first, hold segments of PIECES_LONG_SEGMENT bytes or more on
    // average: a solid block and a segment just long enough, but not lines
    // one byte shorter on average, nor outlines, nor rows the samples miss.
    constexpr int WIDTH = 300;
    constexpr int HEIGHT = 3 * PIECES_SAMPLE_STEP;
    const auto worth = [](test_canvas& board) { return pieces_worth_finding(board.record(), 0, HEIGHT - 1); };
    const auto long_segment = static_cast<int>(PIECES_LONG_SEGMENT);
    {
        test_canvas solid(WIDTH, HEIGHT, 255);
        EXPECT_TRUE(worth(solid));
    }
    for (const int length : {long_segment, long_segment - 1}) {
        // On every sampled row a segment of `length` at the row's start and
        // one of `length` beside the far end.
        test_canvas board(WIDTH, HEIGHT, 0);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < length; ++x) {
                board.at(x, y) = 255;
                board.at(WIDTH - 2 - x, y) = 255;
            }
        }
        EXPECT_EQ(worth(board), length >= long_segment) << length;
    }
    {
        // Outlines: a box every 20 columns, its sides 5 bytes thick.
        test_canvas outlines(WIDTH, HEIGHT, 0);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                outlines.at(x, y) = x % 20 < 5 || y % 20 < 5 ? 255 : 0;
            }
        }
        EXPECT_FALSE(worth(outlines));
    }
    {
        // Matter only on rows between the samples.
        test_canvas between(WIDTH, HEIGHT, 0);
        std::fill_n(&between.at(0, 1), WIDTH, 255);
        EXPECT_FALSE(worth(between));
    }
}
