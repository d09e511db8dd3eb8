// The picture's part of making a template, shared by the tool and the library:
// from a file's bytes to the template's header and palette trailer and the
// numbered areas on a workspace's canvas, with their summary.  What
// becomes of the template's bytes, a file or memory, is the caller's.
#pragma once

#include <array>
#include <cstdint>

#include "areas/growth.h"
#include "image/canvas.h"
#include "image/pcx_format.h"
#include "library/workspace.h"
#include "pcx_template.h"

constexpr unsigned MAX_AREAS = 64;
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

// Runs the picture's part on the workspace: refuses an input shorter than
// PCX_MIN_FILE_SIZE, prepares the header and trailer, decodes the picture onto
// the workspace's canvas, finds the background and numbers the areas.  Gives
// PCX_TEMPLATE_MADE with the canvas holding the area numbers on the picture's
// rows, or the outcome that ends the making: too small, refused, too large, or
// a bad area count.  `summary` holds what the summary line prints once the
// areas are numbered (made or a bad area count), else all 0.  The input may lie
// in the canvas's spare room.
pcx_template_outcome make_areas(template_workspace& workspace, const std::uint8_t* input, std::uint32_t length,
                                pcx_header& header, pcx_palette_trailer& trailer, pcx_template_summary& summary);

// The rows of a canvas of the canvas_block's size that decoding a picture of
// `height` rows (1 to what the canvas takes) can write, as a canvas of their
// own: the picture's rows and the one after them (where a run that crosses the
// end of the last row of a picture as wide as the canvas spills), with the rows
// growth reaches on either side.  Every other row is still CANVAS_EMPTY, which
// masks to nothing: make_areas numbers these rows alone, and the areas are
// those of the whole canvas, with none of the rest read or cleared.
canvas_record decoded_rows(const canvas_record& canvas, int height);

// The columns of such a canvas where decoding a picture `width` pixels wide
// (1 to what the canvas takes) can leave drawn matter: the picture's own and
// the PCX_ROW_SPILL after them, or every column where those would pass the
// canvas's last one.  Only the frame is painted elsewhere, in the background.
column_band decoded_columns(const canvas_record& canvas, int width);
