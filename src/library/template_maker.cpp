#include "library/template_maker.h"

#include <algorithm>

#include "areas/area_detection.h"
#include "image/canvas.h"
#include "image/pcx_reader.h"

void prepare_template(const std::uint8_t* input, std::uint32_t length, pcx_header& header, pcx_palette_trailer& trailer)
{
    std::copy_n(input, header.size(), header.begin());
    const std::uint8_t* const input_trailer = input + length - PCX_PALETTE_SIZE;
    if (input_trailer[0] == PCX_PALETTE_MARKER) {
        std::copy_n(input_trailer, trailer.size(), trailer.begin());
    } else {
        for (std::size_t i = 0; i < PCX_PALETTE_ENTRIES; ++i) {
            std::fill_n(trailer.begin() + static_cast<std::ptrdiff_t>(pcx_palette_entry(i)), 3,
                        static_cast<std::uint8_t>(i));
        }
    }
    trailer[0] = PCX_PALETTE_MARKER;
    for (std::size_t i = 0; i < template_palette.size(); ++i) {
        std::copy(template_palette[i].begin(), template_palette[i].end(),
                  trailer.begin() + static_cast<std::ptrdiff_t>(pcx_palette_entry(i)));
    }
}

namespace {

// How far growth reaches from drawn matter, in rows.
constexpr int GROWTH_REACH = 2;

// The canvas row that is the first of decoded_rows.
constexpr int FIRST_DECODED_ROW = CANVAS_ORIGIN - GROWTH_REACH;

}  // namespace

canvas_record decoded_rows(const canvas_record& canvas, int height)
{
    const int end = std::min<int>(canvas.height, CANVAS_ORIGIN + height + 1 + GROWTH_REACH);
    return canvas_record{canvas.width, static_cast<std::uint16_t>(end - FIRST_DECODED_ROW),
                         canvas_row(canvas, FIRST_DECODED_ROW)};
}

pcx_template_outcome make_areas(template_workspace& workspace, const std::uint8_t* input, std::uint32_t length,
                                pcx_header& header, pcx_palette_trailer& trailer, pcx_template_summary& summary)
{
    summary = pcx_template_summary{};
    if (length < PCX_MIN_FILE_SIZE) {
        return PCX_TEMPLATE_TOO_SMALL;
    }
    prepare_template(input, length, header, trailer);
    const canvas_record& canvas = workspace.canvas.ready_for_template();
    histogram counters{};
    const decode_result decoded = pcx_decode(length, input, CANVAS_ORIGIN, CANVAS_ORIGIN, canvas, counters);
    if (decoded != decode_result::decoded) {  // which leaves the canvas untouched
        return decoded == decode_result::too_large ? PCX_TEMPLATE_TOO_LARGE : PCX_TEMPLATE_REFUSED;
    }
    const canvas_record rows = decoded_rows(canvas, pcx_height(header.data()));
    workspace.canvas.written_rows(rows);
    const int background = most_frequent_index(counters.data(), static_cast<int>(counters.size()));
    std::int32_t first_row = 0;
    std::int32_t last_row = 0;
    const unsigned areas =
        find_areas(rows, static_cast<std::uint8_t>(background), workspace.areas, first_row, last_row);
    if (first_row <= last_row) {
        first_row += FIRST_DECODED_ROW;
        last_row += FIRST_DECODED_ROW;
    }
    summary = pcx_template_summary{static_cast<std::int32_t>(areas), first_row - CANVAS_ORIGIN,
                                   last_row - CANVAS_ORIGIN, background};
    return areas == 0 || areas > MAX_AREAS ? PCX_TEMPLATE_BAD_AREA_COUNT : PCX_TEMPLATE_MADE;
}
