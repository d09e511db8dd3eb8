#include "areas/area_detection.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "areas/fill.h"
#include "image/canvas.h"

namespace {

// The scratch line of the growth passes: one canvas row or column at a time.
// Each thread has its own, as it has its own canvas.
thread_local std::uint8_t line_buffer[LINE_BUFFER_SIZE];

// The growth and the strip scan are plain loops that the compiler turns into
// vector code.  On x86-64 each is built twice, for the 16-byte vectors that
// every such machine has and for the 32-byte vectors of AVX2, which do twice
// the bytes per step, and the copy the machine can run is chosen once as the
// program starts.  What they compute is the same either way.  Only functions
// private to this file are built so: Clang names the copies of a function that
// other files call in a way the linker does not join to those calls.  Under
// ThreadSanitizer there is one copy: the chooser runs while the program is
// being loaded, before that sanitizer's runtime, which it would call.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define WIDE_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define WIDE_VECTOR_CLONES
#endif

constexpr std::uint8_t MATTER = 255;
// The border rules read two bytes to either side of the outermost ones.
constexpr std::size_t SHORTEST_GROWN_LINE = 4;

std::uint8_t mask_of(std::uint8_t value, std::uint8_t background)
{
    return (value == background || value == MATTER) ? 0 : MATTER;
}

}  // namespace

void make_mask(std::uint8_t background)
{
    std::uint8_t* const pixels = canvas.pixels;
    const std::size_t size = std::size_t{canvas.width} * canvas.height;
    for (std::size_t i = 0; i < size; ++i) {
        pixels[i] = mask_of(pixels[i], background);
    }
}

namespace {

// Growth along a row, from the row's copy c in line_buffer into the row: a
// byte is set when it or any of the two bytes to either side is matter.  Mask
// bytes are 0 or 255, so "any is nonzero" is their bitwise or.  The outermost
// byte at either end does not grow into its neighbour, only into the byte
// after it.  The copy is taken through `take`: the mask of each byte where
// the row still holds the picture, so that masking costs no pass of its own,
// or the byte itself where the row is a mask already.  It is built into each
// copy of its callers, vector width and all.
template <typename Take> [[gnu::always_inline]] inline void grow_row(std::uint8_t* row, std::size_t width, Take take)
{
    for (std::size_t x = 0; x < width; ++x) {
        line_buffer[x] = take(row[x]);
    }
    const std::uint8_t* const c = line_buffer;
    row[0] = c[0] | c[1] | c[2];
    row[1] = c[1] | c[2] | c[3];
    for (std::size_t x = 2; x + 2 < width; ++x) {
        row[x] = c[x - 2] | c[x - 1] | c[x] | c[x + 1] | c[x + 2];
    }
    row[width - 2] = c[width - 2] | c[width - 3] | c[width - 4];
    row[width - 1] = c[width - 1] | c[width - 2] | c[width - 3];
}

template <typename Take> [[gnu::always_inline]] inline void grow_rows(Take take)
{
    const std::size_t width = canvas.width;
    for (std::int32_t y = 0; y < canvas.height; ++y) {
        grow_row(canvas_row(y), width, take);
    }
}

// Growth along the columns, by the same rules with rows for columns.  It walks
// the canvas row by row, in strips of columns as wide as half the scratch
// line: the rows below the current one are still as they were, and the two
// above, as they were, are kept in the two halves of line_buffer.  The result
// is that of copying each column and growing it by itself.
WIDE_VECTOR_CLONES void grow_columns()
{
    const std::size_t width = canvas.width;
    const std::size_t height = canvas.height;
    constexpr std::size_t STRIP = LINE_BUFFER_SIZE / 2;
    for (std::size_t left = 0; left < width; left += STRIP) {
        const std::size_t columns = std::min(STRIP, width - left);
        const auto row = [left](std::size_t y) { return canvas_row(static_cast<std::int32_t>(y)) + left; };
        std::uint8_t* two_above = line_buffer;          // the old row y - 2
        std::uint8_t* one_above = line_buffer + STRIP;  // the old row y - 1
        for (std::size_t y = 0; y < height; ++y) {
            std::uint8_t* const here = row(y);
            if (y < 2) {
                // Row 0 grows from rows 1 and 2, row 1 from rows 2 and 3 only.
                const std::uint8_t* const below1 = row(y == 0 ? 1 : 2);
                const std::uint8_t* const below2 = row(y == 0 ? 2 : 3);
                for (std::size_t x = 0; x < columns; ++x) {
                    two_above[x] = here[x];
                    here[x] |= below1[x] | below2[x];
                }
            } else if (y + 2 < height) {
                const std::uint8_t* const below1 = row(y + 1);
                const std::uint8_t* const below2 = row(y + 2);
                for (std::size_t x = 0; x < columns; ++x) {
                    const std::uint8_t old = here[x];
                    here[x] = old | two_above[x] | one_above[x] | below1[x] | below2[x];
                    two_above[x] = old;
                }
            } else {
                // The last two rows grow from the two rows above them only.
                for (std::size_t x = 0; x < columns; ++x) {
                    const std::uint8_t old = here[x];
                    here[x] = old | two_above[x] | one_above[x];
                    two_above[x] = old;
                }
            }
            std::swap(two_above, one_above);
        }
    }
}

WIDE_VECTOR_CLONES void mask_and_grow_rows(std::uint8_t background)
{
    grow_rows([background](std::uint8_t value) { return mask_of(value, background); });
}

bool growable()
{
    return canvas.width <= LINE_BUFFER_SIZE && canvas.height <= LINE_BUFFER_SIZE &&
           canvas.width >= SHORTEST_GROWN_LINE && canvas.height >= SHORTEST_GROWN_LINE;
}

}  // namespace

