#include "areas/area_detection.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

// Where the growth is built twice (below): x86-64, by GCC.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define WIDE_VECTORS_WHERE_USABLE 1
#endif

#include "areas/fill.h"
#include "areas/pieces.h"
#include "image/canvas.h"

namespace {

// The scratch line as the growth passes are handed it.
using scratch_line = std::span<std::uint8_t, LINE_BUFFER_SIZE>;

// The growth and the strip scan are plain loops that the compiler turns into
// vector code.  On x86-64 each is built twice, for the 16-byte vectors that
// every such machine has and for the 32-byte vectors of AVX2, which do twice
// the bytes per step.  At each call the copy the machine can run is chosen
// from the C library's record of the processor's usable features, made once
// as the program started.  What they compute is the same either way.  The
// compiler's own clones would choose through a record of its runtime's, which
// asks the processor again at every start: a dozen `cpuid` instructions,
// which a virtual machine traps, 3 to 5 % of a small drawing's whole run.
//
// Each copy is compiled as if it could be called from anywhere, so that the
// two are built alike whatever their callers hand them.  Built by Clang (the fuzzers), there is one copy, inlined.
#ifdef WIDE_VECTORS_WHERE_USABLE
template <auto STAGE, typename... Arguments> [[gnu::noipa]] auto built_narrow(Arguments... arguments)
{
    return STAGE(arguments...);
}

template <auto STAGE, typename... Arguments> [[gnu::noipa, gnu::target("avx2")]] auto built_wide(Arguments... arguments)
{
    return STAGE(arguments...);
}
#endif

// STAGE (always inlined) built for the widest vectors the machine can run.
template <auto STAGE, typename... Arguments> auto on_widest_vectors(Arguments... arguments)
{
#ifdef WIDE_VECTORS_WHERE_USABLE
    return CPU_FEATURE_ACTIVE(AVX2) ? built_wide<STAGE>(arguments...) : built_narrow<STAGE>(arguments...);
#else
    return STAGE(arguments...);
#endif
}

constexpr std::uint8_t MATTER = 255;
// The border rules read two bytes to either side of the outermost ones.
constexpr std::size_t SHORTEST_GROWN_LINE = 4;

std::uint8_t mask_of(std::uint8_t value, std::uint8_t background)
{
    return (value == background || value == MATTER) ? 0 : MATTER;
}

}  // namespace

void make_mask(const canvas_record& target, std::uint8_t background)
{
    std::uint8_t* const pixels = target.pixels;
    const std::size_t size = std::size_t{target.width} * target.height;
    for (std::size_t i = 0; i < size; ++i) {
        pixels[i] = mask_of(pixels[i], background);
    }
}

