// The whole in-memory road of one picture through the tool, checked for what
// must hold whatever the bytes are: the size test, the template's palette, the
// reader's result, nothing written outside the canvas, a label map of 0 and
// area numbers only, and rows that encode and decode back to that map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Gives an empty text when everything held, else what did not.
std::string check_pipeline(const std::uint8_t* data, std::size_t size);
