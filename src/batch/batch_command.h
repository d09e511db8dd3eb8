// The batch program's command line, and the drawings' names it is given:
//
//   pcx-template-batch [-j N|all] [-0] [--] [drawing.pcx ...]
//   pcx-template-batch --help | --version
//
// Without names on the command line, the names are read from standard
// input, one a line, or NUL-separated with -0 (as find -print0 gives them).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the command line asks for.
enum class batch_request {
    run,               // make the templates
    help,              // print the usage to standard output
    version,           // print "pcx-template-batch VERSION"
    bad_command_line,  // a bad command line: the complaint and the usage go to standard error
};

struct batch_command {
    batch_request request = batch_request::run;
    // Templates made at once: 0 for one for each processor the program may
    // run on.
    unsigned jobs = 0;
    bool null_separated = false;
    bool names_given = false;  // the drawings are named on the command line
    std::vector<std::string> drawings;
    std::string complaint;  // what is wrong with the command line
};

// The most templates made at once that -j takes.
constexpr unsigned MAX_JOBS = 1024;

// Reads the command line.  An argument holding ".pcx" or ".PCX" is always a
// drawing's name, as it is for the tool; after "--" every argument is one.
batch_command parse_batch_command(int argc, const char* const* argv);

// The usage, as --help prints it.
std::string batch_usage(const char* program);

// Splits names read from standard input: at every NUL where
// `null_separated`, else at every line end; empty names are dropped.  False
// (with `complaint` set) when line-separated names hold a NUL, which no name
// can: the names were meant for -0.
bool split_names(std::string_view text, bool null_separated, std::vector<std::string>& names, std::string& complaint);

// The name of a drawing's template: from the drawing's own file name, by the
// tool's rule (the part before its first ".pcx", else its first ".PCX",
// then "-tpl.pcx"), in the drawing's own folder, so that a folder's name
// never decides where a template goes ("scans.pcx/a.pcx" gives
// "scans.pcx/a-tpl.pcx").  Nothing when the file name holds no extension.
std::optional<std::string> drawing_template_name(std::string_view drawing);

// A name as a line shows it: as it is, unless it holds a control byte (a line
// end, a tab, an escape ...), which would break its line or reach the
// terminal; it is then quoted in the shell's $'...' form, every such byte
// and every quote and backslash escaped, so that one drawing stays one line
// and the name can be pasted back.
std::string shown_name(std::string_view name);

// Prints shown_name(name) to `stream` without taking memory, for the line of
// a drawing whose work ran out of it.
void print_shown_name(std::FILE* stream, std::string_view name);