namespace {

// Growth along a row, from the row's copy c in the scratch line into the row: a
// byte is set when it or any of the two bytes to either side is matter.  Mask
// bytes are 0 or 255, so "any is nonzero" is their bitwise or.  The outermost
// byte at either end does not grow into its neighbour, only into the byte after
// it.  The copy is taken through `take`: the mask of each byte where the row
// still holds the picture, so that masking costs no pass of its own, or the
// byte itself where the row is a mask already.  It is built into each copy of
// its callers, vector width and all.
template <typename Take>
[[gnu::always_inline]] inline void grow_row(std::uint8_t* row, std::size_t width, scratch_line line, Take take)
{
    std::uint8_t* const c = line.data();
    for (std::size_t x = 0; x < width; ++x) {
        c[x] = take(row[x]);
    }
    row[0] = c[0] | c[1] | c[2];
    row[1] = c[1] | c[2] | c[3];
    for (std::size_t x = 2; x + 2 < width; ++x) {
        row[x] = c[x - 2] | c[x - 1] | c[x] | c[x + 1] | c[x + 2];
    }
    row[width - 2] = c[width - 2] | c[width - 3] | c[width - 4];
    row[width - 1] = c[width - 1] | c[width - 2] | c[width - 3];
}

template <typename Take>
[[gnu::always_inline]] inline void grow_rows(const canvas_record& target, scratch_line line, Take take)
{
    const std::size_t width = target.width;
    for (std::int32_t y = 0; y < target.height; ++y) {
        grow_row(canvas_row(target, y), width, line, take);
    }
}

// Growth along the columns, by the same rules with rows for columns.  It walks
// the canvas row by row, in strips of columns as wide as half the scratch line:
// the rows below the current one are still as they were, and the two above, as
// they were, are kept in the two halves of the scratch line.  The result is
// that of copying each column and growing it by itself.
[[gnu::always_inline]] inline void grow_columns(const canvas_record& target, scratch_line line)
{
    const std::size_t width = target.width;
    const std::size_t height = target.height;
    constexpr std::size_t STRIP = LINE_BUFFER_SIZE / 2;
    for (std::size_t left = 0; left < width; left += STRIP) {
        const std::size_t columns = std::min(STRIP, width - left);
        const auto row = [target, left](std::size_t y) {
            return canvas_row(target, static_cast<std::int32_t>(y)) + left;
        };
        std::uint8_t* two_above = line.data();          // the old row y - 2
        std::uint8_t* one_above = line.data() + STRIP;  // the old row y - 1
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

[[gnu::always_inline]] inline void mask_and_grow_rows(const canvas_record& target, scratch_line line,
                                                      std::uint8_t background)
{
    grow_rows(target, line, [background](std::uint8_t value) { return mask_of(value, background); });
}

bool growable(const canvas_record& target)
{
    return target.width <= LINE_BUFFER_SIZE && target.height <= LINE_BUFFER_SIZE &&
           target.width >= SHORTEST_GROWN_LINE && target.height >= SHORTEST_GROWN_LINE;
}

}  // namespace

void grow_matter(const canvas_record& target, growth_line& line)
{
    if (growable(target)) {
        grow_rows(target, scratch_line{line}, [](std::uint8_t mask) { return mask; });
        on_widest_vectors<grow_columns>(target, scratch_line{line});
    }
}

void mask_and_grow(const canvas_record& target, std::uint8_t background, growth_line& line)
{
    if (growable(target)) {
        on_widest_vectors<mask_and_grow_rows>(target, scratch_line{line}, background);
        on_widest_vectors<grow_columns>(target, scratch_line{line});
    } else {
        make_mask(target, background);
    }
}

namespace {

// The first and last rows of `target` that hold a byte `marks` (the mask of a
// byte: nonzero where it counts), each looked for from its own end of the
// canvas, so that the rows between are never read; nothing where no row
// does.  The test of a row is or-ed over its bytes, a loop the compiler turns
// into vector code.
template <typename Marks> std::optional<row_band> rows_holding(const canvas_record& target, Marks marks)
{
    const std::size_t width = target.width;
    const auto holds = [&](std::int32_t y) {
        const std::uint8_t* const row = canvas_row(target, y);
        std::uint8_t any = 0;
        for (std::size_t x = 0; x < width; ++x) {
            any |= marks(row[x]);
        }
        return any != 0;
    };
    std::int32_t first = 0;
    while (first < target.height && !holds(first)) {
        ++first;
    }
    if (first == target.height) {
        return std::nullopt;
    }
    std::int32_t last = target.height - 1;
    while (!holds(last)) {
        --last;
    }
    return row_band{first, last};
}

// The first and last rows holding matter.  Numbering never turns a byte to 0
// or from 0, so they are the same before and after it.
std::optional<row_band> matter_rows(const canvas_record& target)
{
    return rows_holding(target, [](std::uint8_t byte) { return byte; });
}

constexpr std::size_t AREA_SCAN_STRIP = 64;  // columns

// The first of the `columns` columns from `left` (at most a strip) that holds
// a byte above `count` in the rows from first_row to last_row, or `columns`
// when none does.  It walks the strip row by row keeping the highest byte of
// each column, in vector registers: the canvas is reached from locals and the
// highs are a local array, so that the compiler knows that none of them is
// one of the bytes read, and a whole strip is walked by a loop of fixed length.
[[gnu::always_inline]] inline std::size_t first_column_above(const canvas_record& target, std::size_t left,
                                                             std::size_t columns, std::int32_t first_row,
                                                             std::int32_t last_row, std::uint8_t count)
{
    const std::uint8_t* const first = canvas_row(target, first_row) + left;
    const std::size_t width = target.width;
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

}  // namespace

namespace {

constexpr std::uint8_t LAST_AREA = 255;

// Where the area scan stands: the count of areas so far, and the strip of
// columns from which it goes on.
struct scan_position {
    std::uint8_t count;
    std::size_t left;
};

// What numbering in the pieces' order did: the count, and where the strip
// scan must take over, if it must.
struct pieces_numbered {
    std::uint8_t count;
    std::optional<std::size_t> take_over_at;  // the strip's first column
};

// Numbers the pieces in the order of their first bytes.  While every fill
// sets the whole of its piece, the bytes above the count are those of the
// pieces not yet numbered, and the first the scan would meet is the first
// byte of the next of them: the canvas need not be walked to find it.  Where
// that stops holding, the strip scan must take over, at the strip of the
// piece where it stopped: a piece whose
// first byte is not above the count (it holds bytes at or below it, which a
// mask does not have), or whose fill the budget cut short, leaving part of
// the piece behind, at or right of its first column.
pieces_numbered number_in_piece_order(fill_stack& stack, const canvas_record& target, const found_pieces& found)
{
    const std::size_t ordered = order_pieces(found, LAST_AREA);
    std::uint8_t count = 0;
    for (std::size_t i = 0; i < ordered; ++i) {
        const piece_start piece = ordered_piece(found, i);
        const std::size_t strip = static_cast<std::size_t>(piece.column) / AREA_SCAN_STRIP * AREA_SCAN_STRIP;
        if (canvas_row(target, piece.row)[piece.column] <= count) {
            return {count, strip};
        }
        ++count;
        if (!fill_piece(stack, target, fill_direction::right, piece.column, piece.row, count, FILL_BUDGET,
                        piece.size)) {
            return {count, strip};
        }
    }
    return {count, std::nullopt};
}

// Scanning column by column from `from`, every byte above the count starts
// an area; gives the count at the end.  At 255 nothing can be above it and the
// scan is over.
//
// The scan goes by strips of columns: walking the strip row by row, it finds
// the highest byte of each column, and looks down the first column whose
// highest byte is above the count for the byte.  The columns before it hold
// none, and neither a fill (which only lowers bytes) nor a higher count can
// give them one, so the area started there is the one a scan down every
// column would start next.  Only the rows from the first to the last that
// hold matter are walked: the others hold none, and a fill never gives them
// any.  Each fill is told its piece's size where the pieces were found.
unsigned scan_strips(fill_stack& stack, const canvas_record& target, std::int32_t first_row, std::int32_t last_row,
                     scan_position from, const std::optional<found_pieces>& found)
{
    const std::size_t width = target.width;
    std::uint8_t count = from.count;
    for (std::size_t left = from.left; left < width && count < LAST_AREA; left += AREA_SCAN_STRIP) {
        const std::size_t columns = std::min(AREA_SCAN_STRIP, width - left);
        while (count < LAST_AREA) {
            const std::size_t column =
                on_widest_vectors<first_column_above>(target, left, columns, first_row, last_row, count);
            if (column == columns) {
                break;
            }
            const std::size_t x = left + column;
            std::int32_t y = first_row;
            while (canvas_row(target, y)[x] <= count) {
                ++y;
            }
            ++count;
            fill_piece(stack, target, fill_direction::right, static_cast<std::int32_t>(x), y, count, FILL_BUDGET,
                       found ? piece_size(*found, x, y) : PIECE_SIZE_UNKNOWN);
        }
    }
    return count;
}

}  // namespace

found_areas label_areas(const canvas_record& target, area_scratch& scratch, piece_finding finding)
{
    const std::optional<row_band> matter = matter_rows(target);
    if (!matter) {
        return {0, std::nullopt};
    }
    const std::int32_t first_row = matter->first;
    const std::int32_t last_row = matter->last;
    const bool finds_pieces = finding == piece_finding::always || (finding == piece_finding::where_it_pays &&
                                                                   pieces_worth_finding(target, first_row, last_row));
    const std::optional<found_pieces> found =
        finds_pieces ? find_pieces(scratch.pieces, target, first_row, last_row) : std::nullopt;
    scan_position from{0, 0};
    if (found) {
        const pieces_numbered numbered = number_in_piece_order(scratch.fill, target, *found);
        if (!numbered.take_over_at) {
            return {numbered.count, matter};
        }
        from = scan_position{numbered.count, *numbered.take_over_at};
    }
    return {scan_strips(scratch.fill, target, first_row, last_row, from, found), matter};
}

namespace {

// The rows of the canvas that growth can reach: from two rows above the first
// that holds drawn matter to two below the last, at least SHORTEST_GROWN_LINE
// of them, within the canvas.  Nothing where no row holds drawn matter.
std::optional<row_band> growth_band(const canvas_record& target, std::uint8_t background)
{
    const std::optional<row_band> drawn =
        rows_holding(target, [background](std::uint8_t byte) { return mask_of(byte, background); });
    if (!drawn) {
        return std::nullopt;
    }
    constexpr auto SHORTEST = static_cast<std::int32_t>(SHORTEST_GROWN_LINE);
    row_band band{std::max(0, drawn->first - 2), std::min(target.height - 1, drawn->last + 2)};
    band.last = std::max(band.last, std::min(target.height - 1, band.first + SHORTEST - 1));
    band.first = std::min(band.first, std::max(0, band.last - SHORTEST + 1));
    return band;
}

}  // namespace

found_areas find_areas(const canvas_record& target, std::uint8_t background, area_scratch& scratch)
{
    if (target.pixels == nullptr) {
        return {0, std::nullopt};
    }
    // Only the rows that growth can reach are masked, grown and labelled, as a
    // canvas of their own; every other row holds no matter, and is masked to 0
    // outright.  Above and below the band lie rows of 0, so that its own first
    // and last rows grow as they would on the whole canvas: the border rules
    // at its ends take nothing from the rows beyond, which give nothing.  A
    // canvas that cannot be grown is masked and labelled whole.
    if (!growable(target)) {
        mask_and_grow(target, background, scratch.line);
        return label_areas(target, scratch);
    }
    const std::size_t width = target.width;
    const std::optional<row_band> band = growth_band(target, background);
    if (!band) {
        std::memset(target.pixels, 0, width * target.height);  // no matter: all of it masks to 0
        return {0, std::nullopt};
    }
    std::memset(target.pixels, 0, width * static_cast<std::size_t>(band->first));
    std::memset(canvas_row(target, band->last + 1), 0,
                width * static_cast<std::size_t>(target.height - 1 - band->last));
    const canvas_record rows{target.width, static_cast<std::uint16_t>(band->last - band->first + 1),
                             canvas_row(target, band->first)};
    mask_and_grow(rows, background, scratch.line);
    found_areas found = label_areas(rows, scratch);
    if (found.matter_rows) {
        found.matter_rows = row_band{found.matter_rows->first + band->first, found.matter_rows->last + band->first};
    }
    return found;
}
