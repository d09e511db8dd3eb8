// A picture through the library's conversion into a drawing, checked for what
// must hold whatever its pixels, size and options are.  The bytes are split
// by a fixed rule:
//   byte 0        the mode, its low 3 bits (4 to 7 are none of the modes),
//                 and bit 3: keep the size
//   bytes 1-2     the width, 1 + (16 bits little-endian % 2600)
//   bytes 3-4     the height, the same; where width x height passes 2^20
//                 pixels the height is cut down to fit under it
//   byte 5        bytes added to each row's 4 * width (255: one byte fewer)
//   the rest      the pixels' bytes, repeated as often as the rows need
//                 (all 255 where there are none)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Gives an empty text when everything held, else what did not.
std::string check_picture(const std::uint8_t* data, std::size_t size);
