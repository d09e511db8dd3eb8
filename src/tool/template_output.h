// The template file: the input's 128-byte header, the area numbers of the
// canvas as run-length coded rows, and a palette trailer whose entries 0..63
// are a fixed scheme of 64 distinct colours (area k shows colour k, the
// background, 0, shows black).
//
// A template is under its name complete or not at all, and never in place of
// another file.  It is written into a file that has no name yet, in the
// output's own directory, through the descriptor that made it; it is examined
// there, closed, and only then linked under its name, which a link never
// replaces.  A failure or an interruption before the link leaves nothing
// behind.  Where the file system cannot make a file without a name, the
// template is written under a hidden temporary name beside the output, linked
// under its own, and the temporary name removed (on the fatal signals too);
// where it cannot link either (FAT), the template is created under its name
// and written there, and a failure leaves what was written.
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

// Writes the template from the canvas and gives it `name`.  Gives the exit
// status: written; output_failed when the name is taken (before the run or
// while it writes), cannot be had, or the written file fails its examination
// (a regular file with the owner-write bit, not empty); write_failed when a
// write or the close fails.  Only `written` leaves a file under the name.
exit_status write_template(const char* name, const pcx_header& header, const pcx_palette_trailer& trailer);

// The last steps of write_template for a template written into a file without
// a name (O_TMPFILE), open for writing on `descriptor`: examines it, closes
// the descriptor, and links the file under `name`; it is never linked when it
// fails its examination or its close.  Gives the exit status, as
// write_template; the descriptor is closed either way.
exit_status name_template(const char* name, int descriptor);
