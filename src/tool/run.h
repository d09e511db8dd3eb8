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

#include <pcx_template.h>

#include "output/output_name.h"
#include "tool/exit_status.h"

// Runs the tool once, making its template on `context`, a context of the
// library's made before the run reads anything, and gives its exit status.
// Where the context's memory could not be had (nullptr) the run ends with
// exit_status::no_memory at once, in either build.  The context stays the
// caller's.
exit_status run_tool(pcx_template_context* context, int argc, const char* const* argv);
