#include "areas/fill.h"

#include <algorithm>
#include <cstring>

#include "image/canvas.h"
#include "image/vector_lanes.h"

namespace {

// Bytes are tested sixteen at a time, as the lanes of a vector
// (image/vector_lanes.h): one comparison tells for all sixteen whether each
// is at least the label plus one, that is fillable, one bit a lane.
constexpr std::int32_t BLOCK = VECTOR_LANES;

// `least` in every lane; for the least byte a label allows (label + 1).
byte_vector least_in_every_lane(std::int32_t least)
{
    return in_every_vector_lane(static_cast<std::uint8_t>(least));
}

// The walk back along a row goes a block of sixteen bytes at a time where a
// whole block lies ahead: it passes the bytes with nothing fillable on either
// side at once, since no run would start there and nothing changes meanwhile,
// and stops at the first that has.  These are the lanes of the block from
// `lowest` with something fillable beside them, on either row.
std::uint32_t fillable_beside(const std::uint8_t* first_line, const std::uint8_t* second_line, std::int32_t lowest,
                              byte_vector least)
{
    std::uint32_t lanes = 0;
    if (first_line != nullptr) {
        lanes |= lanes_at_least(first_line + lowest, least);
    }
    if (second_line != nullptr) {
        lanes |= lanes_at_least(second_line + lowest, least);
    }
    return lanes;
}

}  // namespace

// Everything one fill works with, gathered once as it starts and handed down
// to every run: the canvas, the label, the piece's bytes still to set and
// the stack.
struct fill_context {
    std::uint8_t* pixels;
    std::int32_t width;
    std::int32_t height;
    std::int32_t label;
    byte_vector least;   // label + 1 in every lane: the least fillable byte
    std::int64_t unset;  // bytes of the piece still to set; below 0 where its size is not known
    nested_run* runs;
    std::int32_t depth;
    // A working run walks back only while fewer runs than this are nested
    // below it: the fill's budget less one, since the run itself takes one.
    std::int32_t walking_below;

    std::uint8_t* row(std::int32_t y) const { return row_start(pixels, width, y); }

    // The entry test of a run at a byte that lies on the canvas.  Runs across
    // a run are tested before they are made: a run that would end at its
    // entry test changes nothing, so leaving it out changes nothing either,
    // and most runs across end there.
    bool fillable_at(const std::uint8_t* pixel) const { return *pixel > label; }

    // Whether the line SIDE (1 or -1) away from the line at `at`, one of
    // `lines` from 0 on, is one of them too: only the edge it is towards
    // can be passed.
    template <std::int32_t SIDE> static bool beside_on_canvas(std::int32_t at, std::int32_t lines)
    {
        return SIDE > 0 ? at + 1 < lines : at > 0;
    }

    // The row SIDE rows away from row `y`, which starts at `line`, or nothing
    // beyond the canvas's edge.
    template <std::int32_t SIDE> const std::uint8_t* row_beside(const std::uint8_t* line, std::int32_t y) const
    {
        return beside_on_canvas<SIDE>(y, height) ? line + (std::ptrdiff_t{SIDE} * width) : nullptr;
    }

    // Takes the bytes a run has set from those of the piece still to set,
    // and tells whether the piece is now all set.
    bool piece_set_by(std::int32_t length)
    {
        unset -= length;
        return unset == 0;
    }
};

