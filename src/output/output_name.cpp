/*
 * Builds output names in malloc's memory: each way ends in joined, whose null on a failed
 * allocation is passed on unchanged.
 */
#include "output/output_name.h"

#include <cstring>

namespace {

// `length` bytes of `text`, then `ending` with its terminator.
owned_name joined(const char* text, std::size_t length, const char* ending)
{
    // The terminator is counted here, so the second memcpy also ends the string; an empty ending
    // adds just that one byte.
    const std::size_t ending_size = std::strlen(ending) + 1;
    auto* const name = static_cast<char*>(std::malloc(length + ending_size));
    if (name != nullptr) {
        std::memcpy(name, text, length);
        std::memcpy(name + length, ending, ending_size);
    }
    return owned_name(name);
}

}  // namespace

std::size_t extension_position(const char* name)
{
    // The whole name is searched for ".pcx" before ".PCX": "a.PCX.pcx" gives 5, not 1, and so the
    // template name "a.PCX-tpl.pcx".
    for (const char* extension : {".pcx", ".PCX"}) {
        if (const char* found = std::strstr(name, extension)) {
            return static_cast<std::size_t>(found - name);
        }
    }
    return NO_EXTENSION;
}

owned_name template_name(const char* drawing)
{
    const std::size_t extension = extension_position(drawing);
    return joined(drawing, extension == NO_EXTENSION ? std::strlen(drawing) : extension, "-tpl.pcx");
}

owned_name output_name(int argc, const char* const* argv)
{
    if (argc < 2) {
        return joined(DEFAULT_OUTPUT_NAME, std::strlen(DEFAULT_OUTPUT_NAME), "");
    }
    if (argc > 2) {
        return joined(argv[2], std::strlen(argv[2]), "");
    }
    return template_name(argv[1]);
}
