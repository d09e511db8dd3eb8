// The bounded directional fill written plainly, every cross run called and
// tested on entry, to hold the tool's fill to: same bytes set, for any
// canvas, start, direction and budget.  It counts its entries and its working
// runs.
#pragma once

#include <cstdint>
#include <vector>

struct reference_fill {
    int width;
    int height;
    std::vector<std::uint8_t>& pixels;
    int label;
    int budget;
    long entries = 0;
    long working_runs = 0;

    void run(int direction, int column, int row)
    {
        ++entries;
        if (column >= width || row >= height || column < 0 || row < 0 || budget <= 0 || at(column, row) <= label) {
            return;
        }
        --budget;
        ++working_runs;
        const int dx = direction == 2 ? 1 : direction == 4 ? -1 : 0;
        const int dy = direction == 3 ? 1 : direction == 1 ? -1 : 0;
        at(column, row) = static_cast<std::uint8_t>(label);
        int x = column;
        int y = row;
        while (x + dx >= 0 && x + dx < width && y + dy >= 0 && y + dy < height && at(x + dx, y + dy) > label) {
            x += dx;
            y += dy;
            at(x, y) = static_cast<std::uint8_t>(label);
        }
        // right: down, up; left: up, down; down: right, left; up: left, right
        const int first = direction == 2 ? 3 : direction == 4 ? 1 : direction == 3 ? 2 : 4;
        const int second = first == 3 ? 1 : first == 1 ? 3 : first == 2 ? 4 : 2;
        const auto offset = [](int d, int& ox, int& oy) {
            ox = d == 2 ? 1 : d == 4 ? -1 : 0;
            oy = d == 3 ? 1 : d == 1 ? -1 : 0;
        };
        while (true) {
            int ox = 0;
            int oy = 0;
            offset(first, ox, oy);
            run(first, x + ox, y + oy);
            offset(second, ox, oy);
            run(second, x + ox, y + oy);
            if (x == column && y == row) {
                break;
            }
            x -= dx;
            y -= dy;
        }
        ++budget;
    }

    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>((y * width) + x)]; }
};
