// The batch program's run: the templates of many drawings, made through the
// library on a pool of threads and written as the tool writes them, beside
// their drawings, complete or not at all, never over a file.
//
// Every drawing ends as one line that names it: made or skipped (its
// template exists) on standard output, failed on standard error.  On a
// terminal a progress line stands on standard error while the batch runs.
// A closing line counts what was made, skipped and failed.  An interruption
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM) lets the templates being written be
// finished, starts no other, and ends the program by the signal, after the
// closing line.
#pragma once

#include <string>
#include <vector>

#include "batch/batch_command.h"

// How one drawing ended.
enum class drawing_end { made, skipped, failed };

struct drawing_outcome {
    drawing_end end = drawing_end::failed;
    std::string line;  // "drawing: what became of it", without a line end
};

// The job of one drawing: makes its template, on the calling thread, with
// the library's context of that thread.
drawing_outcome make_drawing_template(const std::string& drawing);

// What the list of drawings decides before any is made, for each drawing in
// its order: a drawing that is another's template is skipped, and one whose
// template is an earlier drawing's too fails; every other is left to its job,
// an outcome with an empty line.  Reads nothing but the names.
std::vector<drawing_outcome> decided_by_the_list(const std::vector<std::string>& drawings);

// The program's exit statuses.
enum class batch_status : int {
    done = 0,         // every drawing made or skipped
    some_failed = 1,  // a drawing failed, or the lines could not be written
    usage_error = 2,  // a bad command line, or the names could not be read
};

// Runs the program and gives its status (an interruption never returns).
batch_status run_batch_program(int argc, const char* const* argv);
