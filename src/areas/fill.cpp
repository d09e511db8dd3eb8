#include "areas/fill.h"

#include "image/canvas.h"

fill_state_record fill_state{};

namespace {

struct step {
    std::int32_t dx;
    std::int32_t dy;
};

// Movement along a run, and the two cross runs made at each of its bytes, in
// the order in which they are made.
constexpr step along(std::int32_t direction)
{
    switch (direction) {
    case FILL_UP: return {0, -1};
    case FILL_RIGHT: return {1, 0};
    case FILL_DOWN: return {0, 1};
    default: return {-1, 0};
    }
}

constexpr std::int32_t first_cross(std::int32_t direction)
{
    switch (direction) {
    case FILL_UP: return FILL_LEFT;
    case FILL_RIGHT: return FILL_DOWN;
    case FILL_DOWN: return FILL_RIGHT;
    default: return FILL_UP;
    }
}

constexpr std::int32_t opposite(std::int32_t direction)
{
    return ((direction + 1) % 4) + 1;
}

bool on_canvas(std::int32_t column, std::int32_t row)
{
    return column >= 0 && row >= 0 && column < canvas.width && row < canvas.height;
}

}  // namespace

void fill_area(std::int32_t direction, std::int32_t column, std::int32_t row, std::int32_t label,
               std::int32_t budget)
{
    fill_state.label = label;
    fill_state.budget = budget;
    fill_run(direction, column, row);
}

void fill_run(std::int32_t direction, std::int32_t column, std::int32_t row)
{
    if (!on_canvas(column, row) || fill_state.budget <= 0) {
        return;
    }
    const std::int32_t width = canvas.width;
    std::uint8_t* const pixels = canvas.pixels;
    const std::int32_t label = fill_state.label;
    if (pixels[(row * width) + column] <= label) {
        return;
    }
    --fill_state.budget;

    const step move = along(direction);
    const auto value = static_cast<std::uint8_t>(label);
    pixels[(row * width) + column] = value;
    std::int32_t end_column = column;
    std::int32_t end_row = row;
    while (on_canvas(end_column + move.dx, end_row + move.dy) &&
           pixels[((end_row + move.dy) * width) + end_column + move.dx] > label) {
        end_column += move.dx;
        end_row += move.dy;
        pixels[(end_row * width) + end_column] = value;
    }

    // Walk back from the far end to the start, the start included.
    const std::int32_t cross = first_cross(direction);
    const std::int32_t back_cross = opposite(cross);
    const step side = along(cross);
    std::int32_t x = end_column;
    std::int32_t y = end_row;
    while (true) {
        fill_run(cross, x + side.dx, y + side.dy);
        fill_run(back_cross, x - side.dx, y - side.dy);
        if (x == column && y == row) {
            break;
        }
        x -= move.dx;
        y -= move.dy;
    }

    ++fill_state.budget;
}
