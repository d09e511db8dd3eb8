// Ink told from paper, for scans and photos of drawings.  One threshold for
// the whole picture fails where the light is uneven (a photo's darker
// corner is as dark as its ink elsewhere), so a pixel is ink where it is
// clearly darker than the mean of the window around it (adaptive
// thresholding, after Bradley and Roth), or nearly black; then specks of ink
// too small to be drawn (a scan's dust, a photo's grain) are taken away.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/heap_array.h"
#include "picture/picture.h"

// Ink is at least this much darker than its window's mean, in percent.
constexpr unsigned INK_DARKER_PERCENT = 15;
// Darker than this (in luma) is ink whatever its window.
constexpr unsigned ALWAYS_INK = 40;

// The side of the window, 2 * radius + 1, with the radius a sixteenth of
// the picture's longer side, and at least 4: wide enough that a window on a
// line holds mostly paper.
std::uint32_t ink_window_radius(picture_size size);

// The least 8-connected piece of ink that is kept: 3 pixels, and one more
// for every 200,000 of the picture, so that a picture scaled to fit keeps
// dots as small as 2 x 3 pixels.
std::size_t least_ink_piece(picture_size size);

// 1 for every pixel of ink, 0 for paper; false when the memory cannot be had.
bool find_ink(const rgb_image& image, heap_array<std::uint8_t>& ink);

// Whether the image looks like ink on paper: its ink between 0.05 % and
// 40 % of it, and few of its pixels strongly coloured once the paper's own
// tint (the light's) is taken out: at most a quarter as many as are ink.
bool looks_like_ink_on_paper(const rgb_image& image, const heap_array<std::uint8_t>& ink);
