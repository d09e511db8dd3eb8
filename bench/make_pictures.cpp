// Writes the benchmark pictures as PCX files: make_bench_pictures DIRECTORY
#include <cstdio>
#include <fstream>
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
        bench_picture picture;
    } pictures[] = {{"dense.pcx", dense_drawing()}, {"solid.pcx", solid_area()}};
    for (const auto& [name, picture] : pictures) {
        const std::vector<std::uint8_t> file = pcx_bytes(picture);
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    return 0;
}
