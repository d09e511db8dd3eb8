// Reads a whole PCX file held in memory onto the canvas.  Only pictures of one
// plane with 8 bits per pixel, run-length encoded, version 5 or later, are
// accepted.  The picture is placed at the given origin whatever its window's
// Xmin and Ymin say, every decoded palette index is counted, and a frame three
// pixels wide is painted along the picture's edges in its most frequent index.
#pragma once

#include <array>
#include <cstdint>

#include "image/canvas.h"

using histogram = std::array<std::uint32_t, 256>;

constexpr int PCX_REFUSED = -1;    // not a picture of the accepted kind
constexpr int PCX_TOO_LARGE = -2;  // does not fit on the canvas at the origin

// Gives 0 when the picture was decoded, PCX_REFUSED or PCX_TOO_LARGE otherwise;
// a refused picture leaves the canvas and the counters untouched.  `target`
// is the canvas decoded onto: its width and height bound the picture and
// every write, and its pixels are all CANVAS_EMPTY where the picture goes, as
// on a new canvas: positions that the data do not reach are CANVAS_EMPTY
// afterwards too.
int pcx_decode(std::uint32_t length, const std::uint8_t* data, int origin_column, int origin_row,
               const canvas_record& target, histogram& counters);

// Index of the largest of count counters, the lowest on a tie; -1 when every
// counter is 0.
int most_frequent_index(const std::uint32_t* counters, int count);
