#include "areas/fill.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "areas/area_detection.h"
#include "model/areas_model.h"
#include "support/canvas_fixture.h"

namespace {

// Canvases drawn as text: '#' a byte of 255, '.' a byte of 0, a digit that value.
class drawn_canvas : public test_canvas {
public:
    explicit drawn_canvas(const std::vector<std::string>& rows)
        : test_canvas(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 0)
    {
        for (std::size_t y = 0; y < rows.size(); ++y) {
            for (std::size_t x = 0; x < rows[y].size(); ++x) {
                const char c = rows[y][x];
                at(static_cast<int>(x), static_cast<int>(y)) = c == '#'   ? 255
                                                               : c == '.' ? 0
                                                                          : static_cast<std::uint8_t>(c - '0');
            }
        }
    }

    // The canvas drawn back, with the label (below 255) shown as 'L'.
    std::vector<std::string> drawing(int label)
    {
        std::vector<std::string> rows;
        const canvas_record drawn = record();
        for (int y = 0; y < drawn.height; ++y) {
            std::string row;
            for (int x = 0; x < drawn.width; ++x) {
                const int v = at(x, y);
                row += v == 255 ? '#' : v == label ? 'L' : v == 0 ? '.' : static_cast<char>('0' + v);
            }
            rows.push_back(row);
        }
        return rows;
    }
};

struct fill_case {
    const char* what;
    std::vector<std::string> before;
    fill_direction direction;
    std::int32_t column;
    std::int32_t row;
    std::int32_t label;
    std::int32_t budget;
    std::vector<std::string> after;  // label drawn as 'L'
};

}  // namespace

TEST(Fill, SmallCanvases)
{
    const std::vector<std::string> block = {"####", "####", "####"};
    const std::vector<fill_case> cases = {
        {"start left of the canvas", block, fill_direction::right, -1, 0, 5, 10, block},
        {"start right of the canvas", block, fill_direction::right, 4, 0, 5, 10, block},
        {"start below the canvas", block, fill_direction::up, 0, 3, 5, 10, block},
        {"start above the canvas", block, fill_direction::down, 0, -1, 5, 10, block},
        {"start byte equal to the label", {"##5#"}, fill_direction::right, 2, 0, 5, 10, {"##L#"}},
        {"start byte below the label", {"##3#"}, fill_direction::right, 2, 0, 5, 10, {"##3#"}},
        {"budget 0", block, fill_direction::right, 0, 0, 5, 0, block},
        {"budget -3", block, fill_direction::right, 0, 0, 5, -3, block},
        {"label 255", block, fill_direction::right, 0, 0, 255, 10, block},
        {"budget 1: the first run only",
         {"#####", "#####", "#####"},
         fill_direction::right,
         1,
         1,
         5,
         1,
         {"#####", "#LLLL", "#####"}},
        {"budget 1 leftwards",
         {"#####", "##.##", "#####"},
         fill_direction::left,
         4,
         1,
         5,
         1,
         {"#####", "##.LL", "#####"}},
        {"the byte behind the start is never examined", {".##."}, fill_direction::right, 2, 0, 5, 10, {".#L."}},
        {"from the last column",
         {"..#", "..#", "..#", "..#"},
         fill_direction::right,
         2,
         1,
         5,
         10,
         {"..L", "..L", "..L", "..L"}},
        {"rectangle with budget 2",
         {"........", ".####...", ".####...", ".####...", "........"},
         fill_direction::right,
         1,
         1,
         5,
         2,
         {"........", ".LLLL...", ".LLLL...", ".LLLL...", "........"}},
        {"rectangle at the canvas edges", {"###", "###"}, fill_direction::right, 0, 0, 5, 2, {"LLL", "LLL"}},
        {"only bytes above the label",
         {"#9#", "6#7", "#8#"},
         fill_direction::down,
         1,
         0,
         7,
         100,
         {"LLL", "6LL", "LLL"}},
        {"not through the label", {"##7##", "##7##"}, fill_direction::right, 0, 0, 7, 100, {"LLL##", "LLL##"}},
    };
    for (const fill_case& c : cases) {
        SCOPED_TRACE(c.what);
        drawn_canvas board(c.before);
        fill_area(test_scratch().fill, board.record(), {c.column, c.row, c.direction}, {c.label, c.budget});
        EXPECT_EQ(board.drawing(c.label), c.after);
    }
}