namespace {

// The far end of a run along a row from `column`, to the right (STEP 1) or to
// the left (STEP -1): as far as bytes are fillable.  Setting them all once it
// is found is the same as setting each when it is reached, since the search
// only reads bytes beyond those it has passed.  It goes a block of sixteen
// bytes at a time while a whole block lies ahead, then byte by byte.
template <std::int32_t STEP>
std::int32_t row_far_end(const fill_context& fill, const std::uint8_t* line, std::int32_t column)
{
    const std::int32_t width = fill.width;
    const std::int32_t label = fill.label;
    const auto on_line = [width](std::int32_t x) { return STEP > 0 ? x < width : x >= 0; };
    std::int32_t end = column;
    bool stopped = false;
    while (!stopped && on_line(end + (BLOCK * STEP))) {
        // The block just beyond the end, and how many of its bytes, from the
        // end on, are fillable before the first that is not.
        const std::int32_t lowest = STEP > 0 ? end + 1 : end - BLOCK;
        const std::uint32_t stops = ~lanes_at_least(line + lowest, fill.least) & ALL_LANES;
        stopped = stops != 0;
        const std::int32_t fillable = !stopped ? BLOCK : STEP > 0 ? first_lane(stops) : BLOCK - 1 - last_lane(stops);
        end += fillable * STEP;
    }
    while (!stopped && on_line(end + STEP) && line[end + STEP] > label) {
        end += STEP;
    }
    return end;
}

// Sets the bytes of a run along a row and gives its far end.
template <std::int32_t STEP> std::int32_t set_row_run(const fill_context& fill, std::int32_t column, std::int32_t row)
{
    std::uint8_t* const line = fill.row(row);
    const std::int32_t end = row_far_end<STEP>(fill, line, column);
    const std::int32_t first = STEP > 0 ? column : end;
    std::memset(line + first, fill.label, static_cast<std::size_t>((end - column) * STEP) + 1);
    return end;
}

// Sets the bytes of a run along a column, walked by pointer one row apart,
// and gives its far end.
template <std::int32_t STEP>
std::int32_t set_column_run(const fill_context& fill, std::int32_t column, std::int32_t row)
{
    const std::ptrdiff_t stride = std::ptrdiff_t{fill.width} * STEP;  // to the run's next byte
    const std::int32_t last_row = STEP > 0 ? fill.height - 1 : 0;
    const std::int32_t label = fill.label;
    const auto value = static_cast<std::uint8_t>(label);
    std::uint8_t* at = fill.row(row) + column;
    *at = value;
    // Counted down, the rows still ahead need no test of their own.
    const std::int32_t ahead = (last_row - row) * STEP;
    std::int32_t left = ahead;
    while (left != 0 && at[stride] > label) {
        at += stride;
        --left;
        *at = value;
    }
    return row + ((ahead - left) * STEP);
}

// What a walk back came to.
enum class walk_end {
    over,     // it reached the run's start: the run is done
    deeper,   // a run across put itself on the stack, to walk back first
    all_set,  // the piece is all set: the fill is done
};

// Makes the run across at (column, row) for the walk of `run`, which goes
// on at `side` at the same byte once that run is done.  Its entry test holds:
// the walk found the byte on the canvas and fillable, and while a run walks
// back the budget is above 0 (it would not walk otherwise, and the runs
// across give back what they take).  A run that nests nothing is done at
// once (over), and the walk goes on without leaving its loop; one that put
// itself on the stack (deeper) is walked first.
template <fill_direction DIRECTION>
walk_end across(fill_context& fill, nested_run& run, std::int32_t position, std::int32_t side, std::int32_t column,
                std::int32_t row)
{
    run.position = position;
    run.side = static_cast<std::uint8_t>(side);
    switch (fill_working_run<DIRECTION>(fill, column, row)) {
    case run_end::all_set: return walk_end::all_set;
    case run_end::walking: return walk_end::deeper;
    case run_end::done: break;
    }
    return walk_end::over;
}

// The walk back of a run along a row, to the right (STEP 1) or to the left
// (STEP -1), from where it stands.  At each byte, from the far end back to
// the start, it makes first the run on the side STEP rows away, then the one
// on the other side: rightwards runs start downwards across, leftwards runs
// upwards.  Where a whole block of sixteen bytes lies ahead the walk passes
// those with nothing fillable on either side at once, since no run would
// start there and nothing changes meanwhile, and stops at the first that has.
template <std::int32_t STEP> [[gnu::always_inline]] inline walk_end walk_row(fill_context& fill, nested_run& run)
{
    const std::int32_t row = run.line;
    const std::int32_t column = run.start;
    const std::uint8_t* const first_line = run.first_line;
    const std::uint8_t* const second_line = run.second_line;
    constexpr fill_direction first_direction = STEP > 0 ? fill_direction::down : fill_direction::up;
    constexpr fill_direction second_direction = STEP > 0 ? fill_direction::up : fill_direction::down;
    std::int32_t x = run.position;
    std::int32_t side = run.side;
    for (;;) {
        if (side == 0) {
            const std::int32_t lowest = STEP > 0 ? x - (BLOCK - 1) : x;  // of the block ahead
            const bool whole_block = STEP > 0 ? lowest >= column : x + (BLOCK - 1) <= column;
            if (whole_block) {
                const std::uint32_t lanes = fillable_beside(first_line, second_line, lowest, fill.least);
                if (lanes == 0) {
                    if (x == column + ((BLOCK - 1) * STEP)) {
                        return walk_end::over;
                    }
                    x -= BLOCK * STEP;
                    continue;
                }
                x = lowest + (STEP > 0 ? last_lane(lanes) : first_lane(lanes));
            }
            side = 1;
            if (first_line != nullptr && fill.fillable_at(first_line + x)) {
                const walk_end end = across<first_direction>(fill, run, x, side, x, row + STEP);
                if (end != walk_end::over) {
                    return end;
                }
            }
        }
        if (side == 1) {
            side = 2;
            if (second_line != nullptr && fill.fillable_at(second_line + x)) {
                const walk_end end = across<second_direction>(fill, run, x, side, x, row - STEP);
                if (end != walk_end::over) {
                    return end;
                }
            }
        }
        if (x == column) {
            return walk_end::over;
        }
        x -= STEP;
        side = 0;
    }
}

// The same for a run along a column, downwards (STEP 1) or upwards (STEP -1):
// downwards runs start rightwards across, upwards runs leftwards.
template <std::int32_t STEP> [[gnu::always_inline]] inline walk_end walk_column(fill_context& fill, nested_run& run)
{
    const std::int32_t column = run.line;
    const std::int32_t row = run.start;
    constexpr fill_direction first_direction = STEP > 0 ? fill_direction::right : fill_direction::left;
    constexpr fill_direction second_direction = STEP > 0 ? fill_direction::left : fill_direction::right;
    const bool first_on_canvas = run.first_on_canvas;
    const bool second_on_canvas = run.second_on_canvas;
    const std::ptrdiff_t stride = std::ptrdiff_t{fill.width} * STEP;
    std::int32_t y = run.position;
    std::int32_t side = run.side;
    const std::uint8_t* at = fill.row(y) + column;
    for (;; y -= STEP, at -= stride, side = 0) {
        if (side == 0) {
            side = 1;
            if (first_on_canvas && fill.fillable_at(at + STEP)) {
                const walk_end end = across<first_direction>(fill, run, y, side, column + STEP, y);
                if (end != walk_end::over) {
                    return end;
                }
            }
        }
        if (side == 1) {
            side = 2;
            if (second_on_canvas && fill.fillable_at(at - STEP)) {
                const walk_end end = across<second_direction>(fill, run, y, side, column - STEP, y);
                if (end != walk_end::over) {
                    return end;
                }
            }
        }
        if (y == row) {
            return walk_end::over;
        }
    }
}

[[gnu::always_inline]] inline walk_end walk(fill_context& fill, nested_run& run)
{
    switch (run.direction) {
    case fill_direction::right: return walk_row<1>(fill, run);
    case fill_direction::left: return walk_row<-1>(fill, run);
    case fill_direction::down: return walk_column<1>(fill, run);
    case fill_direction::up: break;
    }
    return walk_column<-1>(fill, run);
}

// A working run in `direction`, chosen at run time: the first of a fill.
run_end working_run(fill_context& fill, fill_direction direction, std::int32_t column, std::int32_t row)
{
    switch (direction) {
    case fill_direction::right: return fill_working_run<fill_direction::right>(fill, column, row);
    case fill_direction::left: return fill_working_run<fill_direction::left>(fill, column, row);
    case fill_direction::down: return fill_working_run<fill_direction::down>(fill, column, row);
    case fill_direction::up: break;
    }
    return fill_working_run<fill_direction::up>(fill, column, row);
}

}  // namespace

