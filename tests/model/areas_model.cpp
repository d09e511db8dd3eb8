/*
 * Morphological growth, 4-connected reach, component labelling and area numbering, worked out step
 * by step on byte vectors stored row by row, with the byte of (x, y) at y * width + x. Growth and
 * the area scan change the vector they are given, while reach and labelling leave their input
 * alone and build a separate result. These two share one breadth-first walk, whose callback
 * decides what is entered and holds the record of visits; the area scan hands each start to
 * reference_fill with a budget instead.
 */
#include "model/areas_model.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <iterator>

#include "areas/area_detection.h"
#include "areas/fill.h"

// Rows are grown first, then columns on what the rows became, so a lone byte well inside becomes a
// block of 5 by 5. Width and height must be at least 4, as the end rules index that far.
void plain_growth(std::vector<std::uint8_t>& pixels, int width, int height)
{
    // Tests read the copy and writes go through `at`, so a byte just set cannot spread further in
    // the same pass.
    const auto grow = [](std::vector<std::uint8_t> c, const std::function<std::uint8_t&(int)>& at) {
        const int n = static_cast<int>(c.size());
        const auto any = [&](std::initializer_list<int> indices) {
            for (const int i : indices) {
                if (c[static_cast<std::size_t>(i)] != 0) {
                    return true;
                }
            }
            return false;
        };
        // The ends have rules of their own: with only c[0] set, index 2 becomes 255 but index 1
        // stays 0, because it looks only at 2 and 3.
        if (any({1, 2})) at(0) = 255;
        if (any({2, 3})) at(1) = 255;
        for (int i = 2; i <= n - 3; ++i) {
            if (any({i - 1, i - 2, i + 1, i + 2})) at(i) = 255;
        }
        if (any({n - 2, n - 3})) at(n - 1) = 255;
        if (any({n - 3, n - 4})) at(n - 2) = 255;
    };
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> copy(pixels.begin() + (y * width), pixels.begin() + ((y + 1) * width));
        grow(copy, [&](int x) -> std::uint8_t& { return pixels[static_cast<std::size_t>((y * width) + x)]; });
    }
    for (int x = 0; x < width; ++x) {
        std::vector<std::uint8_t> copy;
        copy.reserve(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            copy.push_back(pixels[static_cast<std::size_t>((y * width) + x)]);
        }
        grow(copy, [&](int y) -> std::uint8_t& { return pixels[static_cast<std::size_t>((y * width) + x)]; });
    }
}

namespace {

// Visits the bytes 4-connected to (x, y), breadth first, through every byte
// that `enter` takes (it marks the byte as it takes it); (x, y) is offered
// first.
void breadth_first(int width, int height, int x, int y, const std::function<bool(std::size_t)>& enter)
{
    const auto index = [width](int column, int row) { return static_cast<std::size_t>((row * width) + column); };
    if (!enter(index(x, y))) {
        return;
    }
    std::deque<std::pair<int, int>> queue{{x, y}};
    while (!queue.empty()) {
        const auto [column, row] = queue.front();
        queue.pop_front();
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int nx = column + dx;
            const int ny = row + dy;
            // The bounds are tested before `enter`, which would otherwise index outside the vector
            // or wrap onto a neighbouring row.
            if (nx >= 0 && ny >= 0 && nx < width && ny < height && enter(index(nx, ny))) {
                queue.emplace_back(nx, ny);
            }
        }
    }
}

}  // namespace

std::vector<bool> plain_reach(const std::vector<std::uint8_t>& pixels, int width, int height, int x, int y,
                              const std::function<bool(std::uint8_t)>& passes)
{
    std::vector<bool> reached(pixels.size(), false);
    bool first = true;  // the start is taken whatever it holds
    breadth_first(width, height, x, y, [&](std::size_t i) {
        // Refusing a byte already reached is what ends the walk.
        if (reached[i] || (!first && !passes(pixels[i]))) {
            return false;
        }
        first = false;
        reached[i] = true;
        return true;
    });
    return reached;
}

int plain_labels(const std::vector<std::uint8_t>& mask, int width, int height, std::vector<std::uint8_t>& labels)
{
    labels.assign(mask.size(), 0);
    int count = 0;
    // Columns are the outer loop, so components are numbered by their leftmost column, then by
    // their topmost byte in it.
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const auto start = static_cast<std::size_t>((y * width) + x);
            if (mask[start] == 0 || labels[start] != 0) {
                continue;
            }
            ++count;
            breadth_first(width, height, x, y, [&](std::size_t i) {
                if (mask[i] == 0 || labels[i] != 0) {
                    return false;
                }
                labels[i] = static_cast<std::uint8_t>(count);
                return true;
            });
        }
    }
    return count;
}

unsigned plain_area_scan(std::vector<std::uint8_t>& pixels, int width, int height, int budget, int& first_row,
                         int& last_row)
{
    first_row = PLAIN_FIRST_ROW_NONE;
    last_row = PLAIN_LAST_ROW_NONE;
    // Matter lies only within these bounds, and the scan need not look
    // further: a fill never reaches a byte that is not matter.
    int left = width;
    int right = -1;
    const auto matter = [](std::uint8_t byte) { return byte != 0; };
    for (int y = 0; y < height; ++y) {
        const auto row = pixels.begin() + (std::ptrdiff_t{y} * width);
        const auto first = std::find_if(row, row + width, matter);
        if (first != row + width) {
            const auto last =
                std::find_if(std::make_reverse_iterator(row + width), std::make_reverse_iterator(row), matter);
            first_row = std::min(first_row, y);
            last_row = y;
            left = std::min(left, static_cast<int>(first - row));
            // base() points one past the byte found: with the last matter in column 6 it gives 7,
            // hence the 1 taken off.
            right = std::max(right, static_cast<int>(last.base() - row) - 1);
        }
    }
    int count = 0;
    for (int x = left; x <= right && count < 255; ++x) {
        for (int y = 0; y < height && count < 255; ++y) {
            // Numbers already given are at most `count`, so only a greater byte starts an area: at
            // count 2, a byte of 255 starts area 3, while one of 2 is passed over, even if it is
            // matter no fill has touched.
            if (pixels[static_cast<std::size_t>((y * width) + x)] > count) {
                ++count;
                reference_fill fill{width, height, pixels, count, budget};
                fill.run(fill_direction::right, x, y);
            }
        }
    }
    return static_cast<unsigned>(count);
}
