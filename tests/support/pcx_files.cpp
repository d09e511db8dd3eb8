/*
 * Builds PCX files as byte vectors and moves whole files to and from disk. pcx_file takes its
 * header fields from pcx_window, codes each padded row with code_row and hands the result to
 * pcx_raw_file, which joins header, data and trailer. expand_runs goes the other way, from coded
 * bytes to pixels.
 */
#include "support/pcx_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

picture blank_picture(int width, int height, std::uint8_t value)
{
    return picture{width, height, bytes(static_cast<std::size_t>(width * height), value)};
}

pcx_fields pcx_window(int width, int height)
{
    pcx_fields fields;
    // The window's ends are inclusive: a width of 320 gives xmax 319, so width and height must be
    // at least 1.
    fields.xmax = static_cast<std::uint16_t>(width - 1);
    fields.ymax = static_cast<std::uint16_t>(height - 1);
    fields.bytes_per_line = static_cast<std::uint16_t>(width);
    return fields;
}

bytes pcx_header_bytes(const pcx_fields& fields)
{
    bytes header(128, 0);
    // Low byte first, whatever the machine's own order: 320 (0x0140) is stored as 0x40, 0x01.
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

bytes code_row(const std::uint8_t* row, int length)
{
    bytes out;
    int i = 0;
    while (i < length) {
        int run = 1;
        // The count shares its byte with the marker 192, so 63 is the most that fits (255); 100
        // equal pixels become runs of 63 and 37.
        while (i + run < length && run < 63 && row[i + run] == row[i]) {
            ++run;
        }
        // A lone pixel of 192 or more would read as a count, so it gets a count of one: 200 is
        // coded as 193, 200.
        if (run > 1 || row[i] >= 192) {
            out.push_back(static_cast<std::uint8_t>(192 + run));
        }
        out.push_back(row[i]);
        i += run;
    }
    return out;
}

// Stops at the first run that reaches `length`, but adds that run whole, so the result may be
// longer. A count of 0 adds nothing, and a count byte with no value after it is dropped.
bytes expand_runs(const std::uint8_t* data, std::size_t size, std::size_t length)
{
    bytes out;
    std::size_t i = 0;
    while (i < size && out.size() < length) {
        std::size_t count = 1;
        if (data[i] >= 192) {
            count = data[i] - 192U;
            if (++i == size) {
                break;
            }
        }
        out.insert(out.end(), count, data[i++]);
    }
    return out;
}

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

bytes pcx_file(const picture& image, std::uint16_t bytes_per_line, bool with_trailer)
{
    pcx_fields fields = pcx_window(image.width, image.height);
    if (bytes_per_line != 0) {
        fields.bytes_per_line = bytes_per_line;
    }
    // A bytes_per_line below the width goes into the header as given, while the rows still hold
    // every pixel.
    const int stored = std::max<int>(fields.bytes_per_line, image.width);
    bytes data;
    // One buffer serves all rows: each copy overwrites just the first `width` bytes, so the
    // padding stays 0.
    bytes row(static_cast<std::size_t>(stored), 0);
    for (int y = 0; y < image.height; ++y) {
        std::copy_n(image.pixels.begin() + (y * image.width), image.width, row.begin());
        const bytes coded = code_row(row.data(), stored);
        data.insert(data.end(), coded.begin(), coded.end());
    }
    return pcx_raw_file(fields, data, with_trailer);
}

void write_file(const std::string& path, const bytes& contents)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty result, not an exception.
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