void grow_matter()
{
    if (growable()) {
        grow_rows([](std::uint8_t mask) { return mask; });
        grow_columns();
    }
}

void mask_and_grow(std::uint8_t background)
{
    if (growable()) {
        mask_and_grow_rows(background);
        grow_columns();
    } else {
        make_mask(background);
    }
}

namespace {

bool row_holds_matter(const std::uint8_t* row, std::size_t width)
{
    std::uint8_t any = 0;
    for (std::size_t x = 0; x < width; ++x) {
        any |= row[x];
    }
    return any != 0;
}

// The first and last rows holding matter, each looked for from its own end of
// the canvas, so that the rows between are never read.  Numbering never turns
// a byte to 0 or from 0, so they are the same before and after it.
void matter_rows(std::int32_t& first_row, std::int32_t& last_row)
{
    const std::size_t width = canvas.width;
    std::int32_t first = 0;
    while (first < canvas.height && !row_holds_matter(canvas_row(first), width)) {
        ++first;
    }
    if (first == canvas.height) {
        return;
    }
    std::int32_t last = canvas.height - 1;
    while (!row_holds_matter(canvas_row(last), width)) {
        --last;
    }
    first_row = first;
    last_row = last;
}

constexpr std::size_t AREA_SCAN_STRIP = 64;  // columns

// The first of the `columns` columns from `left` (at most a strip) that holds
// a byte above `count` in the rows from first_row to last_row, or `columns`
// when none does.  It walks the strip row by row keeping the highest byte of
// each column, in vector registers: the canvas is reached from locals and the
// highs are a local array, so that the compiler knows that none of them is
// one of the bytes read, and a whole strip is walked by a loop of fixed length.
WIDE_VECTOR_CLONES std::size_t first_column_above(std::size_t left, std::size_t columns, std::int32_t first_row,
                                                  std::int32_t last_row, std::uint8_t count)
{
    const std::uint8_t* const first = canvas_row(first_row) + left;
    const std::size_t width = canvas.width;
    const auto rows = static_cast<std::size_t>(last_row - first_row) + 1;
    std::uint8_t highs[AREA_SCAN_STRIP] = {};
    const auto walk = [&](auto length) {
        for (std::size_t y = 0; y < rows; ++y) {
            const std::uint8_t* const row = first + (y * width);
            for (std::size_t x = 0; x < length; ++x) {
                const std::uint8_t byte = row[x];  // by value: std::max would give a reference
                highs[x] = byte > highs[x] ? byte : highs[x];
            }
        }
    };
    if (columns == AREA_SCAN_STRIP) {
        walk(std::integral_constant<std::size_t, AREA_SCAN_STRIP>{});
    } else {
        walk(columns);
    }
    const std::uint8_t* const above =
        std::find_if(highs, highs + columns, [count](std::uint8_t high) { return high > count; });
    return static_cast<std::size_t>(above - highs);
}

// The pieces of matter, found before the fills so that each fill is told how
// many bytes its area has, and ends the moment it has set them all instead of
// walking back over every run it made only to find each neighbour set.  A
// piece is a set of runs of nonzero bytes along rows, joined where runs of
// neighbouring rows share a column: the pieces of a union-find, each run
// linked to the run it was joined to, and the piece's root run holding its
// size.  A fill's area is part of its piece, all of it when the budget lasts.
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
    std::size_t run_room = 0;
    std::size_t row_room = 0;
    std::int32_t run_count = 0;  // of the canvas last found
};

thread_local piece_table pieces;

