// Area detection written plainly, for the tests to hold the tool's stages to:
// the growth of matter, connected pieces found by breadth-first search and
// numbered in column order, and the bounded directional fill.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

enum class fill_direction : std::uint8_t;

// The two growth passes: each row, then each column, copied and grown by
// itself (every byte within two of a non-zero byte becomes 255, the border
// bytes by the same rule on what exists), on a width x height mask.
void plain_growth(std::vector<std::uint8_t>& pixels, int width, int height);

// The bytes 4-connected to (x, y) through bytes that `passes` takes, (x, y)
// included, found by breadth-first search.
std::vector<bool> plain_reach(const std::vector<std::uint8_t>& pixels, int width, int height, int x, int y,
                              const std::function<bool(std::uint8_t)>& passes);

// Numbers the 4-connected pieces of non-zero mask bytes 1, 2, ... in the order
// of their first byte in column order (columns left to right, each top first),
// and gives how many there are.
int plain_labels(const std::vector<std::uint8_t>& mask, int width, int height, std::vector<std::uint8_t>& labels);

// The bounded directional fill, every cross run called and tested on entry:
// same bytes set as the tool's, for any canvas, start, direction and budget.
// It counts its entries and its working runs.
struct reference_fill {
    int width;
    int height;
    std::vector<std::uint8_t>& pixels;
    int label;
    int budget;
    long entries = 0;
    long working_runs = 0;

    // The fill's own way of telling directions (areas/fill.h), 1 to 4 here.
    void run(fill_direction way, int column, int row) { run(static_cast<int>(way), column, row); }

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

// The labelling scan of a grown mask (0 or 255), written plainly: down each
// column, left to right, every byte above the count starts the next area,
// filled rightwards by reference_fill with `budget`; the count stops at 255.
// Gives the count, and the first and last rows holding matter (first_row
// PLAIN_FIRST_ROW_NONE, last_row PLAIN_LAST_ROW_NONE when none does: the rows
// the tool's summary has always given then, on the canvas).
constexpr int PLAIN_FIRST_ROW_NONE = 9999;
constexpr int PLAIN_LAST_ROW_NONE = 0;
unsigned plain_area_scan(std::vector<std::uint8_t>& pixels, int width, int height, int budget, int& first_row,
                         int& last_row);
