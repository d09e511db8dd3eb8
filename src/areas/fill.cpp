#include "areas/fill.h"

#include "image/canvas.h"

fill_state_record fill_state{};

namespace {

// The entry test of a run at (column, row) that lies on the canvas.  Runs
// across a run are tested before they are called: a call that would end at
// its entry test changes nothing, so leaving it out changes nothing either,
// and most cross runs end there.
bool fillable_at(const std::uint8_t* pixel)
{
    return *pixel > fill_state.label;
}

// The run along a row, to the right or to the left, and the runs across it:
// walking back from the far end to the start, at each byte first the run on
// the side `first_side` rows away, then the one on the other side.
void row_run(std::int32_t step, std::int32_t column, std::int32_t row)
{
    const std::int32_t width = canvas.width;
    std::uint8_t* const line = canvas_row(row);
    const std::int32_t label = fill_state.label;
    const auto value = static_cast<std::uint8_t>(label);

    line[column] = value;
    std::int32_t end = column;
    while (end + step >= 0 && end + step < width && line[end + step] > label) {
        end += step;
        line[end] = value;
    }
    if (fill_state.budget <= 0) {
        return;  // every run across would end at its entry test
    }
    // Rightwards runs start downwards across, leftwards runs upwards.
    const std::int32_t first_side = step > 0 ? 1 : -1;
    const std::int32_t first_direction = step > 0 ? FILL_DOWN : FILL_UP;
    const std::int32_t second_direction = step > 0 ? FILL_UP : FILL_DOWN;
    const bool first_on_canvas = row + first_side >= 0 && row + first_side < canvas.height;
    const bool second_on_canvas = row - first_side >= 0 && row - first_side < canvas.height;
    const std::ptrdiff_t first_offset = static_cast<std::ptrdiff_t>(first_side) * width;
    for (std::int32_t x = end;; x -= step) {
        if (first_on_canvas && fillable_at(line + first_offset + x)) {
            fill_run(first_direction, x, row + first_side);
        }
        if (second_on_canvas && fillable_at(line - first_offset + x)) {
            fill_run(second_direction, x, row - first_side);
        }
        if (x == column) {
            break;
        }
    }
}

// The run along a column, downwards or upwards, and the runs across it:
// downwards runs start rightwards across, upwards runs leftwards.
void column_run(std::int32_t step, std::int32_t column, std::int32_t row)
{
    const std::int32_t width = canvas.width;
    const std::int32_t height = canvas.height;
    std::uint8_t* const pixels = canvas.pixels;
    const std::int32_t label = fill_state.label;
    const auto value = static_cast<std::uint8_t>(label);
    const auto at = [&](std::int32_t y) { return row_start(pixels, width, y) + column; };

    *at(row) = value;
    std::int32_t end = row;
    while (end + step >= 0 && end + step < height && (*at(end + step) > label)) {
        end += step;
        *at(end) = value;
    }
    if (fill_state.budget <= 0) {
        return;
    }
    const std::int32_t first_side = step > 0 ? 1 : -1;
    const std::int32_t first_direction = step > 0 ? FILL_RIGHT : FILL_LEFT;
    const std::int32_t second_direction = step > 0 ? FILL_LEFT : FILL_RIGHT;
    const bool first_on_canvas = column + first_side >= 0 && column + first_side < width;
    const bool second_on_canvas = column - first_side >= 0 && column - first_side < width;
    for (std::int32_t y = end;; y -= step) {
        if (first_on_canvas && fillable_at(at(y) + first_side)) {
            fill_run(first_direction, column + first_side, y);
        }
        if (second_on_canvas && fillable_at(at(y) - first_side)) {
            fill_run(second_direction, column - first_side, y);
        }
        if (y == row) {
            break;
        }
    }
}

}  // namespace

void fill_area(std::int32_t direction, std::int32_t column, std::int32_t row, std::int32_t label, std::int32_t budget)
{
    fill_state.label = label;
    fill_state.budget = budget;
    fill_run(direction, column, row);
}

void fill_run(std::int32_t direction, std::int32_t column, std::int32_t row)
{
    if (column < 0 || row < 0 || column >= canvas.width || row >= canvas.height || fill_state.budget <= 0 ||
        !fillable_at(canvas_row(row) + column)) {
        return;
    }
    --fill_state.budget;
    switch (direction) {
    case FILL_RIGHT: row_run(1, column, row); break;
    case FILL_LEFT: row_run(-1, column, row); break;
    case FILL_DOWN: column_run(1, column, row); break;
    default: column_run(-1, column, row); break;  // FILL_UP
    }
    ++fill_state.budget;
}
