/*
 * Writes a template front to back as header, coded rows and palette trailer, stopping at the first
 * part that fails.
 */
#include "tool/canvas_contents.h"

#include <cerrno>

#include "image/pcx_writer.h"

output_result canvas_contents::write(int descriptor, output_report& report) const
{
    if (!write_template_part(descriptor, header_, template_part::header, report)) {
        return output_result::write_failed;
    }
    // The dimensions come from the header just written, so the rows agree with what it tells a
    // reader.
    const std::int32_t width = pcx_width(header_.data());
    const std::int32_t rows = pcx_height(header_.data());
    const std::int32_t stored_row_length = pcx_stored_row_length(header_.data());
    const int data_written = pcx_encode_rows(descriptor, source_, width, rows, stored_row_length, room_);
    if (data_written < 0) {
        // errno is read straight after the encoder's failure, before another call can change it.
        report.write_failed(template_part::data, data_written, errno);
        return output_result::write_failed;
    }
    return write_template_part(descriptor, trailer_, template_part::palette, report) ? output_result::written
                                                                                     : output_result::write_failed;
}
