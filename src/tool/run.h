// The run of the tool, from the command line to the exit status:
//
//   pcx-template                        asks for the input; writes template.pcx
//   pcx-template in.pcx                 writes in-tpl.pcx
//   pcx-template in.pcx out.pcx [...]   writes out.pcx
//   pcx-template --help | --version     prints the usage or the version
//
// The input name must contain ".pcx" or ".PCX".  The picture is decoded onto
// the canvas, its areas are numbered, a summary is printed and the template is
// written beside it.
#pragma once

#include <cstddef>
#include <string>

#include "library/template_maker.h"
#include "tool/exit_status.h"

constexpr const char* DEFAULT_OUTPUT_NAME = "template.pcx";

// Where argument 1 names its extension: the first ".pcx", or else the first
// ".PCX"; std::string::npos when it holds neither.
std::size_t extension_position(const char* name);

// The output name for a run with these arguments (argc at least 2, argument 1
// holding an extension): argument 2 as it is, or the whole part of argument 1
// before its extension followed by "-tpl.pcx".  Names are never cut: a cut
// name would write a file that was never named.
std::string output_name(int argc, const char* const* argv);

// Runs the tool once and gives its exit status.
exit_status run_tool(int argc, const char* const* argv);
