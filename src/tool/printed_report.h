// The tool's words on the writing of its template, printed to standard
// output as each thing happens.
#pragma once

#include "output/template_output.h"

class printed_report final : public output_report {
public:
    void not_created(const char* name, int error) override;
    void written(const char* name, off_t size) override;
    void write_failed(template_part part, int result, int error) override;
    void close_failed(int result, int error) override;
    void empty_removed() override;
    void empty_left() override;
};
