#include "areas/labelling.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "areas/widest_vectors.h"

namespace {

// The first and last rows holding matter.  Numbering never turns a byte to 0
// or from 0, so they are the same before and after it.
std::optional<row_band> matter_rows(const canvas_record& target, column_band columns)
{
    return rows_holding(target, columns, [](std::uint8_t byte) { return byte; });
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
        if (!fill_piece(stack, target, {piece.column, piece.row, fill_direction::right}, {count, FILL_BUDGET},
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
// any; and of the strips, those that hold columns of `band`.  Each fill is
// told its piece's size where the pieces were found.
unsigned scan_strips(fill_stack& stack, const canvas_record& target, std::int32_t first_row, std::int32_t last_row,
                     column_band band, scan_position from, const std::optional<found_pieces>& found)
{
    const std::size_t width = target.width;
    const auto end = static_cast<std::size_t>(band.last) + 1;
    std::uint8_t count = from.count;
    const std::size_t first_strip = static_cast<std::size_t>(band.first) / AREA_SCAN_STRIP * AREA_SCAN_STRIP;
    for (std::size_t left = std::max(from.left, first_strip); left < end && count < LAST_AREA;
         left += AREA_SCAN_STRIP) {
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
            fill_piece(stack, target, {static_cast<std::int32_t>(x), y, fill_direction::right}, {count, FILL_BUDGET},
                       found ? piece_size(*found, x, y) : std::nullopt);
        }
    }
    return count;
}

}  // namespace

found_areas label_areas(const canvas_record& target, fill_stack& stack, piece_table& pieces, piece_finding finding)
{
    return label_areas(target, every_column(target), stack, pieces, finding);
}

found_areas label_areas(const canvas_record& target, column_band matter_columns, fill_stack& stack, piece_table& pieces,
                        piece_finding finding)
{
    const std::optional<row_band> matter = matter_rows(target, matter_columns);
    if (!matter) {
        return {0, std::nullopt};
    }
    const std::int32_t first_row = matter->first;
    const std::int32_t last_row = matter->last;
    const bool finds_pieces = finding == piece_finding::always || (finding == piece_finding::where_it_pays &&
                                                                   pieces_worth_finding(target, first_row, last_row));
    const std::optional<found_pieces> found =
        finds_pieces ? find_pieces(pieces, target, first_row, last_row) : std::nullopt;
    scan_position from{0, 0};
    if (found) {
        const pieces_numbered numbered = number_in_piece_order(stack, target, *found);
        if (!numbered.take_over_at) {
            return {numbered.count, matter};
        }
        from = scan_position{numbered.count, *numbered.take_over_at};
    }
    return {scan_strips(stack, target, first_row, last_row, matter_columns, from, found), matter};
}
