// The pictures people start from, made by the tests so that nothing is
// downloaded: scans and photos of drawings, anti-aliased outlines, a thin pen
// line at 300 dpi.  Each comes with the number of areas a person sees in it:
// its separate drawn shapes, each closed outline one area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct test_picture {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows 4 * width bytes apart
    int areas;                       // the separate shapes a person sees
};

// The names of the table's pictures, in order.
std::vector<std::string> test_picture_names();

// The picture of that name; an empty one (0 x 0) for a name not in the table.
test_picture make_test_picture(const std::string& name);
