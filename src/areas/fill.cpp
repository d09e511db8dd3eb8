#include "areas/fill.h"

#include <bit>
#include <cstring>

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

bool piece_all_set()
{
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

// The run along a row, to the right (STEP 1) or to the left (STEP -1), and the
// runs across it: walking back from the far end to the start, at each byte
// first the run on the side `first_side` rows away, then the one on the other
// side.
template <std::int32_t STEP> void row_run(std::int32_t column, std::int32_t row)
{
    const std::int32_t width = canvas.width;
    std::uint8_t* const line = canvas_row(row);
    const std::int32_t label = fill_state.label;

    // The byte at `column` is fillable, so the label is below 255 here.
    const byte_lanes least = in_every_lane(label < 0 ? 0 : label + 1);

    // The far end: as far as bytes are fillable.  Setting them all once it is
    // found is the same as setting each when it is reached, since the search
    // only reads bytes beyond those it has passed.
    std::int32_t end = column;
    std::int32_t length = 0;
    if constexpr (STEP > 0) {
        bool stopped = false;
        while (!stopped && end + BLOCK < width) {
            const std::uint64_t stops = ~fillable_lanes(line + end + 1, least) & LANE_TOPS;
            stopped = stops != 0;
            end += stopped ? lowest_lane(stops) : BLOCK;
        }
        while (!stopped && end + 1 < width && line[end + 1] > label) {
            ++end;
        }
        std::memset(line + column, label, static_cast<std::size_t>(end - column) + 1);
        length = end - column + 1;
    } else {
        bool stopped = false;
        while (!stopped && end - BLOCK >= 0) {
            const std::uint64_t stops = ~fillable_lanes(line + end - BLOCK, least) & LANE_TOPS;
            stopped = stops != 0;
            end -= stopped ? BLOCK - 1 - highest_lane(stops) : BLOCK;
        }
        while (!stopped && end - 1 >= 0 && line[end - 1] > label) {
            --end;
        }
        std::memset(line + end, label, static_cast<std::size_t>(column - end) + 1);
        length = column - end + 1;
    }
    if (piece_set_by(length) || fill_state.budget <= 0) {
        return;  // every run across would end at its entry test
    }
    // Rightwards runs start downwards across, leftwards runs upwards.
    constexpr std::int32_t first_side = STEP;
    constexpr std::int32_t first_direction = STEP > 0 ? FILL_DOWN : FILL_UP;
    constexpr std::int32_t second_direction = STEP > 0 ? FILL_UP : FILL_DOWN;
    const std::uint8_t* const first_line = row_beside(line, row, first_side);
    const std::uint8_t* const second_line = row_beside(line, row, -first_side);
    for (std::int32_t x = end;;) {
        const std::int32_t lowest = STEP > 0 ? x - (BLOCK - 1) : x;  // of the block ahead
        const bool whole_block = STEP > 0 ? lowest >= column : x + (BLOCK - 1) <= column;
        if (whole_block) {
            const std::uint64_t lanes = fillable_beside(first_line, second_line, lowest, least);
            if (lanes == 0) {
                if (x == column + ((BLOCK - 1) * STEP)) {
                    break;
                }
                x -= BLOCK * STEP;
                continue;
            }
            x = lowest + (STEP > 0 ? highest_lane(lanes) : lowest_lane(lanes));
        }
        if (first_line != nullptr && fillable_at(first_line + x)) {
            fill_run(first_direction, x, row + first_side);
            if (piece_all_set()) {
                return;
            }
        }
        if (second_line != nullptr && fillable_at(second_line + x)) {
            fill_run(second_direction, x, row - first_side);
            if (piece_all_set()) {
                return;
            }
        }
        if (x == column) {
            break;
        }
        x -= STEP;
    }
}

// The run along a column, downwards (STEP 1) or upwards (STEP -1), and the
// runs across it: downwards runs start rightwards across, upwards runs
// leftwards.  It walks the column by pointer, one row apart.
template <std::int32_t STEP> void column_run(std::int32_t column, std::int32_t row)
{
    const std::int32_t width = canvas.width;
    const std::ptrdiff_t stride = std::ptrdiff_t{width} * STEP;  // to the run's next byte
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
    if (piece_set_by(((end - row) * STEP) + 1) || fill_state.budget <= 0) {
        return;
    }
    constexpr std::int32_t first_side = STEP;
    constexpr std::int32_t first_direction = STEP > 0 ? FILL_RIGHT : FILL_LEFT;
    constexpr std::int32_t second_direction = STEP > 0 ? FILL_LEFT : FILL_RIGHT;
    const bool first_on_canvas = column + first_side >= 0 && column + first_side < width;
    const bool second_on_canvas = column - first_side >= 0 && column - first_side < width;
    for (std::int32_t y = end;; y -= STEP, at -= stride) {
        if (first_on_canvas && fillable_at(at + first_side)) {
            fill_run(first_direction, column + first_side, y);
            if (piece_all_set()) {
                return;
            }
        }
        if (second_on_canvas && fillable_at(at - first_side)) {
            fill_run(second_direction, column - first_side, y);
            if (piece_all_set()) {
                return;
            }
        }
        if (y == row) {
            break;
        }
    }
}

}  // namespace

void fill_area(std::int32_t direction, std::int32_t column, std::int32_t row, std::int32_t label, std::int32_t budget)
{
    fill_piece(direction, column, row, label, budget, PIECE_SIZE_UNKNOWN);
}

void fill_piece(std::int32_t direction, std::int32_t column, std::int32_t row, std::int32_t label, std::int32_t budget,
                std::int64_t piece_size)
{
    fill_state.label = label;
    fill_state.budget = budget;
    // An unknown size stays below 0 however much is set, and so never ends
    // the fill.
    fill_state.unset = piece_size;
    fill_run(direction, column, row);
}

void fill_run(std::int32_t direction, std::int32_t column, std::int32_t row)
{
    if (column < 0 || row < 0 || column >= canvas.width || row >= canvas.height || fill_state.budget <= 0 ||
        !fillable_at(canvas_row(row) + column)) {
        return;
    }
    --fill_state.budget;
    switch (direction) {
    case FILL_RIGHT: row_run<1>(column, row); break;
    case FILL_LEFT: row_run<-1>(column, row); break;
    case FILL_DOWN: column_run<1>(column, row); break;
    default: column_run<-1>(column, row); break;  // FILL_UP
    }
    ++fill_state.budget;
}
