// Writes the template's picture data: the picture's rectangle of the canvas,
// from CANVAS_ORIGIN on, run-length encoded row by row (a lone pixel as itself,
// a run of 2 to PCX_MAX_RUN equal pixels as PCX_RUN_BASE + n and the value;
// runs never cross rows).  The encoding goes into one canvas-sized buffer and
// out in one write_all, or in as few as that buffer allows when long padding
// outgrows it.
#pragma once

#include <cstdint>

// Writes all of `bytes`, repeating write() as the system takes less.  Gives
// length, or the negative result of the first write that fails; a write that
// takes nothing while bytes remain gives -1.
int write_all(int descriptor, const std::uint8_t* bytes, std::uint32_t length);

// Encodes `rows` rows of `width` canvas pixels, each stored as
// `stored_row_length` pixels (padded with background 0 beyond width; at least
// width, of any length), and writes them.  Gives the number of bytes written,
// or a negative value: -1 when the rows do not lie on the canvas, -1 after
// printing "Out of memory!" when the encoding buffer cannot be had, else the
// negative result of the write that failed.
int pcx_encode_rows(int descriptor, std::int32_t width, std::int32_t rows, std::int32_t stored_row_length);
