// Turns the decoded picture on the canvas it is told into numbered areas, in
// place; it reaches no other canvas.
// Every byte that is neither the background index nor 255 is drawn matter
// (the foreground of a binary mask); matter grows by two pixels in every
// direction (a dilation by a 5 x 5 square, as two separable passes, with
// their own rules at the canvas border); every 4-connected piece (connected
// component) of the grown matter becomes an area, numbered 1, 2, ... in the
// order a scan column by column, top to bottom, meets it.  Background
// becomes 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "areas/fill.h"
#include "areas/pieces.h"
#include "image/canvas.h"

// The growth passes' scratch line, one canvas row or column at a time: a
// canvas wider or taller than it is masked but not grown.
constexpr std::size_t LINE_BUFFER_SIZE = 2048;
using growth_line = std::array<std::uint8_t, LINE_BUFFER_SIZE>;

// What finding the areas works with besides the canvas: the fill's stack,
// the pieces' table and the growth's scratch line.  Its owner's, lent to one
// canvas at a time and kept for the next; what it holds between canvases
// means nothing.
struct area_scratch {
    // On a cache line of its own: the growth's vector loops read and write it
    // whole, and loads across two lines cost twice.
    alignas(64) growth_line line;
    fill_stack fill;
    piece_table pieces;
};

// Rows of a canvas, from the first to the last (first <= last).
struct row_band {
    std::int32_t first;
    std::int32_t last;

    bool operator==(const row_band&) const = default;
};

// What numbering the areas found: how many (0 to 255), and the rows that hold
// grown matter, where any does.
struct found_areas {
    unsigned count;
    std::optional<row_band> matter_rows;
};

// For tests and benchmarks: the three stages of find_areas, in their order,
// to time or test one by one; find_areas masks each row as it grows it
// (mask_and_grow), and make_mask and grow_matter serve nothing else.
void make_mask(const canvas_record& target, std::uint8_t background);  // background and 255 become 0, the rest 255
void grow_matter(const canvas_record& target, growth_line& line);      // both growth passes
void mask_and_grow(const canvas_record& target, std::uint8_t background, growth_line& line);  // both of them
// Whether labelling finds the pieces of matter first (pieces.h): where that
// is likely to pay (pieces_worth_finding), as find_areas has it, or always or
// never, for the tests of either way.  The areas are the same.
enum class piece_finding { where_it_pays, always, never };
found_areas label_areas(const canvas_record& target, area_scratch& scratch,
                        piece_finding finding = piece_finding::where_it_pays);

// Gives the number of areas, 0 to 255, and the canvas rows that hold grown
// matter, where any does.  The count stops at 255: matter the scan meets after that keeps the value 255.
// A canvas without pixels is left alone and gives 0.  Only the rows that
// growth can reach, from two above the first that holds drawn matter to two
// below the last, are grown and labelled; every other row is set to 0 at
// once, as masking would set it.
//
// Before numbering, where it is likely to pay, label_areas finds the pieces of
// matter in a table of its segments along the rows (pieces.h), so that each
// fill knows its area's size and ends once it is set, and where every fill sets
// its whole piece, the next area's start is the first byte of the next piece,
// with no walk over the canvas.  The table is the scratch's, kept for its
// next canvas, with space for every segment the matter's rows could hold, 20
// bytes for every two columns (10.7 MB on the tool's canvas, of which only what
// the segments fill is touched).  Where that cannot be had the fills go
// without; the areas are the same.
found_areas find_areas(const canvas_record& target, std::uint8_t background, area_scratch& scratch);
