// Writes the table of test pictures for the web module's and the page's
// tests, with what the native library makes of each:
//   make_test_pictures DIR
//   DIR/NAME.rgba          the picture's RGBA pixels, rows 4 * width bytes
//   DIR/NAME.drawing.pcx   the library's drawing of it, the mode automatic
//   DIR/pictures.json      [{ name, width, height, areas, mode }, ...]
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "pcx_template.h"
#include "support/test_pictures.h"

namespace {

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t length)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_pictures DIR\n");
        return 2;
    }
    // No file it writes outgrows 64 MiB; a lower limit inherited stays.
    rlimit size{};
    if (getrlimit(RLIMIT_FSIZE, &size) == 0 && (size.rlim_cur == RLIM_INFINITY || size.rlim_cur > (rlim_t{64} << 20))) {
        size.rlim_cur = rlim_t{64} << 20;
        setrlimit(RLIMIT_FSIZE, &size);
    }
    const std::string directory = argv[1];
    std::string index = "[";
    for (const std::string& name : test_picture_names()) {
        const test_picture picture = make_test_picture(name);
        const pcx_template_picture pixels{picture.rgba.data(), picture.width, picture.height,
                                          static_cast<std::size_t>(picture.width) * 4};
        pcx_template_drawing_record record{};
        std::uint8_t* drawing = nullptr;
        std::size_t length = 0;
        if (pcx_template_drawing_from_pixels(&pixels, nullptr, &record, &drawing, &length) !=
                PCX_TEMPLATE_DRAWING_MADE ||
            !write_file(directory + "/" + name + ".rgba", picture.rgba.data(), picture.rgba.size()) ||
            !write_file(directory + "/" + name + ".drawing.pcx", drawing, length)) {
            std::fprintf(stderr, "make_test_pictures: %s not written\n", name.c_str());
            return 1;
        }
        pcx_template_free(drawing);
        index += (index.size() > 1 ? ",\n" : "\n") + std::string("  {\"name\": \"") + name +
                 "\", \"width\": " + std::to_string(picture.width) + ", \"height\": " + std::to_string(picture.height) +
                 ", \"areas\": " + std::to_string(picture.areas) + ", \"mode\": " + std::to_string(record.mode) + "}";
    }
    index += "\n]\n";
    const bool written =
        write_file(directory + "/pictures.json", reinterpret_cast<const std::uint8_t*>(index.data()), index.size());
    return written ? 0 : 1;
}
