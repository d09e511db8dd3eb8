// The PCX file layout, as the reader, the run-length writer and the template
// output share it.  Only what this tool reads or writes is told.
//
//   header, 128 bytes; 16-bit fields little-endian
//     0   manufacturer   1  always 10
//     1   version        1  5 and later carry a 256-colour palette trailer
//     2   encoding       1  1 = run-length coded
//     3   bits per pixel 1  8 for one palette index a byte
//     4   xmin, ymin     2+2  the picture window: width = xmax - xmin + 1,
//     8   xmax, ymax     2+2  height = ymax - ymin + 1
//    65   planes         1  1 for palette indices
//    66   bytes per line 2  the length of a stored row (see below)
//     the rest (resolution, 16-colour palette, ...) is kept, never read
//
//   picture data, from byte 128: codes, row after row
//     b < 192            one pixel of index b
//     b >= 192, v        a run of (b & 63) pixels of index v; a count of 0
//                        is a run of none, and takes its value byte all the
//                        same; a lone index of 192 or more is written as a
//                        run of one (193, v)
//     A stored row is bytes-per-line long when that is more than the width
//     (the bytes from the width on are padding), else exactly the width; see
//     pcx_stored_row_length.
//
//   palette trailer, the last 769 bytes: marker 12, then 256 RGB triples,
//     entry i at 1 + 3i.  It is found by its place, at length - 769, not by
//     reading the data to their end, so a short picture leaves the reader
//     decoding the trailer as pixels until the rows are full or the file ends.
//
//   The least the tool takes is 896 bytes: the header and 256 RGB triples, the
//   room a 256-colour palette needs, though not its marker nor any data.  In
//   a file of just 896 bytes the trailer's place, length - 769, is the
//   header's last byte (127), taken for the marker, and the data are the
//   palette's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::uint32_t PCX_HEADER_SIZE = 128;
constexpr std::uint32_t PCX_PALETTE_SIZE = 769;
constexpr std::uint8_t PCX_PALETTE_MARKER = 12;
constexpr std::uint8_t PCX_RUN_BASE = 192;        // bytes from here on are counts
constexpr std::uint8_t PCX_MAX_RUN = 63;          // the low 6 bits of a count byte
constexpr std::uint32_t PCX_MIN_FILE_SIZE = 896;  // header and 256 RGB triples
constexpr std::size_t PCX_PALETTE_ENTRIES = 256;

// Header field offsets; 16-bit fields are little-endian.
constexpr std::size_t PCX_MANUFACTURER = 0;  // always 10
constexpr std::size_t PCX_VERSION = 1;
constexpr std::size_t PCX_ENCODING = 2;  // 1 = run-length encoding
constexpr std::size_t PCX_BITS_PER_PIXEL = 3;
constexpr std::size_t PCX_XMIN = 4;
constexpr std::size_t PCX_YMIN = 6;
constexpr std::size_t PCX_XMAX = 8;
constexpr std::size_t PCX_YMAX = 10;
constexpr std::size_t PCX_PLANES = 65;
constexpr std::size_t PCX_BYTES_PER_LINE = 66;

constexpr std::uint8_t PCX_MANUFACTURER_ID = 10;
constexpr std::uint8_t PCX_RLE_ENCODING = 1;
constexpr std::uint8_t PCX_ACCEPTED_BITS = 8;
constexpr std::uint8_t PCX_ACCEPTED_PLANES = 1;
constexpr std::uint8_t PCX_NEWEST_REFUSED_VERSION = 4;  // 5 and later pass

inline std::uint16_t pcx_field16(const std::uint8_t* header, std::size_t offset)
{
    return static_cast<std::uint16_t>(header[offset] | (header[offset + 1] << 8));
}

// Columns and rows of the picture window; 0 or less for an inverted window.
inline std::int32_t pcx_width(const std::uint8_t* header)
{
    return std::int32_t{pcx_field16(header, PCX_XMAX)} - pcx_field16(header, PCX_XMIN) + 1;
}

inline std::int32_t pcx_height(const std::uint8_t* header)
{
    return std::int32_t{pcx_field16(header, PCX_YMAX)} - pcx_field16(header, PCX_YMIN) + 1;
}

// Stored rows.  A PCX file stores every row of a plane as bytes-per-line
// bytes, and most writers make that more than the width: they pad odd widths
// to an even number of bytes, and some (Qt's, for one) pad to a multiple of 4.
// So when bytes-per-line is greater than the width, every stored row is
// bytes-per-line long, whatever its value up to 65535: the bytes from the
// width on are padding, neither drawn nor counted on reading, and 0 on
// writing, in runs that never cross a row's end.  Otherwise a row is exactly
// the picture's width, and a run that crosses its end spills over (the reader
// tells how).
inline std::int32_t pcx_stored_row_length(const std::uint8_t* header)
{
    const std::int32_t width = pcx_width(header);
    const std::int32_t per_line = pcx_field16(header, PCX_BYTES_PER_LINE);
    return per_line > width ? per_line : width;
}

using pcx_header = std::array<std::uint8_t, PCX_HEADER_SIZE>;
using pcx_palette_trailer = std::array<std::uint8_t, PCX_PALETTE_SIZE>;

// Where palette entry i (its red byte) stands in the trailer.
constexpr std::size_t pcx_palette_entry(std::size_t index)
{
    return 1 + (3 * index);
}
