// The whole in-memory road of one picture through the tool, checked for what
// must hold whatever the bytes are: the size test, the template's palette, the
// reader's canvas and counts against a plain reading, nothing written outside
// the canvas, the areas against a plain scan and fill of the same mask, a label
// map of 0 and area numbers only, and rows that encode and decode back to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Gives an empty text when everything held, else what did not.
std::string check_pipeline(const std::uint8_t* data, std::size_t size);
