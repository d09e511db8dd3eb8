// Reads a whole PCX file held in memory onto the canvas.  Only pictures of one
// plane with 8 bits per pixel, run-length encoded, version 5 or later, are
// accepted.  The picture is placed at the given origin whatever its window's
// Xmin and Ymin say, every decoded palette index is counted, and a frame three
// pixels wide is painted along the picture's edges in its most frequent index.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "image/canvas.h"
#include "image/pcx_format.h"

using histogram = std::array<std::uint32_t, 256>;

// How a decoding ended.  (The values are those the tests' plain reading
// gives.)
enum class decode_result : int {
    decoded = 0,
    refused = -1,    // not a picture of the accepted kind
    too_large = -2,  // does not fit on the canvas at the origin
};

// How many bytes past the end of a picture row decoding can write: a run
// that begins at the last pixel of a row stored no longer than the picture is
// wide sets all its PCX_MAX_RUN bytes.  (What a longer row stores past the
// picture is padding, never written.)  Past the canvas's last column, they
// are the next canvas row's first ones.
constexpr int PCX_ROW_SPILL = PCX_MAX_RUN - 1;

// Gives decoded, or why the picture was not: a picture refused or too large
// leaves the canvas and the counters untouched.  `target`
// is the canvas decoded onto: its width and height bound the picture and
// every write, and its pixels are all CANVAS_EMPTY where the picture goes, as
// on a new canvas: positions that the data do not reach are CANVAS_EMPTY
// afterwards too.
decode_result pcx_decode(std::uint32_t length, const std::uint8_t* data, int origin_column, int origin_row,
                         const canvas_record& target, histogram& counters);

// The index counted most often, the lowest on a tie; nothing when every
// counter is 0 (no pixel was decoded).
std::optional<std::uint8_t> most_frequent_index(const histogram& counters);
