// The names of a drawing's template: the tool's rule, which the batch program
// follows too, so that a drawing's template is found where either put it.
// The names are the C library's memory, so that the tool needs no C++
// runtime: a name whose memory cannot be had is null.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>

constexpr const char* DEFAULT_OUTPUT_NAME = "template.pcx";

// What extension_position gives for a name without an extension.
constexpr std::size_t NO_EXTENSION = std::numeric_limits<std::size_t>::max();

// Where a name names its extension: the first ".pcx", or else the first
// ".PCX"; NO_EXTENSION when it holds neither.
std::size_t extension_position(const char* name);

struct name_release {
    void operator()(char* name) const { std::free(name); }
};

// A name of malloc's memory, freed with its one owner.
using owned_name = std::unique_ptr<char, name_release>;

// The template's name beside a drawing: the whole part of the name before
// its extension (the whole name, without one), followed by "-tpl.pcx".  Names are never
// cut: a cut name would write a file that was never named.  Null when its
// memory cannot be had.
owned_name template_name(const char* drawing);

// The output name for a run with these arguments: DEFAULT_OUTPUT_NAME
// without any (argc below 2), else (argument 1 holding an extension)
// argument 2 as it is, or the template name of argument 1.  Null when its
// memory cannot be had.
owned_name output_name(int argc, const char* const* argv);
