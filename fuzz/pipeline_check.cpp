#include "pipeline_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "areas/area_detection.h"
#include "image/canvas.h"
#include "image/pcx_reader.h"
#include "image/pcx_writer.h"
#include "tool/template_output.h"

namespace {

constexpr std::size_t GUARD = 4096;
constexpr std::uint8_t GUARD_BYTE = 0xa5;
constexpr std::size_t CANVAS_SIZE = std::size_t{CANVAS_WIDTH} * CANVAS_HEIGHT;

// The canvas pixels with a guard region on either side.
std::uint8_t* guarded_canvas()
{
    static std::vector<std::uint8_t> block(GUARD + CANVAS_SIZE + GUARD);
    std::fill(block.begin(), block.begin() + GUARD, GUARD_BYTE);
    std::fill(block.end() - GUARD, block.end(), GUARD_BYTE);
    std::fill(block.begin() + GUARD, block.end() - GUARD, CANVAS_EMPTY);
    canvas = canvas_record{CANVAS_WIDTH, CANVAS_HEIGHT, block.data() + GUARD};
    return block.data();
}

bool guards_intact(const std::uint8_t* block)
{
    const auto intact = [](const std::uint8_t* from) {
        return std::all_of(from, from + GUARD, [](std::uint8_t b) { return b == GUARD_BYTE; });
    };
    return intact(block) && intact(block + GUARD + CANVAS_SIZE);
}

// The template's rows, as pcx_encode_rows writes them, through a file that
// lives in memory only.
std::vector<std::uint8_t> encoded_rows(std::int32_t width, std::int32_t rows, std::int32_t stored, int& result)
{
    static const int descriptor = memfd_create("template-rows", 0);
    std::vector<std::uint8_t> data;
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0 || lseek(descriptor, 0, SEEK_SET) != 0) {
        result = -100;
        return data;
    }
    result = pcx_encode_rows(descriptor, width, rows, stored);
    if (result > 0) {
        data.resize(static_cast<std::size_t>(result));
        if (pread(descriptor, data.data(), data.size(), 0) != result) {
            result = -101;
        }
    }
    return data;
}

std::string check_rows(const std::vector<std::uint8_t>& data, std::int32_t width, std::int32_t rows,
                       std::int32_t stored)
{
    std::size_t at = 0;
    for (std::int32_t row = 0; row < rows; ++row) {
        const std::uint8_t* source = canvas.pixels + (std::size_t(CANVAS_ORIGIN + row) * canvas.width) + CANVAS_ORIGIN;
        std::int32_t column = 0;
        while (column < stored) {
            if (at >= data.size()) {
                return "encoded rows end early";
            }
            std::uint8_t code = data[at++];
            std::int32_t count = 1;
            if (code >= 192) {
                count = code - 192;
                if (count < 1 || at >= data.size()) {
                    return "bad count byte";
                }
                code = data[at++];
            }
            if (column + count > stored) {
                return "a run crosses the end of a row";
            }
            for (std::int32_t i = 0; i < count; ++i, ++column) {
                const std::uint8_t expected = column < width ? source[column] : 0;
                if (code != expected) {
                    return "encoded rows differ from the label map";
                }
            }
        }
    }
    return at == data.size() ? "" : "bytes after the last row";
}

// The reading rule written plainly, pixel by pixel, onto a canvas of its own:
// what the reader must have made of the same bytes.
struct plain_reading {
    int result = 0;
    std::vector<std::uint8_t> pixels;
    histogram counters{};
};

