#include "areas/growth.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/areas_model.h"
#include "support/canvas_fixture.h"

TEST(Growth, SameAsGrowingEveryLineByItself)
{
    // Random pictures of several sizes, with matter up to the borders, grown
    // as a mask (grow_matter) and masked as they are grown (mask_and_grow,
    // which find_areas uses); canvases too small or too large to grow are
    // only masked.
    std::mt19937 random(4);
    struct size {
        int width;
        int height;
    };
    for (const size s : {size{1300, 820}, size{4, 4}, size{5, 7}, size{1025, 6}, size{2048, 9}, size{13, 2048},
                         size{3, 9}, size{9, 2}, size{2049, 5}}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
            test_canvas board(s.width, s.height, 0);
            const auto density = 2 + (random() % 60);
            const std::uint8_t values[] = {1, 200, 255};  // background 9
            for (std::uint8_t& byte : board.pixels()) {
                byte = random() % density == 0 ? values[random() % std::size(values)] : 9;
            }
            const std::vector<std::uint8_t> picture = board.pixels();
            std::vector<std::uint8_t> expected = picture;
            for (std::uint8_t& byte : expected) {
                byte = (byte == 9 || byte == 255) ? 0 : 255;
            }
            const bool grows = s.width >= 4 && s.height >= 4 && s.width <= 2048 && s.height <= 2048;
            ASSERT_EQ(growable(board.record()), grows);
            if (grows) {
                plain_growth(expected, s.width, s.height);
            }
            mask_and_grow(board.record(), 9, test_scratch().line);
            ASSERT_TRUE(board.pixels() == expected);
            board.pixels() = picture;
            make_mask(board.record(), 9);
            grow_matter(board.record(), test_scratch().line);
            ASSERT_TRUE(board.pixels() == expected);
        }
    }
}

TEST(Growth, MatterColumnsAloneGrowAsTheWholeCanvas)
{
    // Matter in a band of columns alone, the bytes outside it background or
    // 255 (as a decoded canvas leaves them): growing the band, told where it
    // lies, leaves the canvas as growing every column does.  Bands inside the
    // canvas, at either edge, narrower than the border rules read, and
    // whole.
    std::mt19937 random(8);
    struct band_case {
        int width;
        column_band matter;
    };
    for (const band_case c : {band_case{1300, {10, 391}}, band_case{1300, {0, 40}}, band_case{1300, {1250, 1299}},
                              band_case{1300, {1, 1}}, band_case{1300, {1297, 1297}}, band_case{1300, {600, 601}},
                              band_case{6, {2, 3}}, band_case{1300, {0, 1299}}, band_case{2049, {5, 9}}}) {
        SCOPED_TRACE("columns " + std::to_string(c.matter.first) + "-" + std::to_string(c.matter.last) + " of " +
                     std::to_string(c.width));
        test_canvas board(c.width, 30, 0);
        const std::uint8_t outside[] = {9, 255};
        board.scatter(random, outside);
        for (int y = 0; y < 30; ++y) {
            for (int x = c.matter.first; x <= c.matter.last; ++x) {
                if (random() % 5 == 0) {
                    board.at(x, y) = random() % 2 == 0 ? 1 : 200;
                }
            }
        }
        const std::vector<std::uint8_t> picture = board.pixels();
        mask_and_grow(board.record(), 9, test_scratch().line);
        const std::vector<std::uint8_t> expected = board.pixels();
        board.pixels() = picture;
        mask_and_grow(board.record(), c.matter, 9, test_scratch().line);
        ASSERT_TRUE(board.pixels() == expected);
    }
}
