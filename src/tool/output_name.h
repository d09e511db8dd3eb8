// The names of a drawing's template: the tool's rule, which the batch program
// follows too, so that a drawing's template is found where either put it.
#pragma once

#include <cstddef>
#include <string>

constexpr const char* DEFAULT_OUTPUT_NAME = "template.pcx";

// Where a name names its extension: the first ".pcx", or else the first
// ".PCX"; std::string::npos when it holds neither.
std::size_t extension_position(const char* name);

// The template's name beside a drawing whose name holds an extension: the
// whole part of the name before it, followed by "-tpl.pcx".  Names are never
// cut: a cut name would write a file that was never named.
std::string template_name(const char* drawing);

// The output name for a run with these arguments (argc at least 2, argument 1
// holding an extension): argument 2 as it is, or the template name of
// argument 1.
std::string output_name(int argc, const char* const* argv);
