// Writes the fuzzing seed corpora: PCX files of every kind the reader meets,
// and whole runs (command line, standard input and input file).
// Usage: make_fuzz_corpus PIPELINE_DIRECTORY RUN_DIRECTORY
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/pcx_model.h"
#include "run_check.h"

namespace {

picture dots(int width, int height, int count)
{
    picture image = blank_picture(width, height, 0);
    for (int i = 0; i < count; ++i) {
        image.set(8 + ((7 * i) % (width - 16)), 8 + ((5 * i) % (height - 16)),
                  static_cast<std::uint8_t>(1 + (i % 250)));
    }
    return image;
}

// Lone pixels of index 1 on a grid `spacing` apart, `count` of them: as many
// areas, up to the 255 the count stops at.
picture dot_grid(int width, int height, int count, int spacing)
{
    picture image = blank_picture(width, height, 0);
    const int per_row = (width - 16) / spacing;
    for (int i = 0; i < count; ++i) {
        image.set(8 + (spacing * (i % per_row)), 8 + (spacing * (i / per_row)), 1);
    }
    return image;
}

void line(picture& image, int x0, int y0, int x1, int y1)
{
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
            image.set(x, y, 1);
        }
    }
}

// A Hilbert curve of lines 6 pixels apart over the largest picture: one area
// whose fill nests far deeper than its budget allows, so that the order of
// the fill's runs decides which bytes the first area takes.
picture hilbert_curve(int bridges)
{
    picture image = blank_picture(1290, 810, 0);
    constexpr int ORDER = 128;  // cells a side
    constexpr int STEP = 6;
    unsigned state = 11;
    for (int i = 0; i < bridges; ++i) {
        state = (state * 1103515245U) + 12345U;
        const int cx = static_cast<int>((state >> 8) % (ORDER - 1));
        state = (state * 1103515245U) + 12345U;
        const int cy = static_cast<int>((state >> 8) % (ORDER - 1));
        const bool across = (state >> 20) % 2 == 0;
        line(image, 20 + (STEP * cx), 20 + (STEP * cy), 20 + (STEP * (cx + (across ? 1 : 0))),
             20 + (STEP * (cy + (across ? 0 : 1))));
    }
    int last_x = -1;
    int last_y = -1;
    for (int d = 0; d < ORDER * ORDER; ++d) {
        auto [x, y] = hilbert_point(ORDER, d);
        x = 20 + (STEP * x);
        y = 20 + (STEP * y);
        if (last_x >= 0) {
            line(image, last_x, last_y, x, y);
        }
        last_x = x;
        last_y = y;
    }
    return image;
}

// Draws the path through the points, each step along a row or a column.
void path(picture& image, const std::vector<std::pair<int, int>>& points)
{
    for (std::size_t i = 1; i < points.size(); ++i) {
        line(image, points[i - 1].first, points[i - 1].second, points[i].first, points[i].second);
    }
}

// A maze's corridors drawn as lines 6 pixels apart: the tree of a depth-first
// walk over a grid of cells, one area whose long winding branches nest the
// fill beyond its budget.
picture maze(int width, int height, unsigned seed, int loops_per)
{
    picture image = blank_picture(width, height, 0);
    constexpr int CELL = 6;
    const int columns = (width - 16) / CELL;
    const int rows = (height - 16) / CELL;
    const auto centre = [](int cell) { return 8 + (CELL * cell); };
    std::vector<bool> seen(static_cast<std::size_t>(columns * rows), false);
    std::vector<std::pair<int, int>> walk{{0, 0}};
    seen[0] = true;
    unsigned state = seed;
    while (!walk.empty()) {
        const auto [cx, cy] = walk.back();
        std::vector<std::pair<int, int>> next;
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int nx = cx + dx;
            const int ny = cy + dy;
            if (nx >= 0 && ny >= 0 && nx < columns && ny < rows &&
                !seen[static_cast<std::size_t>((ny * columns) + nx)]) {
                next.emplace_back(nx, ny);
            }
        }
        if (next.empty()) {
            walk.pop_back();
            continue;
        }
        state = (state * 1103515245U) + 12345U;
        const auto [nx, ny] = next[(state >> 16) % next.size()];
        seen[static_cast<std::size_t>((ny * columns) + nx)] = true;
        line(image, centre(cx), centre(cy), centre(nx), centre(ny));
        walk.emplace_back(nx, ny);
    }
    // Some corridors more, between neighbours the walk did not join: loops,
    // so that a byte may be reached by a short way and a long one.
    for (int i = 0; i < columns * rows / loops_per; ++i) {
        state = (state * 1103515245U) + 12345U;
        const int cx = static_cast<int>((state >> 8) % static_cast<unsigned>(columns - 1));
        state = (state * 1103515245U) + 12345U;
        const int cy = static_cast<int>((state >> 8) % static_cast<unsigned>(rows - 1));
        if ((state >> 20) % 2 == 0) {
            line(image, centre(cx), centre(cy), centre(cx + 1), centre(cy));
        } else {
            line(image, centre(cx), centre(cy), centre(cx), centre(cy + 1));
        }
    }
    return image;
}

