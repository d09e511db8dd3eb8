// Pictures as the conversion sees them: the caller's RGBA pixels, read in
// place, and the RGB image they are turned into, laid on white.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/heap_array.h"

// 0xRRGGBB.
using rgb = std::uint32_t;

constexpr rgb WHITE = 0xFFFFFF;
constexpr rgb BLACK = 0x000000;

constexpr unsigned red_of(rgb colour)
{
    return (colour >> 16) & 0xFFU;
}
constexpr unsigned green_of(rgb colour)
{
    return (colour >> 8) & 0xFFU;
}
constexpr unsigned blue_of(rgb colour)
{
    return colour & 0xFFU;
}
constexpr rgb make_rgb(unsigned red, unsigned green, unsigned blue)
{
    return (red << 16) | (green << 8) | blue;
}

// Brightness as the eye weighs the channels (BT.601), 0 to 255.
constexpr unsigned luma_of(rgb colour)
{
    return ((77 * red_of(colour)) + (150 * green_of(colour)) + (29 * blue_of(colour)) + 128) >> 8;
}

// The caller's pixels: 4 bytes each (red, green, blue, alpha, 8 bits a
// channel), rows `row_stride` bytes apart.  A view checked by
// picture_view_valid holds every byte it names.
struct rgba_view {
    const std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t row_stride;
};

// The first pixel of row `y`.
inline const std::uint8_t* row_of(const rgba_view& view, std::uint32_t y)
{
    return view.pixels + (static_cast<std::size_t>(y) * view.row_stride);
}

// Whether the view names pixels at all: not NULL, neither side 0, rows at
// least 4 * width bytes apart, and its last byte within the address space.
bool picture_view_valid(const rgba_view& view);

// An RGBA pixel laid on white paper: transparency becomes white, and a pixel
// partly transparent a mix of its colour and white.
inline rgb on_white(const std::uint8_t* pixel)
{
    const unsigned alpha = pixel[3];
    if (alpha == 255) {
        return make_rgb(pixel[0], pixel[1], pixel[2]);
    }
    const unsigned paper = 255 * (255 - alpha);
    return make_rgb(((pixel[0] * alpha) + paper + 127) / 255, ((pixel[1] * alpha) + paper + 127) / 255,
                    ((pixel[2] * alpha) + paper + 127) / 255);
}

struct picture_size {
    std::uint32_t width;
    std::uint32_t height;
};

// An RGB image, row after row with no padding.
struct rgb_image {
    picture_size size{};
    heap_array<rgb> pixels;

    [[nodiscard]] std::size_t count() const { return pixels.size(); }
};
