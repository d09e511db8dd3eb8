// A canvas of a test's own: pixels it owns, and the record that tells a stage
// of them.  The thread's own canvas is left alone.
#pragma once

#include <cstdint>
#include <vector>

#include "image/canvas.h"

class test_canvas {
public:
    test_canvas(int width, int height, std::uint8_t fill)
        : width_(static_cast<std::uint16_t>(width)), height_(static_cast<std::uint16_t>(height)),
          pixels_(static_cast<std::size_t>(width * height), fill)
    {
    }
    test_canvas(const test_canvas&) = delete;
    test_canvas& operator=(const test_canvas&) = delete;

    // Of the pixels as they stand, should a test have put others in their
    // place.
    canvas_record record() { return canvas_record{width_, height_, pixels_.data()}; }
    std::uint8_t& at(int x, int y) { return pixels_[static_cast<std::size_t>((y * width_) + x)]; }
    std::vector<std::uint8_t>& pixels() { return pixels_; }

private:
    std::uint16_t width_;
    std::uint16_t height_;
    std::vector<std::uint8_t> pixels_;
};
