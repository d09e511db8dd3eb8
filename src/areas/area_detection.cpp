#include "areas/area_detection.h"

#include <cstring>

#include "areas/fill.h"
#include "image/canvas.h"

std::uint8_t line_buffer[LINE_BUFFER_SIZE];

namespace {

constexpr std::uint8_t MATTER = 255;
// The border rules read two bytes to either side of the outermost ones.
constexpr std::size_t SHORTEST_GROWN_LINE = 4;

}  // namespace

void make_mask(std::uint8_t background)
{
    std::uint8_t* const pixels = canvas.pixels;
    const std::size_t size = std::size_t{canvas.width} * canvas.height;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t value = pixels[i];
        pixels[i] = (value == background || value == MATTER) ? 0 : MATTER;
    }
}

namespace {

// Grows the matter of one line, held as a copy in line_buffer, by two bytes to
// either side into the line itself (stride apart).  Mask bytes are 0 or 255,
// so "any neighbour is nonzero" is their bitwise or.  The outermost byte at
// either end does not grow into its neighbour, only into the byte after it.
void grow_line(std::uint8_t* line, std::size_t stride, std::size_t length)
{
    const std::uint8_t* const c = line_buffer;
    line[0] |= c[1] | c[2];
    line[stride] |= c[2] | c[3];
    for (std::size_t i = 2; i + 2 < length; ++i) {
        line[i * stride] |= c[i - 1] | c[i - 2] | c[i + 1] | c[i + 2];
    }
    line[(length - 1) * stride] |= c[length - 2] | c[length - 3];
    line[(length - 2) * stride] |= c[length - 3] | c[length - 4];
}

void grow_rows()
{
    const std::size_t width = canvas.width;
    for (std::size_t y = 0; y < canvas.height; ++y) {
        std::uint8_t* const row = canvas.pixels + (y * width);
        std::memcpy(line_buffer, row, width);
        grow_line(row, 1, width);
    }
}

void grow_columns()
{
    const std::size_t width = canvas.width;
    const std::size_t height = canvas.height;
    for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t* const column = canvas.pixels + x;
        for (std::size_t y = 0; y < height; ++y) {
            line_buffer[y] = column[y * width];
        }
        grow_line(column, width, height);
    }
}

}  // namespace

void grow_matter()
{
    const std::size_t width = canvas.width;
    const std::size_t height = canvas.height;
    if (width > LINE_BUFFER_SIZE || height > LINE_BUFFER_SIZE || width < SHORTEST_GROWN_LINE ||
        height < SHORTEST_GROWN_LINE) {
        return;
    }
    grow_rows();
    grow_columns();
}

unsigned label_areas(std::int32_t& first_row, std::int32_t& last_row)
{
    std::uint8_t count = 0;
    first_row = FIRST_ROW_NONE;
    last_row = LAST_ROW_NONE;
    const std::int32_t width = canvas.width;
    const std::int32_t height = canvas.height;
    for (std::int32_t x = 0; x < width; ++x) {
        std::int32_t y = 0;
        while (y < height) {
            const std::uint8_t value = canvas.pixels[(y * width) + x];
            if (value != 0) {
                if (y < first_row) {
                    first_row = y;
                }
                if (y > last_row) {
                    last_row = y;
                }
            }
            if (value > count) {
                ++count;
                fill_area(FILL_RIGHT, x, y, count, FILL_BUDGET);
                // Nothing above y in this column can start an area: it held
                // nothing above the old count, and a fill only lowers bytes.
                // Reading on from y gives what a rescan from row 0 would.
                continue;
            }
            ++y;
        }
    }
    return count;
}

unsigned find_areas(std::uint8_t background, std::int32_t& first_row, std::int32_t& last_row)
{
    if (canvas.pixels == nullptr) {
        return 0;
    }
    make_mask(background);
    grow_matter();
    return label_areas(first_row, last_row);
}
