// The template file: the header and palette trailer that prepare_template
// made (library/template_maker.h), around the area numbers of the canvas as
// run-length coded rows.
//
// A template is under its name complete or not at all, never in place of
// another file, and no file but the one the tool wrote is ever published
// under it.  It is written into a file that has no name yet, in the output's
// own directory, through the descriptor that made it; it is examined there,
// closed, and only then linked under its name from its own descriptor, which
// a link never replaces.  A failure or an interruption before the link leaves
// nothing behind.  Where the file system cannot make a file without a name
// (or the system lets no descriptor be linked), the template is written
// under a hidden temporary name beside the output, published under its own
// and the temporary name removed (on the fatal signals too); where the file
// system has no links (FAT), it is published by a rename that never
// replaces; where it has no such rename either, it is created under its name
// and written there, and a failure or a fatal signal removes it again.
// A name published by a name (the hidden one, or its own written in place)
// is checked to lead to the file written, since someone may have put another
// file under that name; one that leads elsewhere is reported as not created.
// Nothing the tool did not make is ever removed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/pcx_format.h"
#include "tool/exit_status.h"

// Writes the template from the canvas and gives it `name`, encoding its rows
// in `room` (as pcx_encode_rows does: where it is large enough).  Gives the exit
// status: written; output_failed when the name is taken (before the run or
// while it writes), cannot be had, or the written file fails its examination
// (a regular file with the owner-write bit, not empty); write_failed when a
// write or the close fails.  Only `written` leaves a file under the name.
exit_status write_template(const char* name, const pcx_header& header, const pcx_palette_trailer& trailer,
                           std::span<std::uint8_t> room);

// For tests: the last steps of write_template for a template written into a
// file without a name (O_TMPFILE), open for writing on `descriptor`: examines
// it, closes the descriptor, and links the file under `name`; it is never
// linked when it fails its examination or its close.  Gives the exit status,
// as write_template, or nothing where the system lets the file be linked
// neither through /proc nor by its descriptor (it is then gone).  The
// descriptor is closed either way.
std::optional<exit_status> name_template(const char* name, int descriptor);
