// A picture of any kind turned into a drawing: a 256-colour PCX file of the
// kind a template is made of, at most 1280 x 800 unless its size is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pcx_template.h"
#include "picture/heap_array.h"
#include "picture/picture.h"

// The widest and highest drawing a PCX file holds: its window's far corner
// is 16 bits, and so is its rows' stored length, which is even.
constexpr std::uint32_t DRAWING_MOST_WIDTH = 65534;
constexpr std::uint32_t DRAWING_MOST_HEIGHT = 65535;

// What the caller asks, once its options are known to name a mode.
struct drawing_request {
    pcx_template_picture_mode mode;
    bool keep_size;
};

// The caller's options as a request; none where they name no mode (a C
// caller may pass any int in an enumeration, and C++ may load only the
// values it names, so the mode is read as the int it is).
std::optional<drawing_request> request_of(const pcx_template_drawing_options& options);

// The drawing of `picture` as asked, with `record` saying what was done: its
// PCX bytes in `file`.  Gives PCX_TEMPLATE_DRAWING_MADE, or the outcome that
// ended it, with `record` holding what was known by then.
pcx_template_drawing_outcome make_drawing(const rgba_view& picture, const drawing_request& request,
                                          pcx_template_drawing_record& record, heap_array<std::uint8_t>& file);
