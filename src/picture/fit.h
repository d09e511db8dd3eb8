// Laying a picture on white, and scaling it down to the size a template can
// have.  A plain average over each output pixel's box of the picture would
// turn a thin pen line into paper grey (a 2-pixel line scaled by 0.2 covers
// 40 % of its boxes); so a box that holds ink, a pixel much darker than the
// box at large, takes its darkest pixel, and every drawn line stays drawn,
// at least one pixel wide.
#pragma once

#include "picture/picture.h"

// The size a template is made at, at most: the canvas's picture window.
constexpr picture_size FIT_SIZE{1280, 800};

// The size that `size` is scaled to so as to fit FIT_SIZE, keeping its
// proportions (to the nearest pixel, at least 1); `size` itself where it
// fits already.
picture_size fitted_size(picture_size size);

// How a box of pixels that holds no ink becomes one pixel: by its most
// frequent colour, so that a picture of few colours keeps exactly those (flat
// line art, a cartoon's fills), or by the mean of its pixels, which takes the
// noise out of a photo or a scan.
enum class box_colour { most_frequent, mean };

// How much darker than the box's colour (in luma) its darkest pixel must be
// to be taken as ink.  A scan's paper and a photo's noise vary by less.
constexpr unsigned INK_CONTRAST = 48;

// The picture laid on white at `size`: each pixel as it is where `size` is
// the picture's own, else each box of the picture as `colour` says, or its
// darkest pixel where that is ink.  False when the image's memory cannot be
// had.
bool picture_on_white(const rgba_view& picture, picture_size size, box_colour colour, rgb_image& image);

// Whether the picture laid on white has at most 255 colours: read through
// once, stopping at the 256th.
bool has_few_colours(const rgba_view& picture);