void fill_area(fill_stack& stack, const canvas_record& target, fill_start start, fill_terms terms)
{
    fill_piece(stack, target, start, terms, std::nullopt);
}

// Where fill_piece starts: 16 bytes past a 64-byte boundary, the padding
// before it the sixteen bytes of a patchable entry (never patched), and
// the fill's other functions after it in the same places, wherever changes
// elsewhere move the code.  Its loops are most of the time of a drawing of
// lines: moved by other code to its other offsets, with the same
// instructions, the crossing outlines took 0.7-1.4 % longer.
#if defined(__x86_64__)
#define FILL_PIECE_PLACEMENT [[gnu::aligned(64), gnu::patchable_function_entry(16, 16)]]
#else
#define FILL_PIECE_PLACEMENT
#endif

FILL_PIECE_PLACEMENT bool fill_piece(fill_stack& stack, const canvas_record& target, fill_start start, fill_terms terms,
                                     std::optional<std::int64_t> piece_size)
{
    const auto [column, row, direction] = start;
    const auto [label, budget] = terms;
    // An unknown size stays below 0 however much is set, and so never ends
    // the fill.
    fill_context fill{target.pixels, target.width, target.height, label, least_in_every_lane(label < 0 ? 0 : label + 1),
                      piece_size.value_or(-1), stack.data(), 0,
                      // The stack holds FILL_BUDGET runs: a larger budget nests no deeper.
                      std::min(budget, FILL_BUDGET) - 1};
    if (column >= 0 && row >= 0 && column < fill.width && row < fill.height && budget > 0 &&
        fill.fillable_at(fill.row(row) + column) && working_run(fill, direction, column, row) == run_end::walking) {
        while (fill.depth > 0) {
            const walk_end end = walk(fill, fill.runs[fill.depth - 1]);
            if (end == walk_end::all_set) {
                break;
            }
            if (end == walk_end::over) {
                --fill.depth;
            }
        }
    }
    return fill.unset == 0;
}