// Room for every run the rows from first_row to last_row can hold (a row of
// width w holds at most (w + 1) / 2), or false when it cannot be had: the
// fills then go without knowing their sizes.  Run numbers and sizes are
// 32-bit: rows of more bytes than that have no table either.
bool make_room_for_runs(std::int32_t first_row, std::int32_t last_row)
{
    const auto rows = static_cast<std::size_t>(last_row - first_row) + 1;
    const std::size_t width = canvas.width;
    if (rows * width > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    const std::size_t most_runs = rows * ((width + 1) / 2);
    if (pieces.run_room < most_runs) {
        pieces.runs.reset(new (std::nothrow) matter_run[most_runs]);
        pieces.order.reset(new (std::nothrow) std::uint64_t[most_runs]);
        pieces.run_room = pieces.runs && pieces.order ? most_runs : 0;
    }
    if (pieces.row_room < rows + 1) {
        pieces.row_runs.reset(new (std::nothrow) std::uint32_t[rows + 1]);
        pieces.row_room = pieces.row_runs ? rows + 1 : 0;
    }
    return pieces.run_room >= most_runs && pieces.row_room >= rows + 1;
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

// Finds the pieces of the rows from first_row to last_row; false when there is
// no room for them.
bool find_pieces(std::int32_t first_row, std::int32_t last_row)
{
    if (!make_room_for_runs(first_row, last_row)) {
        return false;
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
    pieces.run_count = count;
    return true;
}

// Puts the first `most` pieces in the order of their first bytes, and gives
// how many it put.
std::size_t order_pieces(std::size_t most)
{
    const matter_run* const runs = pieces.runs.get();
    const std::int32_t run_count = pieces.run_count;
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

// The size of the piece holding the nonzero byte at (x, y).
std::int64_t piece_size(std::int32_t first_row, std::size_t x, std::int32_t y)
{
    matter_run* const runs = pieces.runs.get();
    const std::uint32_t* const row_runs = pieces.row_runs.get() + (y - first_row);
    for (auto run = static_cast<std::int32_t>(row_runs[0]); run < static_cast<std::int32_t>(row_runs[1]); ++run) {
        if (runs[run].first <= x && x <= runs[run].last) {
            return -runs[piece_root(runs, run)].link;
        }
    }
    return PIECE_SIZE_UNKNOWN;
}

}  // namespace

unsigned label_areas(std::int32_t& first_row, std::int32_t& last_row)
{
    first_row = FIRST_ROW_NONE;
    last_row = LAST_ROW_NONE;
    matter_rows(first_row, last_row);

    // Scanning column by column, every byte above the count starts an area.
    // While the count is below 255 these are the matter bytes no fill has
    // reached yet; at 255 nothing can be above it and the scan is over.
    //
    // The scan goes by strips of columns: walking the strip row by row, it
    // finds the highest byte of each column, and looks down the first column
    // whose highest byte is above the count for the byte.  The columns before
    // it hold none, and neither a fill (which only lowers bytes) nor a higher
    // count can give them one, so the area started there is the one a scan
    // down every column would start next.
    //
    // Only the rows from the first to the last that hold matter are walked:
    // the others hold none, and a fill never gives them any.
    if (first_row > last_row) {
        return 0;
    }
    constexpr std::uint8_t LAST_AREA = 255;
    std::uint8_t count = 0;
    std::size_t left = 0;
    const bool sized = find_pieces(first_row, last_row);
    if (sized) {
        // The scan need not walk the canvas while every fill sets the whole
        // of its piece: the bytes above the count are then those of the
        // pieces not yet numbered, and the first the scan would meet is the
        // first byte of the next of them in the order of their first bytes.
        // Where that byte is not above the count (a piece holding bytes at or
        // below it, which a mask does not have), or the budget cut a fill
        // short and left part of its piece behind, at or right of its first
        // column, the scan takes over, from the strip of that column on.
        const std::size_t ordered = order_pieces(LAST_AREA);
        bool handed_over = false;
        for (std::size_t i = 0; i < ordered && !handed_over; ++i) {
            const matter_run& root = pieces.runs[static_cast<std::uint32_t>(pieces.order[i])];
            const auto x = static_cast<std::int32_t>(root.first_byte >> 16U);
            const auto y = static_cast<std::int32_t>(root.first_byte & 0xFFFFU);
            if (canvas_row(y)[x] > count) {
                ++count;
                fill_piece(FILL_RIGHT, x, y, count, FILL_BUDGET, -root.link);
                handed_over = fill_state.unset != 0;
            } else {
                handed_over = true;
            }
            left = static_cast<std::size_t>(x) / AREA_SCAN_STRIP * AREA_SCAN_STRIP;
        }
        if (!handed_over) {
            return count;
        }
    }
    const std::size_t width = canvas.width;
    for (; left < width && count < LAST_AREA; left += AREA_SCAN_STRIP) {
        const std::size_t columns = std::min(AREA_SCAN_STRIP, width - left);
        while (count < LAST_AREA) {
            const std::size_t column = first_column_above(left, columns, first_row, last_row, count);
            if (column == columns) {
                break;
            }
            const std::size_t x = left + column;
            std::int32_t y = first_row;
            while (canvas_row(y)[x] <= count) {
                ++y;
            }
            ++count;
            fill_piece(FILL_RIGHT, static_cast<std::int32_t>(x), y, count, FILL_BUDGET,
                       sized ? piece_size(first_row, x, y) : PIECE_SIZE_UNKNOWN);
        }
    }
    return count;
}

unsigned find_areas(std::uint8_t background, std::int32_t& first_row, std::int32_t& last_row)
{
    if (canvas.pixels == nullptr) {
        return 0;
    }
    mask_and_grow(background);
    return label_areas(first_row, last_row);
}
