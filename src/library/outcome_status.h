// The tool's exit status for each way that making a template can end: the
// one table of them.  pcx_template_exit_status gives it to the library's
// callers, and the tool's own statuses (tool/exit_status.h) take their
// values from it.
#pragma once

#include "pcx_template.h"

// 0, 1, 3, 126, 127 or 128; -1 for a value that is none of the outcomes.
constexpr int outcome_status(pcx_template_outcome outcome)
{
    switch (outcome) {
    case PCX_TEMPLATE_MADE: return 0;
    case PCX_TEMPLATE_TOO_SMALL:
    case PCX_TEMPLATE_NO_CANVAS:
    case PCX_TEMPLATE_INVALID_ARGUMENT: return 1;
    case PCX_TEMPLATE_NO_MEMORY: return 3;  // the template's bytes, as a failed write of its rows
    case PCX_TEMPLATE_TOO_LARGE: return 126;
    case PCX_TEMPLATE_REFUSED: return 127;
    case PCX_TEMPLATE_BAD_AREA_COUNT: return 128;
    }
    return -1;
}