const plain_reading& read_plainly(const std::uint8_t* data, std::uint32_t length)
{
    static plain_reading reading;
    reading.pixels.assign(CANVAS_SIZE, CANVAS_EMPTY);
    reading.counters.fill(0);
    const int W = CANVAS_WIDTH;
    const int H = CANVAS_HEIGHT;
    const int O = CANVAS_ORIGIN;
    if (length < 896 || data[0] != 10 || data[1] < 5 || data[2] != 1 || data[3] != 8 || data[65] != 1) {
        reading.result = -1;
        return reading;
    }
    const int width = (data[8] | (data[9] << 8)) - (data[4] | (data[5] << 8)) + 1;
    const int height = (data[10] | (data[11] << 8)) - (data[6] | (data[7] << 8)) + 1;
    if (width <= 0 || height <= 0) {
        reading.result = -1;
        return reading;
    }
    if (O + width > W || O + height > H) {
        reading.result = -2;
        return reading;
    }
    const int per_line = data[66] | (data[67] << 8);
    const int stored = per_line > width ? per_line : width;
    const bool padded = stored > width;
    int column = 0;
    int row = 0;
    std::uint32_t p = 128;
    while (p < length && row < height) {
        int count = 1;
        std::uint8_t value = data[p++];
        if (value >= 192) {
            if (p >= length) {
                break;
            }
            count = value - 192;
            value = data[p++];
        }
        for (int k = 0; k < count; ++k) {
            const int at = column + k;
            if (padded && at >= width) {
                continue;  // padding, or a run's excess past the stored row
            }
            ++reading.counters[value];
            const long index = (long{O + row} * W) + O + at;
            if (index < static_cast<long>(CANVAS_SIZE)) {
                reading.pixels[static_cast<std::size_t>(index)] = value;
            }
        }
        column += count;
        if (column >= stored) {
            column = 0;
            ++row;
        }
    }
    int frame = -1;
    std::uint32_t best = 0;
    for (int i = 0; i < 256; ++i) {
        if (reading.counters[static_cast<std::size_t>(i)] > best) {
            best = reading.counters[static_cast<std::size_t>(i)];
            frame = i;
        }
    }
    const auto put = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < W && y < H) {
            reading.pixels[static_cast<std::size_t>((y * W) + x)] = static_cast<std::uint8_t>(frame);
        }
    };
    for (int band = 0; band < 3; ++band) {
        for (int x = O; x < O + width; ++x) {
            put(x, O + band);
            put(x, O + height - 1 - band);
        }
        for (int y = O; y < O + height; ++y) {
            put(O + band, y);
            put(O + width - 1 - band, y);
        }
    }
    reading.result = 0;
    return reading;
}

}  // namespace

std::string check_pipeline(const std::uint8_t* data, std::size_t size)
{
    if (size < PCX_MIN_FILE_SIZE || size > UINT32_MAX) {
        return "";  // the run stops at its size test
    }
    const auto length = static_cast<std::uint32_t>(size);
    std::uint8_t* const block = guarded_canvas();

    pcx_header header{};
    pcx_palette_trailer trailer{};
    prepare_template(data, length, header, trailer);
    if (trailer[0] != PCX_PALETTE_MARKER ||
        !std::equal(template_palette[0].begin(), template_palette[0].end(), trailer.begin() + 1) ||
        std::memcmp(header.data(), data, header.size()) != 0) {
        return "template header or palette wrong";
    }

    histogram counters{};
    const int decoded = pcx_decode(length, data, CANVAS_ORIGIN, CANVAS_ORIGIN, canvas.pixels, counters);
    if (decoded != 0 && decoded != PCX_REFUSED && decoded != PCX_TOO_LARGE) {
        return "reader result " + std::to_string(decoded);
    }
    const plain_reading& expected = read_plainly(data, length);
    if (decoded != expected.result) {
        return "reader result " + std::to_string(decoded) + " where " + std::to_string(expected.result) + " was due";
    }
    if (decoded == 0 &&
        (counters != expected.counters || std::memcmp(canvas.pixels, expected.pixels.data(), CANVAS_SIZE) != 0)) {
        return "the reader's canvas or counts differ from a plain reading";
    }
    if (!guards_intact(block)) {
        return "the reader wrote outside the canvas";
    }
    if (decoded != 0) {
        const bool untouched =
            std::all_of(canvas.pixels, canvas.pixels + CANVAS_SIZE, [](std::uint8_t b) { return b == CANVAS_EMPTY; });
        return untouched ? "" : "a refused picture changed the canvas";
    }

    const int background = most_frequent_index(counters.data(), static_cast<int>(counters.size()));
    std::int32_t first_row = 0;
    std::int32_t last_row = 0;
    const unsigned count = find_areas(static_cast<std::uint8_t>(background), first_row, last_row);
    if (!guards_intact(block)) {
        return "area detection wrote outside the canvas";
    }
    if (count > 255 ||
        !std::all_of(canvas.pixels, canvas.pixels + CANVAS_SIZE, [count](std::uint8_t b) { return b <= count; })) {
        return "the label map holds more than the area numbers";
    }
    if (count == 0 && (first_row != FIRST_ROW_NONE || last_row != LAST_ROW_NONE)) {
        return "rows reported without areas";
    }

    const std::int32_t width = pcx_width(header.data());
    const std::int32_t rows = pcx_height(header.data());
    const std::int32_t stored = pcx_stored_row_length(header.data());
    int result = 0;
    const std::vector<std::uint8_t> encoded = encoded_rows(width, rows, stored, result);
    if (result < 0) {
        return "encoding failed with " + std::to_string(result);
    }
    return check_rows(encoded, width, rows, stored);
}
