#include "areas/area_detection.h"

#include <cstddef>
#include <cstring>
#include <optional>

found_areas find_areas(const canvas_record& target, std::uint8_t background, area_scratch& scratch)
{
    return find_areas(target, every_column(target), background, scratch);
}

found_areas find_areas(const canvas_record& target, column_band matter_columns, std::uint8_t background,
                       area_scratch& scratch)
{
    if (target.pixels == nullptr) {
        return {0, std::nullopt};
    }
    // Only the rows that growth can reach are masked, grown and labelled, as a
    // canvas of their own; every other row holds no matter, and is masked to 0
    // outright.  Above and below the band lie rows of 0, so that its own first
    // and last rows grow as they would on the whole canvas: the border rules
    // at its ends take nothing from the rows beyond, which give nothing.  Of
    // its rows, likewise, only the columns growth can reach are grown and
    // scanned for areas.  A canvas that cannot be grown is masked and
    // labelled whole.
    if (!growable(target)) {
        mask_and_grow(target, background, scratch.line);
        return label_areas(target, scratch.fill, scratch.pieces);
    }
    const std::size_t width = target.width;
    const std::optional<row_band> band = growth_band(target, matter_columns, background);
    if (!band) {
        std::memset(target.pixels, 0, width * target.height);  // no matter: all of it masks to 0
        return {0, std::nullopt};
    }
    std::memset(target.pixels, 0, width * static_cast<std::size_t>(band->first));
    std::memset(canvas_row(target, band->last + 1), 0,
                width * static_cast<std::size_t>(target.height - 1 - band->last));
    const canvas_record rows{target.width, static_cast<std::uint16_t>(band->last - band->first + 1),
                             canvas_row(target, band->first)};
    mask_and_grow(rows, matter_columns, background, scratch.line);
    found_areas found = label_areas(rows, growth_columns(rows, matter_columns), scratch.fill, scratch.pieces);
    if (found.matter_rows) {
        found.matter_rows = row_band{found.matter_rows->first + band->first, found.matter_rows->last + band->first};
    }
    return found;
}
