// Bands of a canvas's rows and columns, and the band of rows that hold what
// counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "image/canvas.h"

// Rows of a canvas, from the first to the last (first <= last).
struct row_band {
    std::int32_t first;
    std::int32_t last;

    bool operator==(const row_band&) const = default;
};

// Columns of a canvas, from the first to the last (first <= last).
struct column_band {
    std::int32_t first;
    std::int32_t last;

    bool operator==(const column_band&) const = default;
};

// Every column of `target`.
inline column_band every_column(const canvas_record& target)
{
    return column_band{0, target.width - 1};
}

// The first and last rows of `target` that hold a byte `marks` (the mask of a
// byte: nonzero where it counts) in the columns of `columns`, each looked for
// from its own end of the canvas, so that the rows between are never read;
// nothing where no row does.  The test of a row is or-ed over its bytes, a
// loop the compiler turns into vector code.
template <typename Marks>
std::optional<row_band> rows_holding(const canvas_record& target, column_band columns, Marks marks)
{
    const auto first_column = static_cast<std::size_t>(columns.first);
    const auto end = static_cast<std::size_t>(columns.last) + 1;
    const auto holds = [&](std::int32_t y) {
        const std::uint8_t* const row = canvas_row(target, y);
        std::uint8_t any = 0;
        for (std::size_t x = first_column; x < end; ++x) {
            any |= marks(row[x]);
        }
        return any != 0;
    };
    std::int32_t first = 0;
    while (first < target.height && !holds(first)) {
        ++first;
    }
    if (first == target.height) {
        return std::nullopt;
    }
    std::int32_t last = target.height - 1;
    while (!holds(last)) {
        --last;
    }
    return row_band{first, last};
}
