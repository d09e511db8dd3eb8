// The tool's exit statuses, the one table of them.  Every function that
// decides how a run ends gives one of these; main hands it to the system.
#pragma once

#include "image/pcx_reader.h"

enum class exit_status : int {
    written = 0,           // template written and found non-empty
    answered = 0,          // the usage or the version asked for, and printed
    no_memory = 1,         // no memory for the canvas
    no_input = 1,          // usage text, input too small or not loaded
    output_failed = 2,     // output not created, failed its examination, moved, or empty
    write_failed = 3,      // a write into the output, or its close, failed
    too_large = 126,       // the picture does not fit the canvas
    refused = 127,         // not a picture of the accepted kind
    bad_area_count = 128,  // no areas, or more than MAX_AREAS
};

// The status of a picture the reader did not decode: 128 plus its result.
constexpr exit_status decode_failure(int decoded)
{
    return decoded == PCX_TOO_LARGE ? exit_status::too_large : exit_status::refused;
}
