// The one owner of bytes the library gave a caller (a template, a drawing),
// which go back to it through pcx_template_free.
#pragma once

#include <pcx_template.h>

#include <cstdint>
#include <memory>

struct library_bytes_release {
    void operator()(std::uint8_t* bytes) const { pcx_template_free(bytes); }
};

using library_bytes = std::unique_ptr<std::uint8_t, library_bytes_release>;
