/*
 * Settles a template's name: output_name takes argument 2, or has template_name cut argument 1
 * where extension_position points.
 */
#include "tool/output_name.h"

#include <cstring>

std::size_t extension_position(const char* name)
{
    // Lower case wins wherever it stands: "a.PCX.pcx" gives 5, not 1.
    for (const char* extension : {".pcx", ".PCX"}) {
        if (const char* found = std::strstr(name, extension)) {
            return static_cast<std::size_t>(found - name);
        }
    }
    return std::string::npos;
}

std::string template_name(const char* drawing)
{
    return std::string(drawing, extension_position(drawing)) + "-tpl.pcx";
}

std::string output_name(int argc, const char* const* argv)
{
    return argc > 2 ? std::string(argv[2]) : template_name(argv[1]);
}
