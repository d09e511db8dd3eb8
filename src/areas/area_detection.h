// Turns the decoded picture on the canvas it is told into numbered areas, in
// place; it reaches no other canvas.  The drawn matter is grown (growth.h)
// and the grown matter's areas numbered (labelling.h); background becomes 0.
#pragma once

#include <cstdint>

#include "areas/fill.h"
#include "areas/growth.h"
#include "areas/labelling.h"
#include "areas/pieces.h"
#include "image/canvas.h"

// What finding the areas works with besides the canvas: the growth's scratch
// line, the fill's stack and the pieces' table.  Its owner's, lent to one
// canvas at a time and kept for the next; what it holds between canvases
// means nothing.
struct area_scratch {
    // On a cache line of its own: the growth's vector loops read and write it
    // whole, and loads across two lines cost twice.
    alignas(64) growth_line line;
    fill_stack fill;
    piece_table pieces;
};

// Gives the number of areas, 0 to 255, and the canvas rows that hold grown
// matter, where any does.  The count stops at 255: matter the scan meets
// after that keeps the value 255.  A canvas without pixels is left alone and
// gives 0.  Only the rows that growth can reach (growth_band) are grown and
// labelled; every other row is set to 0 at once, as masking would set it.
//
// Where it is likely to pay, the pieces of matter are found first, in the
// scratch's table (labelling.h), which is kept for its next canvas, with
// space for every segment the matter's rows could hold, 20 bytes for every
// two columns (10.7 MB on the tool's canvas, of which only what the segments
// fill is touched).
found_areas find_areas(const canvas_record& target, std::uint8_t background, area_scratch& scratch);

// The same, for a canvas whose drawn matter lies in the columns of
// `matter_columns` alone: only they and those growth reaches are masked and
// grown (mask_and_grow).  The areas are the same.
found_areas find_areas(const canvas_record& target, column_band matter_columns, std::uint8_t background,
                       area_scratch& scratch);
