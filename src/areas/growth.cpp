#include "areas/growth.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "areas/widest_vectors.h"

namespace {

// The scratch line as the growth passes are handed it.
using scratch_line = std::span<std::uint8_t, LINE_BUFFER_SIZE>;

constexpr std::uint8_t MATTER = 255;
// How far matter grows, in bytes.
constexpr std::int32_t REACH = 2;
// The fewest columns beside the columns of matter that are set to 0 rather
// than grown (mask_and_grow).
constexpr std::int32_t BESIDE_WORTH_CLEARING = 192;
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

// Growth along the rows, of the columns of `columns` alone.
template <typename Take>
[[gnu::always_inline]] inline void grow_rows(const canvas_record& target, column_band columns, scratch_line line,
                                             Take take)
{
    const auto first = static_cast<std::size_t>(columns.first);
    const std::size_t length = static_cast<std::size_t>(columns.last) + 1 - first;
    for (std::int32_t y = 0; y < target.height; ++y) {
        grow_row(canvas_row(target, y) + first, length, line, take);
    }
}

// Sets every byte outside the columns of `columns` to 0.  The bytes after
// one row's columns and those before the next row's lie together, and are
// set at once.
void clear_beside(const canvas_record& target, column_band columns)
{
    const auto before = static_cast<std::size_t>(columns.first);
    const auto end = static_cast<std::size_t>(columns.last) + 1;
    const std::size_t after = target.width - end;
    std::memset(target.pixels, 0, before);
    for (std::int32_t y = 0; y + 1 < target.height; ++y) {
        std::memset(canvas_row(target, y) + end, 0, after + before);
    }
    std::memset(canvas_row(target, target.height - 1) + end, 0, after);
}

// Growth along the columns, by the same rules with rows for columns.  It walks
// the canvas row by row, in strips of columns as wide as half the scratch line:
// the rows below the current one are still as they were, and the two above, as
// they were, are kept in the two halves of the scratch line.  The result is
// that of copying each column and growing it by itself.  Only the columns of
// `band` are walked: every other one is 0, and stays so.
[[gnu::always_inline]] inline void grow_columns(const canvas_record& target, column_band band, scratch_line line)
{
    const auto end = static_cast<std::size_t>(band.last) + 1;
    const std::size_t height = target.height;
    constexpr std::size_t STRIP = LINE_BUFFER_SIZE / 2;
    for (auto left = static_cast<std::size_t>(band.first); left < end; left += STRIP) {
        const std::size_t columns = std::min(STRIP, end - left);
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

[[gnu::always_inline]] inline void mask_and_grow_rows(const canvas_record& target, column_band columns,
                                                      scratch_line line, std::uint8_t background)
{
    grow_rows(target, columns, line, [background](std::uint8_t value) { return mask_of(value, background); });
}

// The lines (rows or columns) that growth reaches from matter on the lines
// `first` to `last`, of `lines` in all: REACH more on either side, at least
// as many as the border rules read, within the canvas.  Growing them alone,
// between lines of 0, grows them as on the whole canvas.
std::pair<std::int32_t, std::int32_t> growth_reach(std::int32_t first, std::int32_t last, std::int32_t lines)
{
    constexpr auto SHORTEST = static_cast<std::int32_t>(SHORTEST_GROWN_LINE);
    std::int32_t from = std::max(0, first - REACH);
    std::int32_t to = std::min(lines - 1, last + REACH);
    to = std::max(to, std::min(lines - 1, from + SHORTEST - 1));
    from = std::min(from, std::max(0, to - SHORTEST + 1));
    return {from, to};
}

}  // namespace

bool growable(const canvas_record& target)
{
    return target.width <= LINE_BUFFER_SIZE && target.height <= LINE_BUFFER_SIZE &&
           target.width >= SHORTEST_GROWN_LINE && target.height >= SHORTEST_GROWN_LINE;
}

void grow_matter(const canvas_record& target, growth_line& line)
{
    if (growable(target)) {
        grow_rows(target, every_column(target), scratch_line{line}, [](std::uint8_t mask) { return mask; });
        on_widest_vectors<grow_columns>(target, every_column(target), scratch_line{line});
    }
}

void mask_and_grow(const canvas_record& target, std::uint8_t background, growth_line& line)
{
    mask_and_grow(target, every_column(target), background, line);
}

void mask_and_grow(const canvas_record& target, column_band matter, std::uint8_t background, growth_line& line)
{
    if (growable(target)) {
        // Setting the bytes beside the band to 0 costs a call a row, which
        // growing some 150 columns costs as well: a band that leaves out
        // fewer columns than BESIDE_WORTH_CLEARING is grown as the whole.
        column_band grown = growth_columns(target, matter);
        if (target.width - (grown.last - grown.first + 1) >= BESIDE_WORTH_CLEARING) {
            clear_beside(target, grown);
        } else {
            grown = every_column(target);
        }
        on_widest_vectors<mask_and_grow_rows>(target, grown, scratch_line{line}, background);
        on_widest_vectors<grow_columns>(target, grown, scratch_line{line});
    } else {
        make_mask(target, background);
    }
}

column_band growth_columns(const canvas_record& target, column_band matter)
{
    const auto [first, last] = growth_reach(matter.first, matter.last, target.width);
    return column_band{first, last};
}

std::optional<row_band> growth_band(const canvas_record& target, column_band matter, std::uint8_t background)
{
    const std::optional<row_band> drawn =
        rows_holding(target, matter, [background](std::uint8_t byte) { return mask_of(byte, background); });
    if (!drawn) {
        return std::nullopt;
    }
    const auto [first, last] = growth_reach(drawn->first, drawn->last, target.height);
    return row_band{first, last};
}
