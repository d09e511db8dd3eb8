// What a writing of a template told (output/template_output.h), as words a
// test can hold to what it expects: each thing told, with the system's error
// where there is one, in its order.
#pragma once

#include <cstring>
#include <string>

#include "output/template_output.h"

class told_report final : public output_report {
public:
    void not_created(const char* /*name*/, int error) override { told += "not created" + because(error) + ";"; }
    void written(const char* /*name*/, off_t size) override { told += "written " + std::to_string(size) + ";"; }
    void write_failed(template_part part, int result, int error) override
    {
        told += "write failed " + std::to_string(static_cast<int>(part)) + " " + std::to_string(result) +
                because(error) + ";";
    }
    void close_failed(int /*result*/, int error) override { told += "close failed" + because(error) + ";"; }
    void empty_removed() override { told += "empty removed;"; }
    void empty_left() override { told += "empty left;"; }

    std::string told;

private:
    static std::string because(int error) { return error == 0 ? "" : std::string(": ") + std::strerror(error); }
};