// One line winding up and down in columns 6 pixels apart, band after band
// down the picture, each band the other way across.
picture serpentine(int width, int height)
{
    picture image = blank_picture(width, height, 0);
    constexpr int BAND = 40;
    std::vector<std::pair<int, int>> points;
    bool rightwards = true;
    for (int top = 8; top + BAND < height - 8; top += BAND + 6) {
        bool down = true;
        for (int k = 0; k <= (width - 16) / 6; ++k) {
            const int x = rightwards ? 8 + (6 * k) : width - 9 - (6 * k);
            points.emplace_back(x, down ? top : top + BAND);
            points.emplace_back(x, down ? top + BAND : top);
            down = !down;
        }
        points.emplace_back(points.back().first, top + BAND + 6);
        rightwards = !rightwards;
    }
    path(image, points);
    return image;
}

// The largest picture, of scattered strokes in a few indices.
picture largest_scribble()
{
    picture image = blank_picture(1290, 810, 0);
    unsigned state = 7;
    for (int i = 0; i < 400; ++i) {
        state = (state * 1103515245U) + 12345U;
        const int x = 5 + static_cast<int>((state >> 8) % 1270);
        const int y = 5 + static_cast<int>((state >> 4) % 790);
        const auto value = static_cast<std::uint8_t>(1 + (i % 5));
        for (int k = 0; k < 12; ++k) {
            image.set(std::min(1289, x + k), y, value);
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PIPELINE_DIRECTORY RUN_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const auto put = [&](const std::string& name, const bytes& file) { write_file(dir + "/" + name + ".pcx", file); };

    put("dots", pcx_file(dots(60, 40, 12)));
    put("sixty-four", pcx_file(dots(200, 100, 64)));
    put("one-colour", pcx_file(blank_picture(30, 20, 9)));
    put("no-trailer", pcx_file(dots(60, 40, 5), 0, false));
    put("padded", pcx_file(dots(61, 30, 9), 62));
    pcx_fields per_line_zero = pcx_window(21, 40);
    per_line_zero.bytes_per_line = 0;
    put("per-line-zero", pcx_raw_file(per_line_zero, bytes(900, 3)));

    const auto refused = [&](const std::string& name, auto change) {
        pcx_fields fields = pcx_window(20, 10);
        change(fields);
        put(name, pcx_raw_file(fields, bytes(800, 4)));
    };
    refused("manufacturer", [](pcx_fields& f) { f.manufacturer = 9; });
    refused("version-4", [](pcx_fields& f) { f.version = 4; });
    refused("encoding", [](pcx_fields& f) { f.encoding = 0; });
    refused("bits", [](pcx_fields& f) { f.bits_per_pixel = 1; });
    refused("planes", [](pcx_fields& f) { f.planes = 3; });
    refused("inverted", [](pcx_fields& f) { f.xmin = 30; });
    refused("too-wide", [](pcx_fields& f) { f.xmax = 1290; });
    refused("too-high", [](pcx_fields& f) { f.ymax = 810; });

    put("truncated", pcx_raw_file(pcx_window(300, 300), bytes(900, 5)));
    bytes across;
    for (int i = 0; i < 500; ++i) {
        across.insert(across.end(), {static_cast<std::uint8_t>(192 + (i % 64)), static_cast<std::uint8_t>(i % 7)});
    }
    put("runs-across-rows", pcx_raw_file(pcx_window(37, 60), across));
    bytes last_row;
    for (int y = 0; y < 810; ++y) {
        for (int i = 0; i < 20; ++i) {
            last_row.insert(last_row.end(), {192 + 63, static_cast<std::uint8_t>(y % 3)});
        }
        last_row.insert(last_row.end(), {static_cast<std::uint8_t>(y + 1 < 810 ? 192 + 30 : 192 + 29), 1});
    }
    last_row.insert(last_row.end(), {192 + 63, 2});
    put("past-canvas-end", pcx_raw_file(pcx_window(1290, 810), last_row, false));
    put("hilbert-curve", pcx_file(hilbert_curve(0)));
    put("hilbert-bridged", pcx_file(hilbert_curve(10)));
    put("maze", pcx_file(maze(800, 500, 1, 1 << 30)));
    put("maze-with-loops", pcx_file(maze(800, 500, 3, 20)));
    put("serpentine", pcx_file(serpentine(1290, 300)));
    put("areas-64", pcx_file(dot_grid(200, 100, 64, 12)));
    put("areas-65", pcx_file(dot_grid(200, 100, 65, 12)));
    put("areas-255", pcx_file(dot_grid(400, 200, 300, 10)));
    put("stored-1292", pcx_file(dots(1290, 60, 20), 1292));
    put("stored-65535", pcx_file(dots(20, 20, 3), 65535));
    put("largest", pcx_file(largest_scribble()));

    bytes dangling(800, 6);
    dangling.push_back(192 + 5);
    put("count-at-end", pcx_raw_file(pcx_window(40, 40), dangling, false));

    // Whole runs: flags (arguments, someone else's output file, no input file,
    // names in d/), words, typed text, input file.
    const std::string runs = argv[2];
    const auto run = [&](const std::string& name, std::uint8_t flags, const std::vector<std::string>& words,
                         const std::string& typed,
                         const bytes& file) { write_file(runs + "/" + name, run_bytes(flags, words, typed, file)); };
    const bytes picture_file = pcx_file(dots(60, 40, 12));
    run("one-argument", 1, {"ab.pcx"}, "", picture_file);
    run("two-arguments", 2, {"ab.pcx", "out.pcx"}, "", picture_file);
    run("ignored-argument", 3, {"ab.pcx", "out.pcx", "more"}, "", picture_file);
    run("upper-case", 1, {"ab.PCX.pcx"}, "", picture_file);
    run("no-extension", 1, {"ab"}, "", picture_file);
    run("prompt", 0, {}, "ab.pcx\n", picture_file);
    run("prompt-again", 0, {}, "  ab.pcx\n", bytes{});
    run("prompt-none", 0, {}, "none\nab.pcx\n", picture_file);
    run("prompt-eof", 8, {}, "nope.pcx", bytes{});
    run("output-taken", 1 | 4, {"ab.pcx"}, "", picture_file);
    run("no-input", 1 | 8, {"ab.pcx"}, "", picture_file);
    run("subdirectory", 2 | 16, {"ab.pcx", "ab-out.pcx"}, "", picture_file);
    run("same-name", 2, {"ab.pcx", "ab.pcx"}, "", picture_file);
    run("no-areas", 1, {"ab.pcx"}, "", pcx_file(blank_picture(30, 20, 9)));
    run("too-many-areas", 1, {"ab.pcx"}, "", pcx_file(dot_grid(200, 100, 65, 12)));
    run("refused", 1, {"ab.pcx"}, "",
        pcx_raw_file(
            [] {
                pcx_fields fields = pcx_window(20, 10);
                fields.planes = 3;
                return fields;
            }(),
            bytes(800, 4)));
    run("too-small", 1, {"ab.pcx"}, "", bytes(500, 1));
    return 0;
}
