// Writes the benchmark pictures as PCX files: make_bench_pictures DIRECTORY.
// The colouring page is written once more with its rows padded to a
// multiple of four bytes, as Qt stores them.
#include <cstdint>
#include <cstdio>
#include <string>

#include "pictures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const struct {
        const char* name;
        picture image;
        std::uint16_t stored;
    } pictures[] = {
        {"dense.pcx", dense_drawing(), 0},
        {"solid.pcx", solid_area(), 0},
        {"boxes.pcx", box_grid(), 0},
        {"crossing.pcx", crossing_outlines(), 0},
        {"colouring.pcx", colouring_page(), 0},
        {"colouring-padded.pcx", colouring_page(), 1292},
        {"spirals.pcx", spirals(), 0},
        {"text.pcx", text_strokes(), 0},
        {"speckles.pcx", speckles(), 0},
        {"small.pcx", small_drawing(), 0},
        {"nearly-empty.pcx", nearly_empty(), 0},
    };
    for (const auto& [name, image, stored] : pictures) {
        write_file(std::string(argv[1]) + "/" + name, pcx_file(image, stored));
    }
    return 0;
}
