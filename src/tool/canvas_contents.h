// The tool's template contents: the numbered canvas, encoded as it is
// written, in the canvas's spare room.
#pragma once

#include <cstdint>
#include <span>

#include "image/canvas.h"
#include "image/pcx_format.h"
#include "output/template_output.h"

// The template of a canvas: the header and palette trailer that
// prepare_template made (library/template_maker.h) around the area numbers
// of `source` as run-length coded rows, encoded in `room` where it is large
// enough (as pcx_encode_rows does).
class canvas_contents final : public template_contents {
public:
    canvas_contents(const canvas_record& source, const pcx_header& header, const pcx_palette_trailer& trailer,
                    std::span<std::uint8_t> room)
        : source_(source), header_(header), trailer_(trailer), room_(room)
    {
    }
    output_result write(int descriptor, output_report& report) const override;

private:
    const canvas_record& source_;
    const pcx_header& header_;
    const pcx_palette_trailer& trailer_;
    std::span<std::uint8_t> room_;
};
