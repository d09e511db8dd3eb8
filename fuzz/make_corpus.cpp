// Writes the fuzzing seed corpus: small PCX files of every kind the reader
// meets.  Usage: make_fuzz_corpus DIRECTORY
#include <cstdio>
#include <string>

#include "model/pcx_model.h"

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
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
    bytes dangling(800, 6);
    dangling.push_back(192 + 5);
    put("count-at-end", pcx_raw_file(pcx_window(40, 40), dangling, false));
    return 0;
}
