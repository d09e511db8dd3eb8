// The library's C face for pictures: drawings made of RGBA pixels.  A unit
// of its own, so that programs that take PCX files only (the tool, the batch
// program) link none of the conversion.
#pragma GCC visibility push(default)
#include "pcx_template.h"
#pragma GCC visibility pop

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#include "picture/drawing.h"

#ifdef __EMSCRIPTEN__
// The web module reads and writes these structures by their offsets
// (web/src/api.mjs): they must not move.
static_assert(offsetof(pcx_template_picture, row_stride) == 12 && sizeof(pcx_template_picture) == 16);
static_assert(offsetof(pcx_template_drawing_options, keep_size) == 4 && sizeof(pcx_template_drawing_options) == 8);
static_assert(offsetof(pcx_template_drawing_record, colours) == 20 &&
              offsetof(pcx_template_drawing_record, scale) == 24 && sizeof(pcx_template_drawing_record) == 32);
#endif

pcx_template_drawing_outcome pcx_template_drawing_from_pixels(const pcx_template_picture* picture,
                                                              const pcx_template_drawing_options* options,
                                                              pcx_template_drawing_record* record,
                                                              std::uint8_t** drawing_bytes, std::size_t* drawing_length)
{
    if (drawing_bytes != nullptr) {
        *drawing_bytes = nullptr;
    }
    if (drawing_length != nullptr) {
        *drawing_length = 0;
    }
    pcx_template_drawing_record done{};
    pcx_template_drawing_outcome outcome = PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT;
    if (picture != nullptr && drawing_bytes != nullptr && drawing_length != nullptr) {
        const rgba_view view{picture->rgba, picture->width, picture->height, picture->row_stride};
        const std::optional<drawing_request> request =
            request_of(options != nullptr ? *options : pcx_template_drawing_options{});
        heap_array<std::uint8_t> file;
        outcome = request ? make_drawing(view, *request, done, file) : PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT;
        if (outcome == PCX_TEMPLATE_DRAWING_MADE) {
            *drawing_length = file.size();
            *drawing_bytes = file.release();
        }
    }
    if (record != nullptr) {
        *record = done;
    }
    return outcome;
}

int pcx_template_drawing_message(pcx_template_drawing_outcome outcome, char* text, std::size_t size)
{
    // Read as the int it is: a C caller may pass a value none of the
    // outcomes have, which C++ may not load as the enumeration.
    int value = 0;
    static_assert(sizeof(value) == sizeof(outcome));
    std::memcpy(&value, &outcome, sizeof(value));
    const char* said = "";
    switch (value) {
    case PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT:
        said = "No picture was given: no pixels, a side of 0 pixels, or rows shorter than 4 bytes a pixel.\n";
        break;
    case PCX_TEMPLATE_DRAWING_TOO_LARGE:
        said = "The picture is larger than a PCX file can hold (65534 x 65535 pixels); let it be scaled to fit.\n";
        break;
    case PCX_TEMPLATE_DRAWING_TOO_MANY_COLOURS:
        said = "The picture has more than 255 colours; take it with fewer colours, or as line art.\n";
        break;
    case PCX_TEMPLATE_DRAWING_NO_MEMORY:
        said = "There is not enough memory to turn the picture into a drawing.\n";
        break;
    case PCX_TEMPLATE_DRAWING_MADE: break;
    }
    return std::snprintf(text, size, "%s", said);
}
