// The step of a run that makes the drawing's template and writes it, the one
// the tool's two builds take their own ways, chosen by the build: with the
// library's code in the tool (make_in_process.cpp, the default), or on the
// shared library through pcx_template_make_with (make_through_library.cpp, as
// a distribution packages it).  Both print the same, write the same bytes and
// give the same status, out of memory too.
#pragma once

#include <pcx_template.h>

#include "tool/exit_status.h"

// Reads the drawing named by argument 1 (asked for when argc is below 2),
// prints the summary of its areas, and writes its template under the output
// name, made on `context`; gives the run's status.
exit_status make_and_write(pcx_template_context& context, int argc, const char* const* argv);
