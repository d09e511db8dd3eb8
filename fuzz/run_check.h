// The tool's whole run on fuzzed bytes, checked from outside.  The bytes are
// split by a fixed rule into a command line, a standard input and an input
// file:
//
//   byte 0       flags: bits 0-1 the arguments (0 none, so the tool asks; 1
//                the input name; 2 the input and the output name; 3 those and
//                one more, ignored); bit 2 someone else's file already under
//                the output name; bit 3 no input file at all; bit 4 the names
//                given in the subdirectory d/
//   up to a 10   the argument words, split at bytes 32, each byte taken as one
//                of NAME_LETTERS
//   up to a 0    the standard input, each byte taken as one of NAME_LETTERS or
//                a blank, tab or newline
//   the rest     the input file, under the input name: argument 1, or the
//                first word of the standard input
//
// The run happens in a directory of its own, emptied before each run.  What
// must hold: the status is one of the tool's; nothing is written outside that
// directory, nor under any name but the output name; the input file and a
// file that was under the output name before are unchanged; with status 0 the
// template under the output name (derived independently of the tool) is the
// one the same picture makes in memory, and the summary line names it and its
// size; with another status but 3 no file was left under the output name; and
// with a named input file the status is the one its picture must give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* NAME_LETTERS = "abnoePCXpcx.-";

// Gives an empty text when everything held, else what did not.
std::string check_run(const std::uint8_t* data, std::size_t size);

// The bytes that the rule above splits into these flags, words (of
// NAME_LETTERS), typed text (of NAME_LETTERS and blanks) and input file: for
// seeds and tests.
std::vector<std::uint8_t> run_bytes(std::uint8_t flags, const std::vector<std::string>& words, const std::string& typed,
                                    const std::vector<std::uint8_t>& file);
