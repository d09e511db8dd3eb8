// The pieces of the matter on a canvas, its 4-connected components: its sets
// of nonzero bytes joined through left, right, upper and lower neighbours,
// found (connected-component labelling by runs) before the areas are
// numbered so that each fill can be told how many bytes its area has and end
// the moment it has set them all.  A piece is found as a set of segments of
// nonzero bytes along the rows, joined where segments of neighbouring rows
// share a column (a union-find whose roots hold the pieces' sizes).
//
// The table of segments is its owner's, kept for the next canvas and grown
// when a canvas needs more: space for every segment the matter's rows could
// hold, 20 bytes for every two columns (10.7 MB on the tool's canvas, of which
// only what the segments fill is touched).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "image/canvas.h"

struct matter_segment;

// The pieces of the rows first_row to last_row as find_pieces found them, in
// the table it was lent.  They hold until that table's next find_pieces,
// while the canvas is unchanged but for bytes lowered by fills.
struct found_pieces {
    matter_segment* segments;
    const std::uint32_t* row_segments;  // row first_row + r's segments from [r] to [r + 1]
    std::uint64_t* order;               // a piece a word: its first byte in the high half, its root segment below
    std::int32_t first_row;
    std::int32_t segment_count;
};

// The table find_pieces finds the pieces in, kept for canvas after canvas:
// empty when made, grown by find_pieces to what a canvas needs, given back
// when it is destroyed.
class piece_table {
public:
    piece_table() = default;
    ~piece_table();
    piece_table(const piece_table&) = delete;
    piece_table& operator=(const piece_table&) = delete;

private:
    friend std::optional<found_pieces> find_pieces(piece_table& table, const canvas_record& matter,
                                                   std::int32_t first_row, std::int32_t last_row);

    // Space for every segment the rows from first_row to last_row of a
    // canvas `width` wide can hold, or false when it cannot be had.
    bool make_space_for_segments(std::size_t width, std::int32_t first_row, std::int32_t last_row);

    matter_segment* segments_ = nullptr;
    std::uint32_t* row_segments_ = nullptr;
    std::uint64_t* order_ = nullptr;
    std::size_t segment_capacity_ = 0;
    std::size_t row_capacity_ = 0;
};

// Where a piece begins in the order of the area scan (column by column, each
// top first), and how many bytes it has.
struct piece_start {
    std::int32_t column;
    std::int32_t row;
    std::int64_t size;
};

// Whether finding the pieces of the rows from first_row to last_row (as
// find_pieces is told them) is likely to pay for itself.  The table costs in
// proportion to the segments of matter along the rows; it pays where fills
// end early in large solid pieces, whose segments are long, and costs more
// than it saves where the matter is lines and dots, whose segments are short.
// Judged on every PIECES_SAMPLE_STEP-th row from first_row: worth it where
// the segments there are PIECES_LONG_SEGMENT bytes long on average, or
// longer.  On the benchmark set so sampled, the filled boxes (145 bytes a
// segment), the hatched cells (100) and the solid piece (1,230) pay; the
// crossing outlines (33), the text (35), the colouring page (23), the
// spirals (9), the speckles (5) and the drawings of outlines (14 or less) do
// not.
constexpr std::int32_t PIECES_SAMPLE_STEP = 32;
constexpr std::int64_t PIECES_LONG_SEGMENT = 64;
bool pieces_worth_finding(const canvas_record& matter, std::int32_t first_row, std::int32_t last_row);

// Finds the pieces of the rows from first_row to last_row (first_row <=
// last_row, both on `matter`) in `table`.  Nothing where the table's space
// cannot be had, or where the rows hold more bytes than a 32-bit count.
std::optional<found_pieces> find_pieces(piece_table& table, const canvas_record& matter, std::int32_t first_row,
                                        std::int32_t last_row);

// Puts the first `most` pieces in the order of their first bytes, and gives
// how many it put: the pieces ordered_piece then tells.
std::size_t order_pieces(const found_pieces& found, std::size_t most);

// The `index`-th piece that order_pieces put, index below what it gave.
piece_start ordered_piece(const found_pieces& found, std::size_t index);

// The size of the piece holding the byte at (column, row), a row from
// first_row to last_row; none where the byte was zero when the pieces were
// found.
std::optional<std::int64_t> piece_size(const found_pieces& found, std::size_t column, std::int32_t row);
