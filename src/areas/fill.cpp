#include "areas/fill.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "image/canvas.h"

thread_local constinit fill_state_record fill_state{};

namespace {

// The entry test of a run at (column, row) that lies on the canvas.  Runs
// across a run are tested before they are called: a call that would end at
// its entry test changes nothing, so leaving it out changes nothing either,
// and most cross runs end there.
bool fillable_at(const std::uint8_t* pixel)
{
    return *pixel > fill_state.label;
}

// Takes the bytes a run has set from those of the piece still to set, and
// tells whether the piece is now all set.
bool piece_set_by(std::int32_t length)
{
    fill_state.unset -= length;
    return fill_state.unset == 0;
}

// Bytes are tested eight at a time, as the lanes of a vector of eight bytes
// (a GCC and Clang extension, made of whatever vector instructions the
// machine has): one comparison tells for all eight whether each is at least
// the label plus one, that is fillable.  The result is read back as a 64-bit
// word whose lanes are in memory order (lane 0 the lowest address, on either
// byte order), all ones for a fillable byte; only their top bits are kept.
constexpr std::int32_t BLOCK = 8;
constexpr std::uint64_t LANE_TOPS = 0x8080808080808080;

using byte_lanes = std::uint8_t __attribute__((vector_size(BLOCK)));

// `least` in every lane; for the least byte a label allows (label + 1).
byte_lanes in_every_lane(std::int32_t least)
{
    const auto byte = static_cast<std::uint8_t>(least);
    return byte_lanes{byte, byte, byte, byte, byte, byte, byte, byte};
}

// The top bit of every lane whose byte is at least that of `least`, all
// other bits clear.
std::uint64_t fillable_lanes(const std::uint8_t* bytes, byte_lanes least)
{
    byte_lanes lanes;
    std::memcpy(&lanes, bytes, sizeof lanes);
    const auto at_least = lanes >= least;
    std::uint64_t word = 0;
    static_assert(sizeof at_least == sizeof word);
    std::memcpy(&word, &at_least, sizeof word);
    return word & LANE_TOPS;
}

// The lowest and the highest lane among the top bits in `lanes` (not 0).
std::int32_t lowest_lane(std::uint64_t lanes)
{
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(lanes) : std::countl_zero(lanes);
    return bit / BLOCK;
}

std::int32_t highest_lane(std::uint64_t lanes)
{
    const int bit = std::endian::native == std::endian::little ? std::countl_zero(lanes) : std::countr_zero(lanes);
    return BLOCK - 1 - (bit / BLOCK);
}

// The row `side` rows away from the row at `line`, or nothing beyond the
// canvas's edge.
const std::uint8_t* row_beside(const std::uint8_t* line, std::int32_t row, std::int32_t side)
{
    if (row + side < 0 || row + side >= canvas.height) {
        return nullptr;
    }
    return line + (static_cast<std::ptrdiff_t>(side) * canvas.width);
}

// The walk back along a row goes a block of eight bytes at a time where a
// whole block lies ahead: it passes the bytes with nothing fillable on either
// side at once, since no run would start there and nothing changes meanwhile,
// and stops at the first that has.  These are the lanes of the block from
// `lowest` with something fillable beside them, on either row.
std::uint64_t fillable_beside(const std::uint8_t* first_line, const std::uint8_t* second_line, std::int32_t lowest,
                              byte_lanes least)
{
    std::uint64_t lanes = 0;
    if (first_line != nullptr) {
        lanes |= fillable_lanes(first_line + lowest, least);
    }
    if (second_line != nullptr) {
        lanes |= fillable_lanes(second_line + lowest, least);
    }
    return lanes;
}

// The runs of one fill still walking back, innermost last: a fill nests
// through this stack rather than the call stack, so that its depth costs the
// calling thread's stack nothing, however small that stack is.  One per thread,
// made by fill_ready and given back when the thread ends.
struct nested_run {
    // Of a run along a row, the rows on its first and its second side
    // (nullptr off the canvas); unused by a run along a column.  Kept so that
    // a walk that goes on after a deeper run need not find them again.
    const std::uint8_t* first_line;
    const std::uint8_t* second_line;
    std::int32_t line;      // the row of a run along a row, the column of one along a column
    std::int32_t start;     // where the run began along its line
    std::int32_t position;  // where its walk back stands along its line
    std::int8_t direction;
    std::int8_t side;  // the runs across made there so far: 0, 1 (the first side) or 2
    // Of a run along a column, whether the columns on its first and second
    // side lie on the canvas.
    bool first_on_canvas;
    bool second_on_canvas;
};

struct nested_run_stack {
    nested_run* runs;  // FILL_BUDGET of them
    std::int32_t depth;
    // A working run walks back only while fewer runs than this are nested
    // below it: the fill's budget less one, since the run itself takes one.
    std::int32_t walking_below;
};

// Constant-initialised and trivially destroyed, so that reaching it costs
// the hot loops no check that it was made; the keeper below gives its runs
// back as the thread ends.
thread_local constinit nested_run_stack nested{nullptr, 0, 0};

struct nested_run_keeper {
    nested_run_keeper() = default;
    nested_run_keeper(const nested_run_keeper&) = delete;
    nested_run_keeper& operator=(const nested_run_keeper&) = delete;
    ~nested_run_keeper()
    {
        delete[] nested.runs;
        nested.runs = nullptr;
    }
};

// The far end of a run along a row from `column`, to the right (STEP 1) or to
// the left (STEP -1): as far as bytes are fillable.  Setting them all once it
// is found is the same as setting each when it is reached, since the search
// only reads bytes beyond those it has passed.
template <std::int32_t STEP> std::int32_t row_far_end(const std::uint8_t* line, std::int32_t column, byte_lanes least)
{
    const std::int32_t width = canvas.width;
    const std::int32_t label = fill_state.label;
    std::int32_t end = column;
    bool stopped = false;
    if constexpr (STEP > 0) {
        while (!stopped && end + BLOCK < width) {
            const std::uint64_t stops = ~fillable_lanes(line + end + 1, least) & LANE_TOPS;
            stopped = stops != 0;
            end += stopped ? lowest_lane(stops) : BLOCK;
        }
        while (!stopped && end + 1 < width && line[end + 1] > label) {
            ++end;
        }
    } else {
        while (!stopped && end - BLOCK >= 0) {
            const std::uint64_t stops = ~fillable_lanes(line + end - BLOCK, least) & LANE_TOPS;
            stopped = stops != 0;
            end -= stopped ? BLOCK - 1 - highest_lane(stops) : BLOCK;
        }
        while (!stopped && end - 1 >= 0 && line[end - 1] > label) {
            --end;
        }
    }
    return end;
}

// The least byte the label allows, in every lane.  Only asked where some byte
// is fillable, so the label is below 255 there.
byte_lanes least_fillable()
{
    const std::int32_t label = fill_state.label;
    return in_every_lane(label < 0 ? 0 : label + 1);
}

// Sets the bytes of a run along a row and gives its far end.
template <std::int32_t STEP> std::int32_t set_row_run(std::int32_t column, std::int32_t row)
{
    std::uint8_t* const line = canvas_row(row);
    const std::int32_t end = row_far_end<STEP>(line, column, least_fillable());
    const std::int32_t first = STEP > 0 ? column : end;
    std::memset(line + first, fill_state.label, static_cast<std::size_t>((end - column) * STEP) + 1);
    return end;
}

// Sets the bytes of a run along a column, walked by pointer one row apart,
// and gives its far end.
template <std::int32_t STEP> std::int32_t set_column_run(std::int32_t column, std::int32_t row)
{
    const std::ptrdiff_t stride = std::ptrdiff_t{canvas.width} * STEP;  // to the run's next byte
    const std::int32_t last_row = STEP > 0 ? canvas.height - 1 : 0;
    const std::int32_t label = fill_state.label;
    const auto value = static_cast<std::uint8_t>(label);
    std::uint8_t* at = canvas_row(row) + column;
    *at = value;
    std::int32_t end = row;
    while (end != last_row && at[stride] > label) {
        at += stride;
        end += STEP;
        *at = value;
    }
    return end;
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
template <std::int32_t DIRECTION>
walk_end across(nested_run& run, std::int32_t position, std::int32_t side, std::int32_t column, std::int32_t row)
{
    run.position = position;
    run.side = static_cast<std::int8_t>(side);
    switch (fill_working_run<DIRECTION>(column, row)) {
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
// upwards.  Where a whole block of eight bytes lies ahead the walk passes
// those with nothing fillable on either side at once, since no run would
// start there and nothing changes meanwhile, and stops at the first that has.
template <std::int32_t STEP> walk_end walk_row(nested_run& run, byte_lanes least)
{
    const std::int32_t row = run.line;
    const std::int32_t column = run.start;
    const std::uint8_t* const first_line = run.first_line;
    const std::uint8_t* const second_line = run.second_line;
    constexpr std::int32_t first_direction = STEP > 0 ? FILL_DOWN : FILL_UP;
    constexpr std::int32_t second_direction = STEP > 0 ? FILL_UP : FILL_DOWN;
    std::int32_t x = run.position;
    std::int32_t side = run.side;
    for (;;) {
        if (side == 0) {
            const std::int32_t lowest = STEP > 0 ? x - (BLOCK - 1) : x;  // of the block ahead
            const bool whole_block = STEP > 0 ? lowest >= column : x + (BLOCK - 1) <= column;
            if (whole_block) {
                const std::uint64_t lanes = fillable_beside(first_line, second_line, lowest, least);
                if (lanes == 0) {
                    if (x == column + ((BLOCK - 1) * STEP)) {
                        return walk_end::over;
                    }
                    x -= BLOCK * STEP;
                    continue;
                }
                x = lowest + (STEP > 0 ? highest_lane(lanes) : lowest_lane(lanes));
            }
            side = 1;
            if (first_line != nullptr && fillable_at(first_line + x)) {
                const walk_end end = across<first_direction>(run, x, side, x, row + STEP);
                if (end != walk_end::over) {
                    return end;
                }
            }
        }
        if (side == 1) {
            side = 2;
            if (second_line != nullptr && fillable_at(second_line + x)) {
                const walk_end end = across<second_direction>(run, x, side, x, row - STEP);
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
template <std::int32_t STEP> walk_end walk_column(nested_run& run)
{
    const std::int32_t column = run.line;
    const std::int32_t row = run.start;
    constexpr std::int32_t first_direction = STEP > 0 ? FILL_RIGHT : FILL_LEFT;
    constexpr std::int32_t second_direction = STEP > 0 ? FILL_LEFT : FILL_RIGHT;
    const bool first_on_canvas = run.first_on_canvas;
    const bool second_on_canvas = run.second_on_canvas;
    const std::ptrdiff_t stride = std::ptrdiff_t{canvas.width} * STEP;
    std::int32_t y = run.position;
    std::int32_t side = run.side;
    const std::uint8_t* at = canvas_row(y) + column;
    for (;; y -= STEP, at -= stride, side = 0) {
        if (side == 0) {
            side = 1;
            if (first_on_canvas && fillable_at(at + STEP)) {
                const walk_end end = across<first_direction>(run, y, side, column + STEP, y);
                if (end != walk_end::over) {
                    return end;
                }
            }
        }
        if (side == 1) {
            side = 2;
            if (second_on_canvas && fillable_at(at - STEP)) {
                const walk_end end = across<second_direction>(run, y, side, column - STEP, y);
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

walk_end walk(nested_run& run, byte_lanes least)
{
    switch (run.direction) {
    case FILL_RIGHT: return walk_row<1>(run, least);
    case FILL_LEFT: return walk_row<-1>(run, least);
    case FILL_DOWN: return walk_column<1>(run);
    default: return walk_column<-1>(run);  // FILL_UP
    }
}

}  // namespace

bool fill_ready()
{
    if (nested.runs == nullptr) {
        thread_local nested_run_keeper keeper;
        nested.runs = new (std::nothrow) nested_run[FILL_BUDGET];
    }
    return nested.runs != nullptr;
}

void fill_area(std::int32_t direction, std::int32_t column, std::int32_t row, std::int32_t label, std::int32_t budget)
{
    fill_piece(direction, column, row, label, budget, PIECE_SIZE_UNKNOWN);
}

bool fill_piece(std::int32_t direction, std::int32_t column, std::int32_t row, std::int32_t label, std::int32_t budget,
                std::int64_t piece_size)
{
    if (!fill_ready()) {
        throw std::bad_alloc();
    }
    fill_state.label = label;
    fill_state.budget = budget;
    // An unknown size stays below 0 however much is set, and so never ends
    // the fill.
    fill_state.unset = piece_size;
    // The stack holds FILL_BUDGET runs: a larger budget nests no deeper.
    nested.walking_below = std::min(budget, FILL_BUDGET) - 1;
    nested.depth = 0;
    if (fill_run(direction, column, row)) {
        const byte_lanes least = least_fillable();
        while (nested.depth > 0) {
            const walk_end end = walk(nested.runs[nested.depth - 1], least);
            if (end == walk_end::all_set) {
                break;
            }
            if (end == walk_end::over) {
                --nested.depth;
            }
        }
    }
    nested.depth = 0;
    return fill_state.unset == 0;
}

template <std::int32_t DIRECTION> [[gnu::noinline]] run_end fill_working_run(std::int32_t column, std::int32_t row)
{
    constexpr bool ALONG_ROW = DIRECTION == FILL_RIGHT || DIRECTION == FILL_LEFT;
    constexpr std::int32_t STEP = DIRECTION == FILL_RIGHT || DIRECTION == FILL_DOWN ? 1 : -1;
    const std::int32_t line = ALONG_ROW ? row : column;
    const std::int32_t start = ALONG_ROW ? column : row;
    std::int32_t end = 0;
    if constexpr (ALONG_ROW) {
        end = set_row_run<STEP>(column, row);
    } else {
        end = set_column_run<STEP>(column, row);
    }
    if (piece_set_by(((end - start) * STEP) + 1)) {
        return run_end::all_set;
    }
    if (nested.depth >= nested.walking_below) {
        return run_end::done;  // no budget below it: every run across would end at its entry test
    }
    nested_run& walking = nested.runs[nested.depth++];
    walking.line = line;
    walking.start = start;
    walking.position = end;
    walking.direction = DIRECTION;
    walking.side = 0;
    if constexpr (ALONG_ROW) {
        const std::uint8_t* const bytes = canvas_row(row);
        walking.first_line = row_beside(bytes, row, STEP);
        walking.second_line = row_beside(bytes, row, -STEP);
    } else {
        walking.first_on_canvas = column + STEP >= 0 && column + STEP < canvas.width;
        walking.second_on_canvas = column - STEP >= 0 && column - STEP < canvas.width;
    }
    return run_end::walking;
}

template run_end fill_working_run<FILL_UP>(std::int32_t column, std::int32_t row);
template run_end fill_working_run<FILL_RIGHT>(std::int32_t column, std::int32_t row);
template run_end fill_working_run<FILL_DOWN>(std::int32_t column, std::int32_t row);
template run_end fill_working_run<FILL_LEFT>(std::int32_t column, std::int32_t row);

bool fill_run(std::int32_t direction, std::int32_t column, std::int32_t row)
{
    if (column < 0 || row < 0 || column >= canvas.width || row >= canvas.height || fill_state.budget <= 0 ||
        !fillable_at(canvas_row(row) + column)) {
        return true;
    }
    run_end end = run_end::done;
    switch (direction) {
    case FILL_RIGHT: end = fill_working_run<FILL_RIGHT>(column, row); break;
    case FILL_LEFT: end = fill_working_run<FILL_LEFT>(column, row); break;
    case FILL_DOWN: end = fill_working_run<FILL_DOWN>(column, row); break;
    default: end = fill_working_run<FILL_UP>(column, row); break;
    }
    return end != run_end::all_set;
}
