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
        // Entry i gets i in all three channels: entry 200 becomes (200, 200, 200).
        for (std::size_t i = 0; i < PCX_PALETTE_ENTRIES; ++i) {
            std::fill_n(trailer.begin() + static_cast<std::ptrdiff_t>(pcx_palette_entry(i)), 3,
                        static_cast<std::uint8_t>(i));
        }
    }
    // Needed after the grey ramp, which fills the entries only and leaves the marker unset.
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

// The summary's background for a picture of no pixel, and its rows for a
// picture without matter: those the tool has always printed, "9989--10".
constexpr std::int32_t SUMMARY_NO_BACKGROUND = -1;
constexpr row_band SUMMARY_NO_MATTER_ROWS{9999 - CANVAS_ORIGIN, 0 - CANVAS_ORIGIN};

}  // namespace

canvas_record decoded_rows(const canvas_record& canvas, int height)
{
    const int end = std::min<int>(canvas.height, CANVAS_ORIGIN + height + 1 + GROWTH_REACH);
    return canvas_record{canvas.width, static_cast<std::uint16_t>(end - FIRST_DECODED_ROW),
                         canvas_row(canvas, FIRST_DECODED_ROW)};
}

column_band decoded_columns(const canvas_record& canvas, int width)
{
    const int end = CANVAS_ORIGIN + width + PCX_ROW_SPILL;
    return end > canvas.width ? every_column(canvas) : column_band{CANVAS_ORIGIN, end - 1};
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
    // Without a pixel decoded the canvas is CANVAS_EMPTY throughout, which is
    // no matter whatever the background: the summary says there is none.
    const std::optional<std::uint8_t> background = most_frequent_index(counters);
    const found_areas found = find_areas(rows, decoded_columns(canvas, pcx_width(header.data())),
                                         background.value_or(CANVAS_EMPTY), workspace.areas);
    // The rows count from the picture's top row, from the first decoded row
    // as found; without matter the summary gives the rows it always gave.
    const row_band matter = found.matter_rows ? row_band{found.matter_rows->first + FIRST_DECODED_ROW - CANVAS_ORIGIN,
                                                         found.matter_rows->last + FIRST_DECODED_ROW - CANVAS_ORIGIN}
                                              : SUMMARY_NO_MATTER_ROWS;
    summary = pcx_template_summary{static_cast<std::int32_t>(found.count), matter.first, matter.last,
                                   background ? *background : SUMMARY_NO_BACKGROUND};
    return found.count == 0 || found.count > MAX_AREAS ? PCX_TEMPLATE_BAD_AREA_COUNT : PCX_TEMPLATE_MADE;
}
