#include "areas/pieces.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "areas/fill.h"
#include "image/byte_lanes.h"
#include "image/canvas.h"
#include "image/vector_lanes.h"

// A segment of nonzero bytes along a row, linked in the union-find to the
// segment it was joined to; the piece's root segment holds its size.
struct matter_segment {
    std::uint16_t first;  // columns
    std::uint16_t last;
    std::int32_t link;  // the segment this one was joined to, or at a piece's root -(the piece's size)
    // The segment's first byte in the order of the area scan, as column_and_row
    // gives it, and at a piece's root the first of its segments'.
    std::uint32_t first_byte;
};

namespace {

// A byte's place in the order of the area scan, column by column, each top
// first: the column above the row.
std::uint32_t column_and_row(std::size_t column, std::int32_t row)
{
    return static_cast<std::uint32_t>((column << 16U) | static_cast<std::size_t>(row));
}

// Room for `count` values of a trivial type, from malloc: the library takes
// no memory through the C++ runtime, which it would then need loaded.
template <typename value> value* allocate(std::size_t count)
{
    return static_cast<value*>(std::malloc(count * sizeof(value)));
}

// The first nonzero byte of the row from `x` on, or `width`.  Rows are mostly
// gaps between a few segments: they are passed 32 bytes at a time, in a loop
// the compiler turns into vector code, then eight as the lanes of a word.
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
    for (; x + LANES <= width; x += LANES) {
        const std::uint64_t word = lanes_at(row + x);
        if (word != 0) {
            return x + static_cast<std::size_t>(first_nonzero_lane(word));
        }
    }
    while (x < width && row[x] == 0) {
        ++x;
    }
    return x;
}

// The first zero byte of the row from `x` on, or `width`.  Natively the C
// library's memchr is the fastest way there (glibc's runs on the widest
// vectors the machine has).  The WebAssembly C library's goes four bytes a
// step: sixteen as the lanes of a vector take 12 to 19 % off the module's
// labelling of drawings of long runs.
std::size_t next_gap(const std::uint8_t* row, std::size_t x, std::size_t width)
{
#if defined(__wasm_simd128__)
    const byte_vector nonzero = in_every_vector_lane(1);
    for (; x + VECTOR_LANES <= width; x += VECTOR_LANES) {
        const std::uint32_t gaps = ~lanes_at_least(row + x, nonzero) & ALL_LANES;
        if (gaps != 0) {
            return x + static_cast<std::size_t>(first_lane(gaps));
        }
    }
    while (x < width && row[x] != 0) {
        ++x;
    }
    return x;
#else
    const void* const gap = std::memchr(row + x, 0, width - x);
    return gap == nullptr ? width : static_cast<std::size_t>(static_cast<const std::uint8_t*>(gap) - row);
#endif
}

std::int32_t piece_root(matter_segment* segments, std::int32_t segment)
{
    while (segments[segment].link >= 0) {
        const std::int32_t parent = segments[segment].link;
        if (segments[parent].link < 0) {
            return parent;
        }
        segments[segment].link = segments[parent].link;  // halves the way for the next search
        segment = segments[segment].link;
    }
    return segment;
}

void join_pieces(matter_segment* segments, std::int32_t one, std::int32_t other)
{
    std::int32_t larger = piece_root(segments, one);
    std::int32_t smaller = piece_root(segments, other);
    if (larger == smaller) {
        return;
    }
    if (segments[larger].link > segments[smaller].link) {  // sizes are negative
        std::swap(larger, smaller);
    }
    segments[larger].link += segments[smaller].link;
    segments[larger].first_byte = std::min(segments[larger].first_byte, segments[smaller].first_byte);
    segments[smaller].link = larger;
}

}  // namespace

piece_table::~piece_table()
{
    std::free(segments_);
    std::free(row_segments_);
    std::free(order_);
}

