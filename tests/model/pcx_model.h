// The PCX format written plainly, independently of the tool's own reader and
// writer, for the tests, the fuzzer's check, the corpus maker and the
// benchmarks: files built in memory (a header with chosen fields, coded picture
// data, a palette trailer), a strict decoder of coded rows, and the reading
// rules applied pixel by pixel.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using bytes = std::vector<std::uint8_t>;

struct pcx_fields {
    std::uint8_t manufacturer = 10;
    std::uint8_t version = 5;
    std::uint8_t encoding = 1;
    std::uint8_t bits_per_pixel = 8;
    std::uint16_t xmin = 0;
    std::uint16_t ymin = 0;
    std::uint16_t xmax = 0;
    std::uint16_t ymax = 0;
    std::uint8_t planes = 1;
    std::uint16_t bytes_per_line = 0;
};

// A picture of width x height palette indices, row after row.
struct picture {
    int width = 0;
    int height = 0;
    bytes pixels;

    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>((y * width) + x)]; }
    void set(int x, int y, std::uint8_t value) { pixels[static_cast<std::size_t>((y * width) + x)] = value; }
};

picture blank_picture(int width, int height, std::uint8_t value);

// The point at `distance` along a Hilbert curve over a square of `side`
// points (a power of two): the winding line of the deepest drawings.
std::pair<int, int> hilbert_point(int side, int distance);

// Header fields of an acceptable picture: window 0..width-1, 0..height-1, rows
// stored as width bytes.
pcx_fields pcx_window(int width, int height);

bytes pcx_header_bytes(const pcx_fields& fields);

// Codes a row of pixels plainly: runs of equal pixels up to 63, a lone pixel
// below 192 as itself.
bytes code_row(const std::uint8_t* row, int length);

// A palette trailer: marker 12 and colour i = (i, 255 - i, i / 2).
bytes test_trailer();

// A whole file for the picture: header (window 0..width-1, 0..height-1, and the
// bytes-per-line given or the width), coded rows padded to bytes_per_line with
// 0, and the test trailer unless with_trailer is false.
bytes pcx_file(const picture& image, std::uint16_t bytes_per_line = 0, bool with_trailer = true);

// A file from a header and raw data bytes, followed by the trailer or nothing.
bytes pcx_raw_file(const pcx_fields& fields, const bytes& data, bool with_trailer = true);

// Decodes run-length coded data strictly as `rows` stored rows of
// `stored_row_length` bytes: every row whole, no run across a row's end, no
// count byte of 0 or without its value, nothing after the last row.  Gives ""
// with the rows in `decoded`, or what is wrong.
std::string decode_stored_rows(const bytes& data, int stored_row_length, int rows, bytes& decoded);

// What the reader must make of a file: its result (0, -1 refused, -2 too
// large), the canvas (CANVAS_WIDTH x CANVAS_HEIGHT, the picture at
// CANVAS_ORIGIN, its three-pixel frame in the most frequent index) and the
// counts of every decoded index, found pixel by pixel.
struct plain_reading {
    int result = 0;
    bytes pixels;
    std::array<std::uint32_t, 256> counters{};
};

void read_plainly(const std::uint8_t* data, std::uint32_t length, plain_reading& reading);

// Whole files as bytes.
void write_file(const std::string& path, const bytes& contents);
bytes read_file(const std::string& path);