template <fill_direction DIRECTION>
[[gnu::noinline]] run_end fill_working_run(fill_context& fill, std::int32_t column, std::int32_t row)
{
    constexpr bool ALONG_ROW = DIRECTION == fill_direction::right || DIRECTION == fill_direction::left;
    constexpr std::int32_t STEP = DIRECTION == fill_direction::right || DIRECTION == fill_direction::down ? 1 : -1;
    const std::int32_t line = ALONG_ROW ? row : column;
    const std::int32_t start = ALONG_ROW ? column : row;
    std::int32_t end = 0;
    if constexpr (ALONG_ROW) {
        end = set_row_run<STEP>(fill, column, row);
    } else {
        end = set_column_run<STEP>(fill, column, row);
    }
    if (fill.piece_set_by(((end - start) * STEP) + 1)) {
        return run_end::all_set;
    }
    if (fill.depth >= fill.walking_below) {
        return run_end::done;  // no budget below it: every run across would end at its entry test
    }
    nested_run& walking = fill.runs[fill.depth++];
    walking.line = line;
    walking.start = start;
    walking.position = end;
    walking.direction = DIRECTION;
    walking.side = 0;
    if constexpr (ALONG_ROW) {
        const std::uint8_t* const bytes = fill.row(row);
        walking.first_line = fill.row_beside<STEP>(bytes, row);
        walking.second_line = fill.row_beside<-STEP>(bytes, row);
    } else {
        walking.first_on_canvas = fill_context::beside_on_canvas<STEP>(column, fill.width);
        walking.second_on_canvas = fill_context::beside_on_canvas<-STEP>(column, fill.width);
    }
    return run_end::walking;
}

template run_end fill_working_run<fill_direction::up>(fill_context& fill, std::int32_t column, std::int32_t row);
template run_end fill_working_run<fill_direction::right>(fill_context& fill, std::int32_t column, std::int32_t row);
template run_end fill_working_run<fill_direction::down>(fill_context& fill, std::int32_t column, std::int32_t row);
template run_end fill_working_run<fill_direction::left>(fill_context& fill, std::int32_t column, std::int32_t row);
