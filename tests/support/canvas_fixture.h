// Points the canvas record at pixels owned by a test, and puts the record back
// as it was afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "image/canvas.h"

class test_canvas {
public:
    test_canvas(int width, int height, std::uint8_t fill)
        : saved_(canvas), pixels_(static_cast<std::size_t>(width * height), fill)
    {
        canvas = canvas_record{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), pixels_.data()};
    }
    ~test_canvas() { canvas = saved_; }
    test_canvas(const test_canvas&) = delete;
    test_canvas& operator=(const test_canvas&) = delete;

    std::uint8_t& at(int x, int y) { return pixels_[static_cast<std::size_t>((y * canvas.width) + x)]; }
    std::vector<std::uint8_t>& pixels() { return pixels_; }

private:
    canvas_record saved_;
    std::vector<std::uint8_t> pixels_;
};
