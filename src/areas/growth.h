// Growth of the drawn matter, in place on the canvas it is told.  Every byte
// that is neither the background index nor 255 is drawn matter (the
// foreground of a binary mask, where it becomes 255 and all else 0); matter
// grows by two pixels in every direction: a dilation by a 5 x 5 square, as
// two separable passes, with their own rules at the canvas border.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "areas/bands.h"
#include "image/canvas.h"

// The growth passes' scratch line, one canvas row or column at a time: a
// canvas wider or taller than it is masked but not grown.
constexpr std::size_t LINE_BUFFER_SIZE = 2048;
using growth_line = std::array<std::uint8_t, LINE_BUFFER_SIZE>;

// Whether `target` is grown: neither dimension above LINE_BUFFER_SIZE, nor
// below the four bytes the border rules read.
bool growable(const canvas_record& target);

// The rows of `target` that growth can reach: from two rows above the first
// that holds drawn matter to two below the last, at least four of them,
// within the canvas; nothing where no row holds drawn matter.  Growing only
// them, between rows of 0, grows them as on the whole canvas.  Only the
// columns of `matter` are read: no other holds drawn matter.
std::optional<row_band> growth_band(const canvas_record& target, column_band matter, std::uint8_t background);

// The columns that growth reaches from drawn matter in the columns of
// `matter`, by the same rule.
column_band growth_columns(const canvas_record& target, column_band matter);

// Masks each row as it grows it: the canvas as make_mask and then
// grow_matter would leave it, in one pass less.  A canvas that is not
// growable is only masked.
void mask_and_grow(const canvas_record& target, std::uint8_t background, growth_line& line);

// The same, for a canvas whose drawn matter lies in the columns of `matter`
// alone (columns of the canvas): only they and the columns growth reaches
// from them (growth_columns) are masked and grown, and the rest of every row
// is set to 0, as masking would set it, where that leaves out enough
// columns to pay.  The canvas is left as the whole is.  A small drawing on
// the wide canvas is grown in a fraction of the time.
void mask_and_grow(const canvas_record& target, column_band matter, std::uint8_t background, growth_line& line);

// For tests and benchmarks, the two steps of mask_and_grow one by one.
void make_mask(const canvas_record& target, std::uint8_t background);  // background and 255 become 0, the rest 255
void grow_matter(const canvas_record& target, growth_line& line);      // both growth passes, on a mask
