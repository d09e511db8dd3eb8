/*
 * Turns a picture into the bytes of a 256-colour PCX file, held in memory. The picture is checked,
 * sized and laid on white, then one of three palette paths (its exact colours, two-colour ink, or
 * a median cut) fills an indexed_drawing, the form the run-length encoder reads. The record is
 * filled in step by step, so an early return leaves in it what was settled by then. Working out
 * which path to take can already produce the ink map or the colour table, and the chosen path
 * reuses it.
 */
#include "picture/drawing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "image/pcx_format.h"
#include "picture/colours.h"
#include "picture/fit.h"
#include "picture/line_art.h"

namespace {

// Palette indices and the colours they stand for.
struct indexed_drawing {
    // One index per pixel, row after row at the picture's own width; the even-length padding is
    // added in encoding.
    heap_array<std::uint8_t> indices;
    std::array<rgb, DRAWING_COLOURS> palette{};
    unsigned colours = 0;
};

// Needs a table to which each colour of the image was added: index_of does not report a missing
// colour, it gives whatever its empty slot holds.
bool exact_colours(const rgb_image& image, const first_colours& colours, indexed_drawing& drawing)
{
    if (!drawing.indices.take(image.count())) {
        return false;
    }
    for (std::size_t i = 0; i < image.count(); ++i) {
        drawing.indices[i] = colours.index_of(image.pixels[i]);
    }
    for (unsigned i = 0; i < colours.count(); ++i) {
        drawing.palette[i] = colours.colour(i);
    }
    drawing.colours = colours.count();
    return true;
}

// Paper as index 0, white, and ink as index 1, black.
void ink_colours(heap_array<std::uint8_t>&& ink, indexed_drawing& drawing)
{
    drawing.indices = std::move(ink);
    drawing.palette[0] = WHITE;
    drawing.palette[1] = BLACK;
    drawing.colours = 2;
}

// Low byte first, so 1279 is stored as 0xFF, 0x04. Bits above the sixteenth are dropped, so the
// caller must keep the value in range.
void put16(std::uint8_t* header, std::size_t offset, std::uint32_t value)
{
    header[offset] = static_cast<std::uint8_t>(value & 0xFFU);
    header[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The PCX file: version 5, 72 dpi, rows stored at an even length (the
// padding 0), runs of at most 63 that never cross a stored row's end, and
// the palette's unused entries white.  Not the template's writer
// (pcx_encode_rows_into): that one codes the padding apart from the
// pixels, where a drawing's run of 0 goes on into it, as the page wrote
// drawings before the library did, byte for byte.
bool encode_pcx(picture_size size, const indexed_drawing& drawing, heap_array<std::uint8_t>& file)
{
    const std::size_t stored = static_cast<std::size_t>(size.width) + (size.width % 2);
    // The worst case is two bytes per stored pixel, when no neighbours match and each needs a
    // count byte. The writes through `out` rely on this bound, as they check nothing.
    if (!file.take(PCX_HEADER_SIZE + (2 * stored * size.height) + PCX_PALETTE_SIZE)) {
        return false;
    }
    std::uint8_t* const header = file.data();
    header[PCX_MANUFACTURER] = PCX_MANUFACTURER_ID;
    header[PCX_VERSION] = 5;
    header[PCX_ENCODING] = PCX_RLE_ENCODING;
    header[PCX_BITS_PER_PIXEL] = PCX_ACCEPTED_BITS;
    // The far corner is inclusive: a width of 1280 is written as 1279.
    put16(header, PCX_XMAX, size.width - 1);
    put16(header, PCX_YMAX, size.height - 1);
    constexpr std::size_t HORIZONTAL_DPI = 12;
    constexpr std::size_t VERTICAL_DPI = 14;
    constexpr std::size_t PALETTE_INFO = 68;  // 1: colour
    put16(header, HORIZONTAL_DPI, 72);
    put16(header, VERTICAL_DPI, 72);
    header[PCX_PLANES] = PCX_ACCEPTED_PLANES;
    put16(header, PCX_BYTES_PER_LINE, static_cast<std::uint32_t>(stored));
    put16(header, PALETTE_INFO, 1);
    std::uint8_t* out = header + PCX_HEADER_SIZE;
    const std::uint8_t* pixels = drawing.indices.data();
    for (std::uint32_t y = 0; y < size.height; ++y, pixels += size.width) {
        const auto at = [&](std::size_t x) -> std::uint8_t { return x < size.width ? pixels[x] : 0; };
        for (std::size_t x = 0; x < stored;) {
            const std::uint8_t value = at(x);
            std::size_t run = 1;
            // 130 equal pixels in a row come out as runs of 63, 63 and 4.
            while (x + run < stored && run < PCX_MAX_RUN && at(x + run) == value) {
                ++run;
            }
            // A lone value at or above PCX_RUN_BASE would be read back as a run count, so it is
            // written as a run of one.
            if (run > 1 || value >= PCX_RUN_BASE) {
                *out++ = static_cast<std::uint8_t>(PCX_RUN_BASE + run);
            }
            *out++ = value;
            x += run;
        }
    }
    *out++ = PCX_PALETTE_MARKER;
    for (std::size_t i = 0; i < PCX_PALETTE_ENTRIES; ++i) {
        const rgb colour = i < drawing.colours ? drawing.palette[i] : WHITE;
        *out++ = static_cast<std::uint8_t>(red_of(colour));
        *out++ = static_cast<std::uint8_t>(green_of(colour));
        *out++ = static_cast<std::uint8_t>(blue_of(colour));
    }
    // The bytes beyond the file's end are never read; the caller is told its
    // length.
    file.shrink_to(static_cast<std::size_t>(out - file.data()));
    return true;
}

}  // namespace

std::optional<drawing_request> request_of(const pcx_template_drawing_options& options)
{
    int mode = 0;
    static_assert(sizeof(mode) == sizeof(options.mode));
    std::memcpy(&mode, &options.mode, sizeof(mode));
    // Accepts whatever lies between the two ends, so the modes must stay contiguous with these as
    // first and last.
    if (mode < PCX_TEMPLATE_AUTOMATIC || mode > PCX_TEMPLATE_LINE_ART) {
        return std::nullopt;
    }
    return drawing_request{static_cast<pcx_template_picture_mode>(mode), options.keep_size != 0};
}

pcx_template_drawing_outcome make_drawing(const rgba_view& picture, const drawing_request& request,
                                          pcx_template_drawing_record& record, heap_array<std::uint8_t>& file)
{
    record = {};
    if (!picture_view_valid(picture)) {
        return PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT;
    }
    record.picture_width = picture.width;
    record.picture_height = picture.height;
    const picture_size own{picture.width, picture.height};
    const picture_size size = request.keep_size ? own : fitted_size(own);
    // Tested before the image is allocated; it also keeps the header's 16-bit fields from
    // overflowing.
    if (size.width > DRAWING_MOST_WIDTH || size.height > DRAWING_MOST_HEIGHT) {
        return PCX_TEMPLATE_DRAWING_TOO_LARGE;
    }
    // A picture of few colours is scaled so as to keep exactly those.
    const bool scaled = size.width != own.width || size.height != own.height;
    // Averaging would blend new colours into the palette, while most_frequent picks a colour found
    // in the box. The picture is scanned for its colours only if it is to be scaled.
    const box_colour boxes = scaled && has_few_colours(picture) ? box_colour::most_frequent : box_colour::mean;
    rgb_image image;
    if (!picture_on_white(picture, size, boxes, image)) {
        return PCX_TEMPLATE_DRAWING_NO_MEMORY;
    }
    record.width = size.width;
    record.height = size.height;
    // Taken from the width alone; the height is rounded separately and may differ slightly from
    // this ratio.
    record.scale = static_cast<double>(size.width) / own.width;

    first_colours colours;
    // Stops at the 256th colour, leaving the table incomplete, so `colours` may be used for
    // indexing only when `few` holds.
    const bool few =
        std::all_of(image.pixels.begin(), image.pixels.end(), [&colours](rgb colour) { return colours.add(colour); });
    pcx_template_picture_mode mode = request.mode;
    heap_array<std::uint8_t> ink;
    if (mode == PCX_TEMPLATE_AUTOMATIC) {
        if (few) {
            mode = PCX_TEMPLATE_AS_THEY_ARE;
        } else if (!find_ink(image, ink)) {
            return PCX_TEMPLATE_DRAWING_NO_MEMORY;
        } else {
            mode = looks_like_ink_on_paper(image, ink) ? PCX_TEMPLATE_LINE_ART : PCX_TEMPLATE_FEWER_COLOURS;
        }
    }
    record.mode = mode;
    indexed_drawing drawing;
    switch (mode) {
    case PCX_TEMPLATE_AS_THEY_ARE:
        // Reached only when the caller asked for this mode, since the automatic choice takes it
        // just when `few` holds.
        if (!few) {
            return PCX_TEMPLATE_DRAWING_TOO_MANY_COLOURS;
        }
        if (!exact_colours(image, colours, drawing)) {
            return PCX_TEMPLATE_DRAWING_NO_MEMORY;
        }
        break;
    case PCX_TEMPLATE_LINE_ART:
        // An ink map already found by the automatic choice is used again; it is empty when line
        // art was asked for outright.
        if (ink.size() == 0 && !find_ink(image, ink)) {
            return PCX_TEMPLATE_DRAWING_NO_MEMORY;
        }
        ink_colours(std::move(ink), drawing);
        break;
    case PCX_TEMPLATE_FEWER_COLOURS:
    case PCX_TEMPLATE_AUTOMATIC:  // decided above
        drawing.colours = cut_colours(image, drawing.indices, drawing.palette);
        if (drawing.colours == 0) {
            return PCX_TEMPLATE_DRAWING_NO_MEMORY;
        }
        break;
    }
    record.colours = drawing.colours;
    if (!encode_pcx(size, drawing, file)) {
        return PCX_TEMPLATE_DRAWING_NO_MEMORY;
    }
    return PCX_TEMPLATE_DRAWING_MADE;
}
