// The whole in-memory road of one picture through the tool, checked for what
// must hold whatever the bytes are: the size test, the template's palette, the
// reader's canvas and counts against a plain reading, nothing written outside
// the canvas, the areas against a plain scan and fill of the same mask, a label
// map of 0 and area numbers only, and rows that encode and decode back to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/pcx_reader.h"

// Gives an empty text when everything held, else what did not.
std::string check_pipeline(const std::uint8_t* data, std::size_t size);

// What a whole run must make of an input file of these bytes, found by the
// same in-memory road: the reader's result, the number of areas, and (for a
// decoded picture) the bytes of the template file.  The size test is the
// caller's.
struct expected_run {
    decode_result decoded = decode_result::decoded;
    unsigned areas = 0;
    std::vector<std::uint8_t> template_file;
};

expected_run expect_run(const std::uint8_t* data, std::uint32_t length);
