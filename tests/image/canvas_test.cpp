/*
 * Creates the canvas in a child process, whose exit status tells what failed: 1 creation or size,
 * 2 a pixel that is not 255.
 */
#include "image/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/process.h"

TEST(Canvas, IsCreatedAtItsFixedSizeAndEmptyEverywhere)
{
    const outcome result = run_in_child([] {
        if (!canvas_create() || canvas.width != 1300 || canvas.height != 820) {
            return 1;
        }
        std::uint8_t* end = canvas.pixels + (1300 * 820);
        return std::all_of(canvas.pixels, end, [](std::uint8_t value) { return value == 255; }) ? 0 : 2;
    });
    EXPECT_EQ(result.status, 0);
}
