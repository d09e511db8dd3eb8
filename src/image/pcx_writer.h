// Writes the template's picture data: the picture's rectangle of a canvas,
// from CANVAS_ORIGIN on, run-length encoded row by row (a lone pixel as itself,
// a run of 2 to PCX_MAX_RUN equal pixels as PCX_RUN_BASE + n and the value;
// runs never cross rows).  The encoding goes into one buffer and out in one
// write_all, or in as few as that buffer allows when the codes outgrow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/canvas.h"
#include "image/write_all.h"

// Encodes `rows` rows of `width` pixels of `source`, each stored as
// `stored_row_length` pixels (padded with background 0 beyond width; at least
// width, of any length), and writes them.  The encoding buffer is `room`, the
// caller's bytes, where it holds at least PCX_ENCODING_ROOM; else one canvas
// of bytes from malloc, enough for any rows of area numbers (they take at most
// one byte a pixel) that are not padded.  Gives the number of bytes written,
// or a negative value with errno set: -1 when the rows do not lie on the
// canvas (EINVAL), -1 after printing "Out of memory!" when the encoding
// buffer cannot be had (ENOMEM), else the negative result of the write that
// failed (write_all's).
constexpr std::size_t PCX_ENCODING_ROOM = std::size_t{64} << 10;
int pcx_encode_rows(int descriptor, const canvas_record& source, std::int32_t width, std::int32_t rows,
                    std::int32_t stored_row_length, std::span<std::uint8_t> room);

// The most bytes that such rows can take: a code takes at most two bytes and
// stands for at least one pixel, and the padding beyond the width at least
// one code for every PCX_MAX_RUN bytes, so a row takes at most
// 2 * width + 2 * ceil((stored_row_length - width) / PCX_MAX_RUN) bytes.
// 0 when the rows do not lie on the canvas (as pcx_encode_rows refuses them).
std::size_t pcx_encoded_rows_bound(const canvas_record& source, std::int32_t width, std::int32_t rows,
                                   std::int32_t stored_row_length);

// Encodes the same rows into `buffer`, which has room for
// pcx_encoded_rows_bound bytes and PCX_ENCODING_SLACK more, and gives the
// number of bytes it holds, or -1 when the rows do not lie on the canvas.
constexpr std::size_t PCX_ENCODING_SLACK = 2;
long pcx_encode_rows_into(std::uint8_t* buffer, const canvas_record& source, std::int32_t width, std::int32_t rows,
                          std::int32_t stored_row_length);
