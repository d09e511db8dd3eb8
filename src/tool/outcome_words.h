// What the tool prints of the picture's part of a run: the summary of the
// areas found, and why no template is written, in the library's words.
#pragma once

#include <pcx_template.h>

#include "tool/exit_status.h"

void print_summary(const pcx_template_summary& summary);

// Prints why no template is written and gives the outcome's status.
exit_status print_why_not_made(pcx_template_outcome outcome, const pcx_template_summary& summary);