namespace {

// A line one byte wide of `strokes` straight strokes of `length` bytes, two
// apart, joined at alternate ends, laid out for a first stroke in `direction`
// from its outer end; gives the start.  Stroke s (from 0) is marked with s + 1
// in `stroke_of`, joints with -1.
struct serpentine {
    int width;
    int height;
    std::vector<int> stroke_of;
    int start_x;
    int start_y;
};

serpentine make_serpentine(fill_direction direction, int strokes, int length)
{
    const int across = (2 * strokes) - 1;
    const bool vertical = direction == fill_direction::up || direction == fill_direction::down;
    serpentine s{vertical ? across : length, vertical ? length : across, {}, 0, 0};
    s.stroke_of.assign(static_cast<std::size_t>(s.width * s.height), 0);
    // (u, v): u along the first stroke's direction, v across.
    const auto place = [&](int u, int v, int mark) {
        int x = u;
        int y = v;
        switch (direction) {
        case fill_direction::left: x = length - 1 - u; break;
        case fill_direction::down:
            x = v;
            y = u;
            break;
        case fill_direction::up:
            x = v;
            y = length - 1 - u;
            break;
        default: break;
        }
        s.stroke_of[static_cast<std::size_t>((y * s.width) + x)] = mark;
        if (u == 0 && v == 0) {
            s.start_x = x;
            s.start_y = y;
        }
    };
    for (int stroke = 0; stroke < strokes; ++stroke) {
        for (int u = 0; u < length; ++u) {
            place(u, 2 * stroke, stroke + 1);
        }
        if (stroke + 1 < strokes) {
            place(stroke % 2 == 0 ? length - 1 : 0, (2 * stroke) + 1, -1);
        }
    }
    return s;
}

}  // namespace

TEST(Fill, SerpentineNeedsTwoNestedRunsPerStroke)
{
    constexpr int STROKES = 4;
    constexpr int LENGTH = 7;
    constexpr int LABEL = 9;
    for (const fill_direction direction :
         {fill_direction::up, fill_direction::right, fill_direction::down, fill_direction::left}) {
        for (const int budget : {(2 * STROKES) - 1, (2 * STROKES) - 2}) {
            SCOPED_TRACE("direction " + std::to_string(static_cast<int>(direction)) + ", budget " +
                         std::to_string(budget));
            const serpentine s = make_serpentine(direction, STROKES, LENGTH);
            test_canvas board(s.width, s.height, 0);
            for (std::size_t i = 0; i < s.stroke_of.size(); ++i) {
                board.pixels()[i] = s.stroke_of[i] != 0 ? 255 : 0;
            }
            fill_area(test_scratch().fill, board.record(), {s.start_x, s.start_y, direction}, {LABEL, budget});
            int last_stroke_labelled = 0;
            for (std::size_t i = 0; i < s.stroke_of.size(); ++i) {
                const int mark = s.stroke_of[i];
                const std::uint8_t value = board.pixels()[i];
                if (mark == 0) {
                    EXPECT_EQ(value, 0);
                } else if (mark == STROKES && budget < (2 * STROKES) - 1) {
                    last_stroke_labelled += value == LABEL ? 1 : 0;
                    EXPECT_TRUE(value == LABEL || value == 255);
                } else {
                    EXPECT_EQ(value, LABEL) << i;
                }
            }
            if (budget < (2 * STROKES) - 1) {
                EXPECT_EQ(last_stroke_labelled, 1);  // the byte the joint's run enters
            }
        }
    }
}

TEST(Fill, SetsExactlyTheConnectedFillableBytes)
{
    // Against a plain breadth-first search, on random canvases, from starts
    // whose left neighbour is not fillable (as the area scan guarantees).
    std::mt19937 random(20261222);
    const std::uint8_t values[] = {0, 3, 6, 200, 255, 255, 255};
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + static_cast<int>(random() % 24);
        const int height = 1 + static_cast<int>(random() % 16);
        test_canvas board(width, height, 0);
        board.scatter(random, values);
        const std::int32_t label = 5;
        const int x0 = static_cast<int>(random() % static_cast<unsigned>(width));
        const int y0 = static_cast<int>(random() % static_cast<unsigned>(height));
        if (board.at(x0, y0) <= label || (x0 > 0 && board.at(x0 - 1, y0) > label)) {
            continue;
        }
        const std::vector<bool> reached =
            plain_reach(board.pixels(), width, height, x0, y0, [](std::uint8_t b) { return b > label; });
        const std::vector<std::uint8_t> before = board.pixels();
        fill_area(test_scratch().fill, board.record(), {x0, y0, fill_direction::right}, {label, 100000});
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(board.pixels()[i], reached[i] ? label : before[i]) << "round " << round << " byte " << i;
        }
    }
}

