// The one 8-bit pixel surface of the process.  The picture is decoded onto it
// with its top-left pixel at CANVAS_ORIGIN, area detection rewrites it in place
// into area numbers, and the template rows are encoded from it.  The pixel at
// column x, row y is pixels[y * width + x]; there is no other stride.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t CANVAS_WIDTH = 1300;
constexpr std::uint16_t CANVAS_HEIGHT = 820;
constexpr std::uint8_t CANVAS_EMPTY = 255;
constexpr int CANVAS_ORIGIN = 10;  // both the column and the row

struct canvas_record {
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t* pixels;
};

// Every stage reaches the canvas through this record.  Tests may point it at
// pixels of their own, of any size.
extern canvas_record canvas;

// The first pixel of canvas row `row`.
inline std::uint8_t* canvas_row(int row)
{
    return canvas.pixels + (static_cast<std::size_t>(row) * canvas.width);
}

// Sets the canvas to CANVAS_WIDTH x CANVAS_HEIGHT, takes its pixels from the
// heap and fills them with CANVAS_EMPTY.  Gives false when the memory cannot be
// had.  The pixels are kept until the process ends.
bool canvas_create();
