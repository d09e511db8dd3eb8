// The template file, written complete or not at all: an atomic publish, safe
// from time-of-check to time-of-use races on the name.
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

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>

#include "image/pcx_format.h"
#include "output/output_system.h"

// How the writing of a template ended.  Only `written` leaves a file under
// the name; the tool gives each its exit status (tool/exit_status.h).
enum class output_result {
    written,       // complete, examined and published under its name
    not_created,   // the name taken (before the run or while it writes), not to be had, or the file written
                   // failing its examination (a regular file with the owner-write bit, not empty)
    write_failed,  // a write or the close failed
};

// The three parts of a template file, in the order they are written.
enum class template_part { header, data, palette };

// What the writing of a template tells as it goes, each as it happens: the
// tool prints it, a batch makes it its drawing's line.  `error` is the
// system's word on a failure (errno's value from the call that failed), or
// 0 where no call failed: a name or a hidden file that leads to another file
// than the one written.
class output_report {
public:
    // The name is taken (EEXIST), cannot be had, or leads to another file than
    // the one written.
    virtual void not_created(const char* name, int error) = 0;
    virtual void written(const char* name, off_t size) = 0;
    // A write failed: `result` is write_all's or the encoder's (negative).
    virtual void write_failed(template_part part, int result, int error) = 0;
    virtual void close_failed(int result, int error) = 0;
    // The file written was empty and is removed, or (written in place) its
    // removal failed.
    virtual void empty_removed() = 0;
    virtual void empty_left() = 0;

protected:
    output_report() = default;
    ~output_report() = default;
    output_report(const output_report&) = default;
    output_report& operator=(const output_report&) = default;
};

// What goes into the file: written whole through a descriptor, the first
// failure told to the report.  Gives written or write_failed.  It may be
// written more than once (a fallback starts again elsewhere).
class template_contents {
public:
    virtual output_result write(int descriptor, output_report& report) const = 0;

protected:
    template_contents() = default;
    ~template_contents() = default;
    template_contents(const template_contents&) = default;
    template_contents& operator=(const template_contents&) = default;
};

// Writes one part of a template whole, for the contents' write(); false
// after telling the report.
bool write_template_part(int descriptor, std::span<const std::uint8_t> part, template_part which,
                         output_report& report);

// A template already made, as pcx_template_make gives it: its header, its
// rows and its palette trailer in one span.  A span too short to hold a
// header and a trailer is a failed write of the header (-1), nothing written.
class made_contents final : public template_contents {
public:
    explicit made_contents(std::span<const std::uint8_t> file) : bytes_(file) {}
    output_result write(int descriptor, output_report& report) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// Writes the template and gives it `name`: written, not_created or
// write_failed, each told to the report as it happens.  The ways to a name
// above are tried in their order, each done or not supported where the
// template is going.  Any number of templates may be written at once on
// different threads; those that need a hidden or pending name (the
// fallbacks above) take their turns.  A thread may keep the fatal signals
// blocked throughout: it is left with the mask it had.  The file system is
// reached through `system`, the system's own where none is given.
output_result write_template(const char* name, const template_contents& contents, output_report& report);
output_result write_template(const char* name, const template_contents& contents, output_report& report,
                             output_system& system);

// For tests: the last steps of write_template for a template written into a
// file without a name (O_TMPFILE), open for writing on `descriptor`: examines
// it, closes the descriptor, and links the file under `name`; it is never
// linked when it fails its examination or its close.  Gives the result, as
// write_template, or nothing where the system lets the file be linked
// neither through /proc nor by its descriptor (it is then gone).  The
// descriptor is closed either way.
std::optional<output_result> name_template(const char* name, int descriptor, output_report& report);
std::optional<output_result> name_template(const char* name, int descriptor, output_report& report,
                                           output_system& system);
