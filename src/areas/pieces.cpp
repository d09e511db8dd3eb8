#include "areas/pieces.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "areas/fill.h"
#include "image/canvas.h"

namespace {

// A run of nonzero bytes along a row, linked in the union-find to the run it
// was joined to; the piece's root run holds its size.
struct matter_run {
    std::uint16_t first;  // columns
    std::uint16_t last;
    std::int32_t link;  // the run this one was joined to, or at a piece's root -(the piece's size)
    // The run's first byte in the order of the area scan, as column_and_row
    // gives it, and at a piece's root the first of its runs'.
    std::uint32_t first_byte;
};

// A byte's place in the order of the area scan, column by column, each top
// first: the column above the row.
std::uint32_t column_and_row(std::size_t column, std::int32_t row)
{
    return static_cast<std::uint32_t>((column << 16U) | static_cast<std::size_t>(row));
}

// The table of one thread, kept for its next canvas: the runs row by row, the
// runs of row first_row + r from row_runs[r] to row_runs[r + 1]; and room for
// the pieces in the order of their first bytes.
struct piece_table {
    std::unique_ptr<matter_run[]> runs;
    std::unique_ptr<std::uint32_t[]> row_runs;
    std::unique_ptr<std::uint64_t[]> order;  // a piece a word: its first byte in the high half, its root run below
    std::size_t run_capacity = 0;
    std::size_t row_capacity = 0;
};

thread_local piece_table pieces;

// Space for every run the rows from first_row to last_row can hold (a row of
// width w holds at most (w + 1) / 2), or false when it cannot be had.  Run
// numbers and sizes are 32-bit: rows of more bytes than that have no table
// either.
bool make_space_for_runs(std::int32_t first_row, std::int32_t last_row)
{
    const auto rows = static_cast<std::size_t>(last_row - first_row) + 1;
    const std::size_t width = canvas.width;
    if (rows * width > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    const std::size_t most_runs = rows * ((width + 1) / 2);
    if (pieces.run_capacity < most_runs) {
        pieces.runs.reset(new (std::nothrow) matter_run[most_runs]);
        pieces.order.reset(new (std::nothrow) std::uint64_t[most_runs]);
        pieces.run_capacity = pieces.runs && pieces.order ? most_runs : 0;
    }
    if (pieces.row_capacity < rows + 1) {
        pieces.row_runs.reset(new (std::nothrow) std::uint32_t[rows + 1]);
        pieces.row_capacity = pieces.row_runs ? rows + 1 : 0;
    }
    return pieces.run_capacity >= most_runs && pieces.row_capacity >= rows + 1;
}

// The first nonzero byte of the row from `x` on, or `width`.  Rows are mostly
// gaps between a few runs: they are passed 32 bytes at a time, in a loop the
// compiler turns into vector code, then eight, the first nonzero byte of a
// nonzero word being told by its zero bits below it (above it, on a machine
// that puts a word's high byte first).
std::size_t next_matter(const std::uint8_t* row, std::size_t x, std::size_t width)
{
    constexpr std::size_t BLOCK = 32;
    for (; x + BLOCK <= width; x += BLOCK) {
        std::uint8_t any = 0;
        for (std::size_t i = 0; i < BLOCK; ++i) {
            any |= row[x + i];
        }
        if (any != 0) {
            break;
        }
    }
    for (; x + sizeof(std::uint64_t) <= width; x += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, row + x, sizeof word);
        if (word != 0) {
            const int zeros =
                std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word);
            return x + static_cast<std::size_t>(zeros / 8);
        }
    }
    while (x < width && row[x] == 0) {
        ++x;
    }
    return x;
}

// The first zero byte of the row from `x` on, or `width`.
std::size_t next_gap(const std::uint8_t* row, std::size_t x, std::size_t width)
{
    const void* const gap = std::memchr(row + x, 0, width - x);
    return gap == nullptr ? width : static_cast<std::size_t>(static_cast<const std::uint8_t*>(gap) - row);
}

std::int32_t piece_root(matter_run* runs, std::int32_t run)
{
    while (runs[run].link >= 0) {
        const std::int32_t parent = runs[run].link;
        if (runs[parent].link < 0) {
            return parent;
        }
        runs[run].link = runs[parent].link;  // halves the way for the next search
        run = runs[run].link;
    }
    return run;
}

