// Counts the entries into the working runs, in a build of the fill made only
// for this test with every function entry reported to the hooks of
// support/working_run_entries.h.  The plain form of the fill is entered
// 2n + 1 times for n bytes set, once from fill_area and twice for every byte,
// from the walk back; the tool's fill tests the runs across before making
// them, and so enters a working run exactly once for each run that works.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "areas/fill.h"
#include "model/areas_model.h"
#include "support/canvas_fixture.h"
#include "support/working_run_entries.h"

TEST(FillEntries, OneEntryForEveryWorkingRun)
{
    const auto stack = std::make_unique<fill_stack>();
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + static_cast<int>(random() % 30);
        const int height = 1 + static_cast<int>(random() % 20);
        test_canvas board(width, height, 0);
        for (std::uint8_t& byte : board.pixels()) {
            byte = random() % 3 != 0 ? 255 : 0;
        }
        std::vector<std::uint8_t> copy = board.pixels();
        const int budget = round % 2 == 0 ? 2000 : 1 + static_cast<int>(random() % 6);
        const int x = static_cast<int>(random() % static_cast<unsigned>(width));
        const int y = static_cast<int>(random() % static_cast<unsigned>(height));
        const auto direction = static_cast<fill_direction>(1 + (random() % 4));

        reference_fill plain{width, height, copy, 1, budget};
        plain.run(direction, x, y);
        const auto set = std::count(copy.begin(), copy.end(), 1);
        EXPECT_EQ(plain.entries, (2 * set) + 1) << "round " << round;

        working_run_entries = 0;
        fill_area(*stack, board.record(), {x, y, direction}, {1, budget});
        EXPECT_EQ(working_run_entries, plain.working_runs) << "round " << round;
        EXPECT_EQ(board.pixels(), copy) << "round " << round;
    }
}
