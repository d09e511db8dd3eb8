// Writes the benchmark pictures as PCX files: make_bench_pictures DIRECTORY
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
    } pictures[] = {{"dense.pcx", dense_drawing()}, {"solid.pcx", solid_area()}, {"boxes.pcx", box_grid()}};
    for (const auto& [name, image] : pictures) {
        write_file(std::string(argv[1]) + "/" + name, pcx_file(image));
    }
    return 0;
}
