// The benchmark pictures, made the same way on every run: the largest picture
// the tool takes, 1290 x 810, as (a) a dense line drawing of 60 areas and (b)
// one solid area that fills it.
#pragma once

#include <cstdint>
#include <vector>

struct bench_picture {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;  // palette indices, row after row
};

bench_picture dense_drawing();
bench_picture solid_area();

// The picture as a PCX file: header, run-length coded rows, palette trailer.
std::vector<std::uint8_t> pcx_bytes(const bench_picture& picture);