void join_pieces(matter_run* runs, std::int32_t one, std::int32_t other)
{
    std::int32_t larger = piece_root(runs, one);
    std::int32_t smaller = piece_root(runs, other);
    if (larger == smaller) {
        return;
    }
    if (runs[larger].link > runs[smaller].link) {  // sizes are negative
        std::swap(larger, smaller);
    }
    runs[larger].link += runs[smaller].link;
    runs[larger].first_byte = std::min(runs[larger].first_byte, runs[smaller].first_byte);
    runs[smaller].link = larger;
}

}  // namespace

std::optional<found_pieces> find_pieces(std::int32_t first_row, std::int32_t last_row)
{
    if (!make_space_for_runs(first_row, last_row)) {
        return std::nullopt;
    }
    matter_run* const runs = pieces.runs.get();
    std::uint32_t* const row_runs = pieces.row_runs.get();
    const std::size_t width = canvas.width;
    std::int32_t count = 0;
    std::int32_t above = 0;  // the first run of the row above
    for (std::int32_t y = first_row; y <= last_row; ++y) {
        const std::uint8_t* const row = canvas_row(y);
        const std::int32_t here = count;
        row_runs[y - first_row] = static_cast<std::uint32_t>(here);
        for (std::size_t x = next_matter(row, 0, width); x < width; x = next_matter(row, x, width)) {
            const std::size_t end = next_gap(row, x, width);
            runs[count] = matter_run{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(end - 1),
                                     -static_cast<std::int32_t>(end - x), column_and_row(x, y)};
            ++count;
            x = end;
        }
        // Runs of this row and the row above that share a column join, the
        // two rows walked side by side in the order of their columns.
        for (std::int32_t a = above, b = here; a < here && b < count;) {
            if (runs[a].first <= runs[b].last && runs[b].first <= runs[a].last) {
                join_pieces(runs, a, b);
            }
            // Whichever ends first can touch no later run of the other row.
            // Which one that is follows the drawing and is no use to guess:
            // it is counted, not branched on.
            const bool above_ends_first = runs[a].last < runs[b].last;
            a += static_cast<std::int32_t>(above_ends_first);
            b += static_cast<std::int32_t>(!above_ends_first);
        }
        above = here;
    }
    row_runs[last_row - first_row + 1] = static_cast<std::uint32_t>(count);
    return found_pieces{first_row, last_row, count};
}

std::size_t order_pieces(const found_pieces& found, std::size_t most)
{
    const matter_run* const runs = pieces.runs.get();
    const std::int32_t run_count = found.run_count;
    std::uint64_t* const order = pieces.order.get();
    std::size_t count = 0;
    for (std::int32_t run = 0; run < run_count; ++run) {
        if (runs[run].link < 0) {
            order[count] = (std::uint64_t{runs[run].first_byte} << 32U) | static_cast<std::uint32_t>(run);
            ++count;
        }
    }
    const std::size_t kept = std::min(count, most);
    if (kept > 0) {
        std::nth_element(order, order + kept - 1, order + count);
        std::sort(order, order + kept);
    }
    return kept;
}

piece_start ordered_piece(const found_pieces& /*found*/, std::size_t index)
{
    const matter_run& root = pieces.runs[static_cast<std::uint32_t>(pieces.order[index])];
    return piece_start{static_cast<std::int32_t>(root.first_byte >> 16U),
                       static_cast<std::int32_t>(root.first_byte & 0xFFFFU), -std::int64_t{root.link}};
}

std::int64_t piece_size(const found_pieces& found, std::size_t column, std::int32_t row)
{
    matter_run* const runs = pieces.runs.get();
    const std::uint32_t* const row_runs = pieces.row_runs.get() + (row - found.first_row);
    for (auto run = static_cast<std::int32_t>(row_runs[0]); run < static_cast<std::int32_t>(row_runs[1]); ++run) {
        if (runs[run].first <= column && column <= runs[run].last) {
            return -std::int64_t{runs[piece_root(runs, run)].link};
        }
    }
    return PIECE_SIZE_UNKNOWN;
}
