// The tool's exit statuses.  Every function that decides how a run ends
// gives one of these; main hands it to the system.  Those of the picture's
// part are the library's outcomes' (library/outcome_status.h), the one table;
// the rest are the tool's own: the file's.
#pragma once

#include "library/outcome_status.h"
#include "output/template_output.h"

enum class exit_status : int {
    written = outcome_status(PCX_TEMPLATE_MADE),         // template written and found non-empty
    answered = 0,                                        // the usage or the version asked for, and printed
    no_memory = outcome_status(PCX_TEMPLATE_NO_CANVAS),  // no memory for the canvas
    no_input = outcome_status(PCX_TEMPLATE_TOO_SMALL),   // usage text, input too small or not loaded
    output_failed = 2,                                   // output not created, failed its examination, moved, or empty
    write_failed = outcome_status(PCX_TEMPLATE_NO_MEMORY),         // a write into the output, or its close, failed
    too_large = outcome_status(PCX_TEMPLATE_TOO_LARGE),            // the picture does not fit the canvas
    refused = outcome_status(PCX_TEMPLATE_REFUSED),                // not a picture of the accepted kind
    bad_area_count = outcome_status(PCX_TEMPLATE_BAD_AREA_COUNT),  // no areas, or more than MAX_AREAS
};

// The status of a run whose picture's part ended so.
constexpr exit_status outcome_exit_status(pcx_template_outcome outcome)
{
    return static_cast<exit_status>(outcome_status(outcome));
}

// The status of a run whose template's writing ended so.
constexpr exit_status output_exit_status(output_result result)
{
    switch (result) {
    case output_result::written: return exit_status::written;
    case output_result::not_created: return exit_status::output_failed;
    case output_result::write_failed: return exit_status::write_failed;
    }
    return exit_status::write_failed;
}
