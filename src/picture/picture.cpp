#include "picture/picture.h"

#include <limits>

bool picture_view_valid(const rgba_view& view)
{
    if (view.pixels == nullptr || view.width == 0 || view.height == 0) {
        return false;
    }
    // The last row starts (height - 1) strides on and holds 4 * width bytes;
    // every product is checked, for size_t is 32 bits in WebAssembly.
    std::size_t row_bytes = 0;
    std::size_t span = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(view.width), std::size_t{4}, &row_bytes) ||
        view.row_stride < row_bytes ||
        __builtin_mul_overflow(static_cast<std::size_t>(view.height - 1), view.row_stride, &span) ||
        __builtin_add_overflow(span, row_bytes, &span)) {
        return false;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(view.pixels);
    return span <= std::numeric_limits<std::uintptr_t>::max() - start;
}
