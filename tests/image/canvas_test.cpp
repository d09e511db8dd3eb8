#include "image/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

bool all_empty(const canvas_record& canvas)
{
    return std::all_of(canvas.pixels, canvas.pixels + (std::size_t{canvas.width} * canvas.height),
                       [](std::uint8_t value) { return value == CANVAS_EMPTY; });
}

// Rows `first` to `first + count - 1` of the canvas, as a record of their own.
canvas_record rows_of(const canvas_record& canvas, int first, int count)
{
    return canvas_record{canvas.width, static_cast<std::uint16_t>(count), canvas_row(canvas, first)};
}

}  // namespace

TEST(Canvas, IsCreatedAtItsFixedSizeEmptyEverywhereWithRoomToSpare)
{
    canvas_block block;
    EXPECT_EQ(block.record().pixels, nullptr);
    EXPECT_TRUE(block.spare_room().empty());
    ASSERT_TRUE(block.create());
    EXPECT_EQ(block.record().width, 1300);
    EXPECT_EQ(block.record().height, 820);
    EXPECT_TRUE(all_empty(block.record()));
    // The room lies beyond the pixels, in the same block.
    const std::span<std::uint8_t> room = block.spare_room();
    EXPECT_GE(room.size(), std::size_t{1000} << 10);  // about 1 MiB
    EXPECT_GE(room.data(), block.record().pixels + (1300 * 820));
    std::memset(room.data(), 7, room.size());
    EXPECT_TRUE(all_empty(block.record()));
}

TEST(Canvas, IsMadeReadyEmptyAgainWhereverTemplatesWroteIt)
{
    // A template notes the rows it writes; the next is given the canvas all
    // CANVAS_EMPTY again, however many notes came between: rows noted apart,
    // far apart (the rows between them unwritten), and the same rows twice.
    struct writing {
        const char* what;
        int first;
        int count;
    };
    const writing writings[][2] = {
        {{"top rows", 0, 3}, {"bottom rows", 815, 5}},
        {{"middle rows", 400, 10}, {"the same middle rows", 400, 10}},
        {{"one row", 30, 1}, {"rows above it", 2, 4}},
    };
    canvas_block block;
    ASSERT_TRUE(block.create());
    for (const auto& pair : writings) {
        const canvas_record& canvas = block.ready_for_template();
        ASSERT_TRUE(all_empty(canvas));
        for (const writing& written : pair) {
            const canvas_record rows = rows_of(canvas, written.first, written.count);
            std::memset(rows.pixels, 1, std::size_t{rows.width} * rows.height);
            block.written_rows(rows);
        }
        EXPECT_TRUE(all_empty(block.ready_for_template())) << pair[0].what << ", then " << pair[1].what;
    }
}
