#include "pictures.h"

#include <cmath>

namespace {

constexpr int WIDTH = 1290;
constexpr int HEIGHT = 810;

void put(picture& p, int x, int y, std::uint8_t value)
{
    if (x >= 0 && y >= 0 && x < p.width && y < p.height) {
        p.pixels[static_cast<std::size_t>((y * p.width) + x)] = value;
    }
}

}  // namespace

// A grid of 10 x 6 cells, each holding a closed outline (a circle or a
// rectangle) filled with hatching that touches it: one area per cell.
picture dense_drawing()
{
    picture p = blank_picture(WIDTH, HEIGHT, 0);
    constexpr int CELL_W = WIDTH / 10;
    constexpr int CELL_H = HEIGHT / 6;
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 10; ++column) {
            const int left = (column * CELL_W) + 12;
            const int top = (row * CELL_H) + 12;
            const int w = CELL_W - 24;
            const int h = CELL_H - 24;
            const auto colour = static_cast<std::uint8_t>(1 + ((row * 10) + column) % 9);
            const bool round = (row + column) % 2 == 0;
            const double cx = left + (w / 2.0);
            const double cy = top + (h / 2.0);
            const double r = std::min(w, h) / 2.0;
            for (int y = top; y < top + h; ++y) {
                for (int x = left; x < left + w; ++x) {
                    const double d = std::hypot(x - cx, y - cy);
                    const bool inside = round ? d <= r : true;
                    const bool edge = round ? std::abs(d - r) < 0.7
                                            : (x == left || y == top || x == left + w - 1 || y == top + h - 1);
                    const bool hatch = inside && ((x + y) % 9 == 0 || (x - y + 900) % 13 == 0);
                    if (edge || hatch) {
                        put(p, x, y, colour);
                    }
                }
            }
        }
    }
    return p;
}

// Matter in ten indices, all but a border of 32 pixels of background, so that
// the background is still the most frequent index.
picture solid_area()
{
    picture p = blank_picture(WIDTH, HEIGHT, 0);
    for (int y = 32; y < HEIGHT - 32; ++y) {
        for (int x = 32; x < WIDTH - 32; ++x) {
            put(p, x, y, static_cast<std::uint8_t>(1 + ((x / 7) + (y / 5)) % 10));
        }
    }
    return p;
}

// An 8 x 8 grid of filled boxes, well apart: 64 areas of long runs.
picture box_grid()
{
    picture p = blank_picture(WIDTH, HEIGHT, 0);
    constexpr int CELL_W = WIDTH / 8;
    constexpr int CELL_H = HEIGHT / 8;
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            const auto colour = static_cast<std::uint8_t>(1 + ((row + column) % 8));
            for (int y = (row * CELL_H) + 10; y < ((row + 1) * CELL_H) - 10; ++y) {
                for (int x = (column * CELL_W) + 10; x < ((column + 1) * CELL_W) - 10; ++x) {
                    put(p, x, y, colour);
                }
            }
        }
    }
    return p;
}
