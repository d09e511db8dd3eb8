// A picture of any kind turned into a drawing: a 256-colour PCX file of the
// kind a template is made of, at most 1280 x 800 unless its size is kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcx_template.h"
#include "picture/heap_array.h"
#include "picture/picture.h"

// The widest and highest drawing a PCX file holds: its window's far corner
// is 16 bits, and so is its rows' stored length, which is even.
constexpr std::uint32_t DRAWING_MOST_WIDTH = 65534;
constexpr std::uint32_t DRAWING_MOST_HEIGHT = 65535;

// The drawing of `picture` as `options` ask, with `record` saying what was
// done: its PCX bytes in `file`.  Gives PCX_TEMPLATE_DRAWING_MADE, or the
// outcome that ended it, with `record` holding what was known by then.
pcx_template_drawing_outcome make_drawing(const rgba_view& picture, const pcx_template_drawing_options& options,
                                          pcx_template_drawing_record& record, heap_array<std::uint8_t>& file);
