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
