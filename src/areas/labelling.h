// Numbering of a mask's areas, in place on the canvas it is told: every
// 4-connected piece of nonzero bytes (a connected component) becomes an area,
// numbered 1, 2, ... in the order a scan column by column, top to bottom,
// meets it, by a 4-connected flood fill (fill.h) from where the scan meets it.
// The count stops at 255: matter the scan meets after that keeps the value 255.
#pragma once

#include <optional>

#include "areas/bands.h"
#include "areas/fill.h"
#include "areas/pieces.h"
#include "image/canvas.h"

// What numbering the areas found: how many (0 to 255), and the rows that hold
// grown matter, where any does.
struct found_areas {
    unsigned count;
    std::optional<row_band> matter_rows;
};

// Whether labelling finds the pieces of matter first (pieces.h): where that
// is likely to pay (pieces_worth_finding), or always or never, for the tests
// of either way.  The areas are the same.
enum class piece_finding { where_it_pays, always, never };

// Numbers the areas of `target`, a mask (bytes of 0 and 255) as find_areas
// hands it, with the fills nested on `stack`; on other bytes, each byte above
// the count that a scan down every column meets starts an area.  Where it finds the pieces first, it finds them in
// `pieces`, so that each fill knows its area's size and ends once it is set,
// and where every fill sets its whole piece, the next area's start is the
// first byte of the next piece, with no walk over the canvas.  Where the
// table cannot be had the fills go without; the areas are the same.
found_areas label_areas(const canvas_record& target, fill_stack& stack, piece_table& pieces,
                        piece_finding finding = piece_finding::where_it_pays);

// The same, for a mask whose matter lies in the columns of `matter_columns`
// alone: the scan for areas' starts looks at no other.
found_areas label_areas(const canvas_record& target, column_band matter_columns, fill_stack& stack, piece_table& pieces,
                        piece_finding finding = piece_finding::where_it_pays);
