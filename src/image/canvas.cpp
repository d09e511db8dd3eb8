#include "image/canvas.h"

#include <cstdlib>
#include <cstring>

canvas_record canvas{};

bool canvas_create()
{
    const std::size_t size = std::size_t{CANVAS_WIDTH} * CANVAS_HEIGHT;
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(size));
    if (pixels == nullptr) {
        return false;
    }
    std::memset(pixels, CANVAS_EMPTY, size);
    canvas = canvas_record{CANVAS_WIDTH, CANVAS_HEIGHT, pixels};
    return true;
}

void canvas_release()
{
    std::free(canvas.pixels);
    canvas = canvas_record{};
}
