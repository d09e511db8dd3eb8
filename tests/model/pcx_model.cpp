/*
 * Builds PCX files in memory for tests and reads them back in two ways. The writing side goes from
 * a picture through code_row, which codes one stored row at a time, to a header, the coded data
 * and an optional palette trailer. decode_stored_rows is strict and reports any irregularity as
 * text, while read_plainly accepts irregular runs and produces a canvas, value counts and a result
 * code. File access and a Hilbert curve for test shapes complete the helpers.
 */
#include "model/pcx_model.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/canvas.h"

picture blank_picture(int width, int height, std::uint8_t value)
{
    return picture{width, height, bytes(static_cast<std::size_t>(width * height), value)};
}

// The window's corners are inclusive, so a width of 30 gives an xmax of 29.
pcx_fields pcx_window(int width, int height)
{
    pcx_fields fields;
    fields.xmax = static_cast<std::uint16_t>(width - 1);
    fields.ymax = static_cast<std::uint16_t>(height - 1);
    fields.bytes_per_line = static_cast<std::uint16_t>(width);
    return fields;
}

bytes pcx_header_bytes(const pcx_fields& fields)
{
    bytes header(128, 0);
    // Low byte first: 300 is stored as 44, 1.
    const auto put16 = [&](std::size_t at, std::uint16_t value) {
        header[at] = static_cast<std::uint8_t>(value & 0xff);
        header[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    header[0] = fields.manufacturer;
    header[1] = fields.version;
    header[2] = fields.encoding;
    header[3] = fields.bits_per_pixel;
    put16(4, fields.xmin);
    put16(6, fields.ymin);
    put16(8, fields.xmax);
    put16(10, fields.ymax);
    put16(12, 72);
    put16(14, 72);
    header[65] = fields.planes;
    put16(66, fields.bytes_per_line);
    put16(68, 1);
    return header;
}

// Five 7s become 197, 7. A run stops at 63 because its count byte, 192 + 63, is then 255; seventy
// 2s become 255, 2, 199, 2.
bytes code_row(const std::uint8_t* row, int length)
{
    bytes out;
    int i = 0;
    while (i < length) {
        int run = 1;
        while (i + run < length && run < 63 && row[i + run] == row[i]) {
            ++run;
        }
        // A single value of 192 or more would be read as a count byte, so it gets a count of 1:
        // 200 becomes 193, 200.
        if (run > 1 || row[i] >= 192) {
            out.push_back(static_cast<std::uint8_t>(192 + run));
        }
        out.push_back(row[i]);
        i += run;
    }
    return out;
}

// Returns an empty string on success. On an error, decoded keeps what was read before it. The data
// must end with the last row, so a palette trailer has to be cut off first.
std::string decode_stored_rows(const bytes& data, int stored_row_length, int rows, bytes& decoded)
{
    decoded.clear();
    std::size_t at = 0;
    for (int row = 0; row < rows; ++row) {
        int column = 0;
        while (column < stored_row_length) {
            if (at >= data.size()) {
                return "the coded rows end early";
            }
            std::uint8_t value = data[at++];
            int count = 1;
            if (value >= 192) {
                count = value - 192;
                if (count == 0 || at >= data.size()) {
                    return "a count byte of 0 or without its value";
                }
                value = data[at++];
            }
            if (column + count > stored_row_length) {
                return "a run crosses the end of a row";
            }
            decoded.insert(decoded.end(), static_cast<std::size_t>(count), value);
            column += count;
        }
    }
    return at == data.size() ? "" : "bytes after the last row";
}

// Entry 100 is 100, 155, 50. The first two components of an entry always differ, since they add up
// to 255, so no entry can be mistaken for a grey one.
bytes test_trailer()
{
    bytes trailer{12};
    for (int i = 0; i < 256; ++i) {
        trailer.push_back(static_cast<std::uint8_t>(i));
        trailer.push_back(static_cast<std::uint8_t>(255 - i));
        trailer.push_back(static_cast<std::uint8_t>(i / 2));
    }
    return trailer;
}

// Nothing compares the data with the fields, so a test can pair a header with rows that are short,
// long or badly coded.
bytes pcx_raw_file(const pcx_fields& fields, const bytes& data, bool with_trailer)
{
    bytes file = pcx_header_bytes(fields);
    file.insert(file.end(), data.begin(), data.end());
    if (with_trailer) {
        const bytes trailer = test_trailer();
        file.insert(file.end(), trailer.begin(), trailer.end());
    }
    return file;
}

// A bytes_per_line of 0 stands for the picture's width.
bytes pcx_file(const picture& image, std::uint16_t bytes_per_line, bool with_trailer)
{
    pcx_fields fields = pcx_window(image.width, image.height);
    if (bytes_per_line != 0) {
        fields.bytes_per_line = bytes_per_line;
    }
    // A bytes_per_line below the width does not shorten the row; read_plainly applies the same
    // rule.
    const int stored = std::max<int>(fields.bytes_per_line, image.width);
    bytes data;
    bytes row(static_cast<std::size_t>(stored), 0);
    for (int y = 0; y < image.height; ++y) {
        // Only the first width bytes are overwritten, so the padding stays 0 in every row.
        std::copy_n(image.pixels.begin() + (y * image.width), image.width, row.begin());
        const bytes coded = code_row(row.data(), stored);
        data.insert(data.end(), coded.begin(), coded.end());
    }
    return pcx_raw_file(fields, data, with_trailer);
}

// The result is 0 when the picture was read, -1 when the header is refused and -2 when the picture
// does not fit on the canvas. A refused input still leaves an empty canvas and zero counters.
void read_plainly(const std::uint8_t* data, std::uint32_t length, plain_reading& reading)
{
    constexpr int W = CANVAS_WIDTH;
    constexpr int H = CANVAS_HEIGHT;
    reading.pixels.assign(std::size_t{W} * H, CANVAS_EMPTY);
    reading.counters.fill(0);
    // The length is tested first, which keeps the header reads in bounds. The limit of 896 is 127
    // + 769, a trailer that starts on the header's last byte.
    if (length < 896 || data[0] != 10 || data[1] < 5 || data[2] != 1 || data[3] != 8 || data[65] != 1) {
        reading.result = -1;
        return;
    }
    // Computed as int, so a maximum far enough below its minimum gives a negative size to refuse,
    // not a large wrapped one.
    const int width = (data[8] | (data[9] << 8)) - (data[4] | (data[5] << 8)) + 1;
    const int height = (data[10] | (data[11] << 8)) - (data[6] | (data[7] << 8)) + 1;
    if (width <= 0 || height <= 0) {
        reading.result = -1;
        return;
    }
    if (CANVAS_ORIGIN + width > W || CANVAS_ORIGIN + height > H) {
        reading.result = -2;
        return;
    }
    const int per_line = data[66] | (data[67] << 8);
    const int stored_row_length = per_line > width ? per_line : width;
    const bool padded = stored_row_length > width;
    int column = 0;
    int row = 0;
    std::uint32_t p = 128;
    // Stopping at the last row keeps the trailer from being read as pixels; when rows are missing,
    // reading goes on into it.
    while (p < length && row < height) {
        int count = 1;
        std::uint8_t value = data[p++];
        if (value >= 192) {
            if (p >= length) {
                break;  // a count byte as the last byte ends the data
            }
            count = value - 192;
            value = data[p++];
        }
        for (int k = 0; k < count; ++k) {
            const int at = column + k;
            if (padded && at >= width) {
                continue;  // padding, or a run's excess past the stored row
            }
            // Without padding, a run past the row's end is still counted and drawn: at width 30, a
            // run of 40 from column 0 puts 10 bytes to the right of the picture.
            ++reading.counters[value];
            const long index = (long{CANVAS_ORIGIN + row} * W) + CANVAS_ORIGIN + at;
            if (index < long{W} * H) {  // a run past the canvas's end is clipped
                reading.pixels[static_cast<std::size_t>(index)] = value;
            }
        }
        column += count;
        if (column >= stored_row_length) {
            // The excess of a run is not carried over; the next row starts at column 0.
            column = 0;
            ++row;
        }
    }
    int frame = -1;
    std::uint32_t best = 0;
    for (int i = 0; i < 256; ++i) {
        // The strict comparison gives a tie to the lowest value. If nothing was counted, frame
        // stays -1 and is drawn as 255.
        if (reading.counters[static_cast<std::size_t>(i)] > best) {
            best = reading.counters[static_cast<std::size_t>(i)];
            frame = i;
        }
    }
    const auto put = [&](int x, int y) {
        // In a picture less than 3 high or wide the bands overshoot the opposite edge: at height
        // 1, the third band from the bottom lies at CANVAS_ORIGIN - 2.
        if (x >= 0 && y >= 0 && x < W && y < H) {
            reading.pixels[static_cast<std::size_t>((y * W) + x)] = static_cast<std::uint8_t>(frame);
        }
    };
    for (int band = 0; band < 3; ++band) {
        for (int x = CANVAS_ORIGIN; x < CANVAS_ORIGIN + width; ++x) {
            put(x, CANVAS_ORIGIN + band);
            put(x, CANVAS_ORIGIN + height - 1 - band);
        }
        for (int y = CANVAS_ORIGIN; y < CANVAS_ORIGIN + height; ++y) {
            put(CANVAS_ORIGIN + band, y);
            put(CANVAS_ORIGIN + width - 1 - band, y);
        }
    }
    reading.result = 0;
}

void write_file(const std::string& path, const bytes& contents)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A file that cannot be opened gives empty bytes, not an exception.
bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// side must be a power of two and distance lie from 0 to side * side - 1; successive distances
// give neighbouring points. Each pass takes two bits of the distance, lowest first: with side 4,
// distance 7 gives (1, 0) after the first pass and (1, 2) after the second.
std::pair<int, int> hilbert_point(int side, int distance)
{
    int x = 0;
    int y = 0;
    for (int s = 1, d = distance; s < side; s *= 2, d /= 4) {
        const int rx = 1 & (d / 2);
        const int ry = 1 & (d ^ rx);
        // The smaller curve built so far is turned to fit its quadrant before being moved there;
        // without this the quadrants' ends would not meet.
        if (ry == 0) {
            if (rx == 1) {
                x = s - 1 - x;
                y = s - 1 - y;
            }
            std::swap(x, y);
        }
        x += s * rx;
        y += s * ry;
    }
    return {x, y};
}