TEST(Fill, SameBytesAsThePlainFormWhateverTheBudget)
{
    // Where the budget runs out, the order of the runs decides what is set:
    // random canvases, starts, directions, labels and budgets, against the
    // plain form.  Rows are tested eight bytes at a time, so the canvases are
    // also made wide enough for whole blocks and more, and in the second
    // kind labels and bytes take every value: bytes just at, above and below
    // the label, on either side of 128, and at the ends of the range.
    struct canvas_kind {
        const char* what;
        int widest;
        int highest;
        std::uint8_t (*byte)(std::mt19937& random, int label);
        int (*label)(std::mt19937& random);
    };
    const canvas_kind kinds[] = {
        {"matter among low labels", 40, 30,
         [](std::mt19937& random, int) {
             return random() % 4 != 0 ? std::uint8_t{255} : static_cast<std::uint8_t>(random() % 8);
         },
         [](std::mt19937& random) { return 1 + static_cast<int>(random() % 6); }},
        {"every label and byte", 70, 12,
         [](std::mt19937& random, int label) {
             const int near = label + static_cast<int>(random() % 3) - 1;
             const int choice = static_cast<int>(random() % 8);
             const int value = choice < 5 ? near : choice == 5 ? 255 : static_cast<int>(random() % 256);
             return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
         },
         [](std::mt19937& random) { return static_cast<int>(random() % 256); }},
    };
    std::mt19937 random(99);
    for (const canvas_kind& kind : kinds) {
        for (int round = 0; round < 3000; ++round) {
            const int width = 1 + static_cast<int>(random() % static_cast<unsigned>(kind.widest));
            const int height = 1 + static_cast<int>(random() % static_cast<unsigned>(kind.highest));
            const int label = kind.label(random);
            test_canvas board(width, height, 0);
            for (std::uint8_t& byte : board.pixels()) {
                byte = kind.byte(random, label);
            }
            std::vector<std::uint8_t> copy = board.pixels();
            const int budget = static_cast<int>(random() % 12) - 1;
            const int x = static_cast<int>(random() % static_cast<unsigned>(width + 2)) - 1;
            const int y = static_cast<int>(random() % static_cast<unsigned>(height + 2)) - 1;
            const auto direction = static_cast<fill_direction>(1 + (random() % 4));
            const std::vector<std::uint8_t> before = board.pixels();
            reference_fill plain{width, height, copy, label, budget};
            plain.run(direction, x, y);
            fill_area(test_scratch().fill, board.record(), {x, y, direction}, {label, budget});
            ASSERT_EQ(board.pixels(), copy) << kind.what << ", round " << round;

            // Told the size of the start's piece of nonzero bytes, the fill
            // sets the same, whether it ends early because all of it is set,
            // or the budget or bytes at or below the label (part of the
            // piece, but not fillable) keep it from setting all of it.
            if (x < 0 || y < 0 || x >= width || y >= height || before[static_cast<std::size_t>((y * width) + x)] == 0) {
                continue;
            }
            const std::vector<bool> piece =
                plain_reach(before, width, height, x, y, [](std::uint8_t b) { return b != 0; });
            board.pixels() = before;
            fill_piece(test_scratch().fill, board.record(), {x, y, direction}, {label, budget},
                       std::count(piece.begin(), piece.end(), true));
            ASSERT_EQ(board.pixels(), copy) << kind.what << ", round " << round << ", told the piece's size";
        }
    }
}

TEST(Fill, FillOfAPieceEndsOnceItsSizeIsSet)
{
    // The fill counts what its runs set against the size it is told: here
    // the first run sets the top row, and told a size of 3 the fill ends
    // there; told 9, or nothing, it sets the square.
    const std::vector<std::string> square = {"###", "###", "###"};
    const std::vector<std::string> top_row = {"LLL", "###", "###"};
    const std::vector<std::string> whole = {"LLL", "LLL", "LLL"};
    using told = std::optional<std::int64_t>;
    for (const auto& [size, after] :
         {std::pair{told{3}, top_row}, std::pair{told{9}, whole}, std::pair{told{std::nullopt}, whole}}) {
        drawn_canvas board(square);
        fill_piece(test_scratch().fill, board.record(), {0, 0, fill_direction::right}, {1, FILL_BUDGET}, size);
        EXPECT_EQ(board.drawing(1), after) << "told " << size.value_or(-1);
    }
}

TEST(Fill, DeepestNestingRunsOnASmallStack)
{
    // A serpentine of 1,001 strokes nests 2,001 runs, more than the budget
    // allows: the fill goes as deep as a fill can.  It runs on a thread whose
    // stack is 64 KiB, as small as thread pools make them, beside a guard
    // page: the nesting is kept on the fill's own stack, so a fill that nested
    // through calls (2,000 frames of a hundred bytes or more) would end in a
    // stack overflow here.
    constexpr int STROKES = 1001;
    constexpr int LABEL = 1;
    constexpr std::size_t STACK = 64 * 1024;
    serpentine s = make_serpentine(fill_direction::right, STROKES, 3);
    test_canvas board(s.width, s.height, 0);
    for (std::size_t i = 0; i < s.stroke_of.size(); ++i) {
        board.pixels()[i] = s.stroke_of[i] != 0 ? 255 : 0;
    }
    std::vector<std::uint8_t> copy = board.pixels();
    reference_fill plain{s.width, s.height, copy, LABEL, FILL_BUDGET};
    plain.run(fill_direction::right, s.start_x, s.start_y);
    ASSERT_GT(std::count(copy.begin(), copy.end(), 255), 0) << "the budget must cut the serpentine short";

    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, STACK), 0);
    struct job {
        const serpentine* shape;
        canvas_record board;
        fill_stack* stack;
    } work{&s, board.record(), &test_scratch().fill};
    pthread_t filler;
    const auto fill = [](void* argument) -> void* {
        auto* const task = static_cast<job*>(argument);
        fill_area(*task->stack, task->board, {task->shape->start_x, task->shape->start_y, fill_direction::right},
                  {LABEL, FILL_BUDGET});
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&filler, &attributes, fill, &work), 0);
    ASSERT_EQ(pthread_join(filler, nullptr), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(board.pixels(), copy);
}
