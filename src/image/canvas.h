// The 8-bit pixel surface a template is made on.  The picture
// is decoded onto it with its top-left pixel at CANVAS_ORIGIN, area detection
// rewrites it in place into area numbers, and the template rows are encoded
// from it.  The pixel at column x, row y is pixels[y * width + x]; there is no
// other stride.
//
// What a byte means, stage by stage:
//   created    CANVAS_EMPTY (255), nothing
//   decoded    a palette index of the picture, its three-pixel frame in the
//              most frequent one; the margin around it stays 255
//   masked     a binary mask: 255 for drawn matter (the foreground: neither
//              the background nor index 255), 0 for the rest
//   grown      the same, dilated: matter grown by two pixels in every direction
//   numbered   the area number 1..count, or 0 for none; once 255 areas are
//              counted the scan stops, and 255 is also matter left unreached
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr std::uint16_t CANVAS_WIDTH = 1300;
constexpr std::uint16_t CANVAS_HEIGHT = 820;
constexpr std::uint8_t CANVAS_EMPTY = 255;
constexpr int CANVAS_ORIGIN = 10;  // both the column and the row

// A canvas: its size and its pixels.
struct canvas_record {
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t* pixels;
};

// The first pixel of row `row` of a block of pixels laid out as the canvas is,
// `width` bytes to a row; and of a canvas record's row.
inline std::uint8_t* row_start(std::uint8_t* pixels, std::int32_t width, std::int32_t row)
{
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(row) * width;
    return pixels + offset;
}

inline std::uint8_t* canvas_row(const canvas_record& target, std::int32_t row)
{
    return row_start(target.pixels, target.width, row);
}

// The canvas templates are made on, CANVAS_WIDTH x CANVAS_HEIGHT, in one block
// of memory with room to spare beyond its pixels (a scratch buffer for the
// input's bytes and the template's encoding), kept for template after
// template.  Every stage is told the record it works on, which a test makes
// of pixels of its own, of any size; only the makers of templates hold one of
// these.
class canvas_block {
public:
    canvas_block() = default;  // holds no block: its record has no pixels
    ~canvas_block();
    canvas_block(const canvas_block&) = delete;
    canvas_block& operator=(const canvas_block&) = delete;

    // Maps the block (in one huge page where the system allows) and fills
    // the pixels with CANVAS_EMPTY.  Gives false when the memory cannot be
    // had, and the block then holds nothing.  Called once.
    [[nodiscard]] bool create();

    // The canvas, all CANVAS_EMPTY, for a template of its own: the rows the
    // templates before wrote (written_rows) are emptied again, and only they.
    const canvas_record& ready_for_template();

    // Notes that the rows of `rows`, of this canvas's own pixels, are written:
    // every pixel written since the canvas was last made ready must lie in the
    // rows so noted.
    void written_rows(const canvas_record& rows);

    // The canvas as the last template left it.
    [[nodiscard]] const canvas_record& record() const { return record_; }

    // The bytes of the block beyond the pixels, from the next 4 KiB boundary
    // on: about 1 MiB, mapped with them and in the same huge page where the
    // system gave one, so that using them costs no page faults of their own.
    // The tool lends them to the loader for its input and, once the picture
    // is decoded, to the writer for its encoding; nothing else touches them.
    // Empty before create.
    [[nodiscard]] std::span<std::uint8_t> spare_room() const;

private:
    canvas_record record_{};
    canvas_record written_{};  // the rows written since the canvas was last all CANVAS_EMPTY
};
