// The template file: the input's 128-byte header, the area numbers of the
// canvas as run-length coded rows, and a palette trailer whose entries 0..63
// are a fixed scheme of 64 distinct colours (area k shows colour k, the
// background, 0, shows black).  The file is created only where no file of that
// name exists, and removed again if it comes out empty.
#pragma once

#include <array>
#include <cstdint>

#include "image/pcx_format.h"
#include "tool/exit_status.h"

constexpr int TEMPLATE_COLOURS = 64;

// Channel levels by level index: off, full, darker middle, lighter middle.
constexpr std::array<std::uint8_t, 4> TEMPLATE_LEVELS = {0, 255, 85, 170};

// Colour i takes each channel from TEMPLATE_LEVELS[2h + l], with (h, l) the bits
// (5, 2) of i for red, (4, 1) for green and (3, 0) for blue.
constexpr std::array<std::array<std::uint8_t, 3>, TEMPLATE_COLOURS> make_template_palette()
{
    std::array<std::array<std::uint8_t, 3>, TEMPLATE_COLOURS> colours{};
    for (unsigned i = 0; i < colours.size(); ++i) {
        for (unsigned channel = 0; channel < 3; ++channel) {
            const unsigned high = (i >> (5 - channel)) & 1U;
            const unsigned low = (i >> (2 - channel)) & 1U;
            colours[i][channel] = TEMPLATE_LEVELS[(2 * high) + low];
        }
    }
    return colours;
}

constexpr auto template_palette = make_template_palette();

// Keeps the input's header and builds the template's palette trailer: the
// input's own trailer when its marker stands at length - 769, else a grey ramp,
// with entries 0..63 replaced by template_palette.  length is at least
// PCX_MIN_FILE_SIZE.
void prepare_template(const std::uint8_t* input, std::uint32_t length, pcx_header& header,
                      pcx_palette_trailer& trailer);

// Creates the template under `name` and writes it from the canvas.  Gives the
// exit status: written, output_failed or write_failed.
//
// The file is written, examined and closed through the one descriptor that
// created it, so that nobody who may write to the directory can have the
// template go into a file of theirs: between the steps the name may come to
// lead elsewhere, but the descriptor cannot.  The name is used again only to
// see that it still leads to the created file, before that file is reported
// or removed.
exit_status write_template(const char* name, const pcx_header& header, const pcx_palette_trailer& trailer);

// The steps of write_template, one by one.

// Creates the file exclusively, with mode 0600, and gives its descriptor, or
// -1 after printing why not.
int create_template_file(const char* name);

// Writes header, rows and trailer through the descriptor; gives written, or
// write_failed after saying which write failed.
exit_status write_template_contents(int descriptor, const pcx_header& header, const pcx_palette_trailer& trailer);

// Examines the written file through its descriptor (a regular file with the
// owner-write bit) and checks that `name` still leads to it; removes it when
// it is empty; closes the descriptor; and gives the exit status.
exit_status finish_template_file(const char* name, int descriptor);
