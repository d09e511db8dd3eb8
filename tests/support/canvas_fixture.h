// A canvas of a test's own: pixels it owns, and the record that tells a stage
// of them; and the scratch the stages of area detection are lent.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <span>
#include <vector>

#include "areas/area_detection.h"
#include "image/canvas.h"

// How a test's failure shows a band of rows.
inline void PrintTo(const row_band& rows, std::ostream* out)
{
    *out << "rows " << rows.first << "-" << rows.last;
}

// The tests' scratch for the stages of area detection, on the heap (the
// fill's stack alone is 64 KB), kept for the next call: one at a time, as a
// workspace is lent.
inline area_scratch& test_scratch()
{
    static const std::unique_ptr<area_scratch> scratch = std::make_unique<area_scratch>();
    return *scratch;
}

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

    // Every byte one of `values`, each drawn at random.  (Drawing changes the
    // generator, which cppcheck does not see.)
    // cppcheck-suppress constParameter
    void scatter(std::mt19937& random, std::span<const std::uint8_t> values)
    {
        for (std::uint8_t& byte : pixels_) {
            byte = values[random() % values.size()];
        }
    }

private:
    std::uint16_t width_;
    std::uint16_t height_;
    std::vector<std::uint8_t> pixels_;
};