// A row of width w holds at most (w + 1) / 2 segments.  Segment numbers and
// sizes are 32-bit: rows of more bytes than that have no table either.
bool piece_table::make_space_for_segments(std::size_t width, std::int32_t first_row, std::int32_t last_row)
{
    const auto rows = static_cast<std::size_t>(last_row - first_row) + 1;
    if (rows * width > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    const std::size_t most_segments = rows * ((width + 1) / 2);
    if (segment_capacity_ >= most_segments && row_capacity_ >= rows + 1) {
        return true;
    }
    if (segment_capacity_ < most_segments) {
        std::free(segments_);
        std::free(order_);
        segments_ = allocate<matter_segment>(most_segments);
        order_ = allocate<std::uint64_t>(most_segments);
        segment_capacity_ = segments_ != nullptr && order_ != nullptr ? most_segments : 0;
    }
    if (row_capacity_ < rows + 1) {
        std::free(row_segments_);
        row_segments_ = allocate<std::uint32_t>(rows + 1);
        row_capacity_ = row_segments_ != nullptr ? rows + 1 : 0;
    }
    return segment_capacity_ >= most_segments && row_capacity_ >= rows + 1;
}

bool pieces_worth_finding(const canvas_record& matter, std::int32_t first_row, std::int32_t last_row)
{
    const std::size_t width = matter.width;
    std::int64_t bytes = 0;
    std::int64_t segments = 0;
    for (std::int32_t y = first_row; y <= last_row; y += PIECES_SAMPLE_STEP) {
        const std::uint8_t* const row = canvas_row(matter, y);
        // A segment starts at each nonzero byte after a zero one, or at the
        // row's start.  Counted, not branched on, in byte-wide counts over
        // stretches too short for them to overflow, so that the loop is
        // vector code whose every lane counts a byte.
        segments += row[0] != 0 ? 1 : 0;
        bytes += row[0] != 0 ? 1 : 0;
        constexpr std::size_t STRETCH = 240;  // at most 255, and whole vectors
        for (std::size_t start = 1; start < width; start += STRETCH) {
            const std::size_t end = std::min(width, start + STRETCH);
            std::uint8_t stretch_bytes = 0;
            std::uint8_t stretch_segments = 0;
            for (std::size_t x = start; x < end; ++x) {
                const std::uint8_t set = row[x] != 0 ? 1 : 0;
                const std::uint8_t after_gap = row[x - 1] == 0 ? 1 : 0;
                stretch_bytes = static_cast<std::uint8_t>(stretch_bytes + set);
                stretch_segments = static_cast<std::uint8_t>(stretch_segments + (set & after_gap));
            }
            bytes += stretch_bytes;
            segments += stretch_segments;
        }
    }
    return segments > 0 && bytes >= PIECES_LONG_SEGMENT * segments;
}

std::optional<found_pieces> find_pieces(piece_table& table, const canvas_record& matter, std::int32_t first_row,
                                        std::int32_t last_row)
{
    const std::size_t width = matter.width;
    if (!table.make_space_for_segments(width, first_row, last_row)) {
        return std::nullopt;
    }
    matter_segment* const segments = table.segments_;
    std::uint32_t* const row_segments = table.row_segments_;
    std::int32_t count = 0;
    std::int32_t above = 0;  // the first segment of the row above
    for (std::int32_t y = first_row; y <= last_row; ++y) {
        const std::uint8_t* const row = canvas_row(matter, y);
        const std::int32_t here = count;
        row_segments[y - first_row] = static_cast<std::uint32_t>(here);
        for (std::size_t x = next_matter(row, 0, width); x < width; x = next_matter(row, x, width)) {
            const std::size_t end = next_gap(row, x, width);
            segments[count] = matter_segment{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(end - 1),
                                             -static_cast<std::int32_t>(end - x), column_and_row(x, y)};
            ++count;
            x = end;
        }
        // Segments of this row and the row above that share a column join, the
        // two rows walked side by side in the order of their columns.
        for (std::int32_t a = above, b = here; a < here && b < count;) {
            if (segments[a].first <= segments[b].last && segments[b].first <= segments[a].last) {
                join_pieces(segments, a, b);
            }
            // Whichever ends first can touch no later segment of the other row.
            // Which one that is follows the drawing and is no use to guess:
            // it is counted, not branched on.
            const bool above_ends_first = segments[a].last < segments[b].last;
            a += static_cast<std::int32_t>(above_ends_first);
            b += static_cast<std::int32_t>(!above_ends_first);
        }
        above = here;
    }
    row_segments[last_row - first_row + 1] = static_cast<std::uint32_t>(count);
    return found_pieces{segments, row_segments, table.order_, first_row, count};
}

std::size_t order_pieces(const found_pieces& found, std::size_t most)
{
    const matter_segment* const segments = found.segments;
    const std::int32_t segment_count = found.segment_count;
    std::uint64_t* const order = found.order;
    std::size_t count = 0;
    for (std::int32_t segment = 0; segment < segment_count; ++segment) {
        if (segments[segment].link < 0) {
            order[count] = (std::uint64_t{segments[segment].first_byte} << 32U) | static_cast<std::uint32_t>(segment);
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

piece_start ordered_piece(const found_pieces& found, std::size_t index)
{
    const matter_segment& root = found.segments[static_cast<std::uint32_t>(found.order[index])];
    return piece_start{static_cast<std::int32_t>(root.first_byte >> 16U),
                       static_cast<std::int32_t>(root.first_byte & 0xFFFFU), -std::int64_t{root.link}};
}

std::optional<std::int64_t> piece_size(const found_pieces& found, std::size_t column, std::int32_t row)
{
    matter_segment* const segments = found.segments;
    const std::uint32_t* const row_segments = found.row_segments + (row - found.first_row);
    for (auto segment = static_cast<std::int32_t>(row_segments[0]);
         segment < static_cast<std::int32_t>(row_segments[1]); ++segment) {
        if (segments[segment].first <= column && column <= segments[segment].last) {
            return -std::int64_t{segments[piece_root(segments, segment)].link};
        }
    }
    return std::nullopt;
}
