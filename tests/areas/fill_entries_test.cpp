// Counts the entries into fill_run, in a build of the fill made only for this
// test with every function entry reported to the hook below.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "areas/fill.h"
#include "support/canvas_fixture.h"

namespace {
long fill_run_entries = 0;
}

extern "C" __attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* function, void*)
{
    if (function == reinterpret_cast<void*>(&fill_run)) {
        ++fill_run_entries;
    }
}

extern "C" __attribute__((no_instrument_function)) void __cyg_profile_func_exit(void*, void*) {}

TEST(FillEntries, AFillThatSetsNBytesEntersTheRunTwoNPlusOneTimes)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const int width = 1 + static_cast<int>(random() % 30);
        const int height = 1 + static_cast<int>(random() % 20);
        test_canvas board(width, height, 0);
        for (std::uint8_t& byte : board.pixels()) {
            byte = random() % 3 != 0 ? 255 : 0;
        }
        const int budget = round % 2 == 0 ? 2000 : 1 + static_cast<int>(random() % 6);
        fill_run_entries = 0;
        fill_area(FILL_RIGHT, static_cast<int>(random() % static_cast<unsigned>(width)),
                  static_cast<int>(random() % static_cast<unsigned>(height)), 1, budget);
        const auto set = std::count(board.pixels().begin(), board.pixels().end(), 1);
        EXPECT_EQ(fill_run_entries, (2 * set) + 1) << "round " << round;
    }
}
