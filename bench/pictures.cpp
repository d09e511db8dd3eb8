#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

namespace {

// A line of `thickness` pixels from (x0, y0) to (x1, y1).
void line(picture& p, double x0, double y0, double x1, double y1, int thickness, std::uint8_t value)
{
    const int steps = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const int x = static_cast<int>(std::lround(x0 + ((x1 - x0) * t)));
        const int y = static_cast<int>(std::lround(y0 + ((y1 - y0) * t)));
        for (int dy = 0; dy < thickness; ++dy) {
            for (int dx = 0; dx < thickness; ++dx) {
                put(p, x + dx, y + dy, value);
            }
        }
    }
}

// The same numbers on every run, whatever the standard library: a plain
// linear congruential generator.
struct numbers {
    std::uint64_t state;
    int below(int most)
    {
        state = (state * 6364136223846793005ULL) + 1442695040888963407ULL;
        return static_cast<int>((state >> 33U) % static_cast<std::uint64_t>(most));
    }
};

}  // namespace

// Thin outlines that cross and touch: a winding line one pixel wide (a
// Hilbert curve, six pixels between its turns) crossed by long strokes in
// every direction.  Grown, it is one piece whose fill nests deeper than a
// fill's budget, which cuts it into several areas.
picture crossing_outlines()
{
    picture p = blank_picture(WIDTH, HEIGHT, 0);
    constexpr int SIDE = 128;
    constexpr int STEP = 6;
    auto [px, py] = hilbert_point(SIDE, 0);
    for (int d = 1; d < SIDE * SIDE; ++d) {
        const auto [x, y] = hilbert_point(SIDE, d);
        line(p, 20 + (px * STEP), 20 + (py * STEP), 20 + (x * STEP), 20 + (y * STEP), 1, 1);
        px = x;
        py = y;
    }
    numbers random{11};
    for (int stroke = 0; stroke < 400; ++stroke) {
        line(p, random.below(WIDTH), random.below(HEIGHT), random.below(WIDTH), random.below(HEIGHT), 1, 1);
    }
    return p;
}

// A colouring page: thick outlines of circles and boxes in one colour, with
// a grey edge (two more indices) as anti-aliasing gives them, apart enough to
// make about forty areas.
picture colouring_page()
{
    picture p = blank_picture(WIDTH, HEIGHT, 0);
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 8; ++column) {
            const double cx = 80 + (column * 160);
            const double cy = 80 + (row * 160);
            const double r = 40 + ((row * 8 + column) % 5) * 6;
            for (int y = static_cast<int>(cy - r - 4); y <= static_cast<int>(cy + r + 4); ++y) {
                for (int x = static_cast<int>(cx - r - 4); x <= static_cast<int>(cx + r + 4); ++x) {
                    const double d = (row + column) % 2 == 0 ? std::hypot(x - cx, y - cy)
                                                             : std::max(std::abs(x - cx), std::abs(y - cy));
                    const double off = std::abs(d - r);
                    if (off < 2.5) {
                        put(p, x, y, 1);
                    } else if (off < 3.2) {
                        put(p, x, y, 2);
                    } else if (off < 3.8) {
                        put(p, x, y, 3);
                    }
                }
            }
        }
    }
    return p;
}

// Two square spirals of a line one pixel wide, wound tight: the fills nest
// as deep as their budget lets them.
picture spirals()
{
    picture p = blank_picture(WIDTH, HEIGHT, 0);
    for (const int left : {20, 660}) {
        int x0 = left;
        int y0 = 20;
        int x1 = left + 600;
        int y1 = 780;
        while (x1 - x0 > 12 && y1 - y0 > 12) {
            line(p, x0, y0, x1, y0, 1, 1);
            line(p, x1, y0, x1, y1, 1, 1);
            line(p, x1, y1, x0 + 6, y1, 1, 1);
            line(p, x0 + 6, y1, x0 + 6, y0 + 6, 1, 1);
            x0 += 6;
            y0 += 6;
            x1 -= 6;
            y1 -= 6;
        }
    }
    return p;
}

// Scattered small strokes, as lines of text: short marks in rows, each row's
// marks close enough to grow into one piece, twenty rows of them.
picture text_strokes()
{
    picture p = blank_picture(WIDTH, HEIGHT, 0);
    numbers random{5};
    for (int row = 0; row < 20; ++row) {
        const int base = 30 + (row * 38);
        for (int x = 40; x < WIDTH - 60; x += 2 + random.below(3)) {
            const int height = 6 + random.below(12);
            line(p, x, base, x + random.below(3), base - height, 1, static_cast<std::uint8_t>(1 + random.below(3)));
        }
    }
    return p;
}

// Speckle noise: single pixels all over, far more than 64 pieces once
// grown (refused).
picture speckles()
{
    picture p = blank_picture(WIDTH, HEIGHT, 0);
    numbers random{3};
    for (int i = 0; i < 4000; ++i) {
        put(p, random.below(WIDTH), random.below(HEIGHT), static_cast<std::uint8_t>(1 + random.below(4)));
    }
    return p;
}

// A small drawing, 200 x 150: a house of outlines.
picture small_drawing()
{
    picture p = blank_picture(200, 150, 0);
    line(p, 40, 70, 160, 70, 2, 1);
    line(p, 40, 70, 40, 140, 2, 1);
    line(p, 160, 70, 160, 140, 2, 1);
    line(p, 40, 140, 160, 140, 2, 1);
    line(p, 40, 70, 100, 20, 2, 1);
    line(p, 100, 20, 160, 70, 2, 1);
    line(p, 90, 140, 90, 100, 2, 1);
    line(p, 110, 140, 110, 100, 2, 1);
    line(p, 90, 100, 110, 100, 2, 1);
    return p;
}

// The largest picture with almost nothing on it: three dots.
picture nearly_empty()
{
    picture p = blank_picture(WIDTH, HEIGHT, 0);
    put(p, 100, 100, 1);
    put(p, 645, 405, 1);
    put(p, 1200, 700, 1);
    return p;
}
