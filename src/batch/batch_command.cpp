/*
 * Turns the arguments into a batch_command, splits a block of text into drawing names, derives
 * each template's name and makes names fit to print. Parsing stops at the first argument that
 * settles the outcome: a request for help or the version, or a mistake, which comes back as a
 * request with its complaint rather than as an exception. The two printing functions share one
 * quoting routine that hands out pieces, so one can gather them in a string and the other write
 * them straight to a stream.
 */
#include "batch/batch_command.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "output/output_name.h"

namespace {

// Takes the value of -j: a count from 1 to MAX_JOBS, or "all" (0).
bool parse_jobs(std::string_view value, unsigned& jobs)
{
    if (value == "all") {
        jobs = 0;
        return true;
    }
    unsigned count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    // The whole value must be digits: "4x" stops short of the end, and a sign, an empty value or a
    // number too large for unsigned sets the error. A plain "0" is refused, so that 0 in `jobs`
    // comes from "all" alone.
    if (error != std::errc{} || end != value.data() + value.size() || count < 1 || count > MAX_JOBS) {
        return false;
    }
    jobs = count;
    return true;
}

batch_command bad_command_line(batch_command command, std::string complaint)
{
    command.request = batch_request::bad_command_line;
    command.complaint = std::move(complaint);
    return command;
}

}  // namespace

batch_command parse_batch_command(int argc, const char* const* argv)
{
    batch_command command;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Tested before any option, so "-a.pcx" is a drawing even without "--". An argument with
        // neither an extension nor a leading dash is taken as a name too.
        if (options_end || extension_position(argv[i]) != NO_EXTENSION || !argument.starts_with('-')) {
            command.drawings.emplace_back(argument);
            command.names_given = true;
            continue;
        }
        if (argument == "--") {
            options_end = true;
        } else if (argument == "--help") {
            command.request = batch_request::help;
            return command;
        } else if (argument == "--version") {
            command.request = batch_request::version;
            return command;
        } else if (argument == "-0" || argument == "--null") {
            command.null_separated = true;
        } else if (argument == "-j" || argument == "--jobs" || argument.starts_with("--jobs=") ||
                   (argument.starts_with("-j") && argument.size() > 2)) {
            std::string_view value;
            if (argument == "-j" || argument == "--jobs") {
                if (i + 1 == argc) {
                    return bad_command_line(std::move(command), std::string(argument) + " needs a number of jobs");
                }
                // Takes the next argument whatever it looks like, so "-j a.pcx" is a bad number of
                // jobs, not a drawing.
                value = argv[++i];
            } else {
                // "--jobs=8" drops seven characters and "-j8" two, both leaving "8"; "--jobs="
                // leaves an empty value, which parse_jobs refuses.
                value = argument.substr(argument.starts_with("--") ? std::strlen("--jobs=") : 2);
            }
            if (!parse_jobs(value, command.jobs)) {
                return bad_command_line(std::move(command), "the number of jobs must be 1 to " +
                                                                std::to_string(MAX_JOBS) +
                                                                ", or all: " + std::string(value));
            }
        } else {
            return bad_command_line(std::move(command), "unknown option " + std::string(argument));
        }
    }
    return command;
}

std::string batch_usage(const char* program)
{
    return std::string("Usage: ") + program +
           " [-j N|all] [-0] [--] [drawing.pcx ...]\n"
           "Makes the template of every drawing named, as pcx-template does (drawing-tpl.pcx\n"
           "beside drawing.pcx), N at a time (all: one for each processor, the default).\n"
           "Without names, reads them from standard input, one a line (-0: NUL-separated).\n"
           "A drawing whose template exists is skipped. The status is 0 when no drawing\n"
           "failed, 1 when one did, 2 for a bad command line.\n";
}

bool split_names(std::string_view text, bool null_separated, std::vector<std::string>& names, std::string& complaint)
{
    const char separator = null_separated ? '\0' : '\n';
    if (!null_separated && text.find('\0') != std::string_view::npos) {
        complaint = "the names read hold a NUL byte; NUL-separated names need -0";
        return false;
    }
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        const std::string_view name = text.substr(0, end);
        if (!name.empty()) {
            names.emplace_back(name);
        }
        // A last name without a separator after it still counts: "a\n\nb" gives "a" and "b", the
        // empty line between them dropped.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return true;
}

std::optional<std::string> drawing_template_name(std::string_view drawing)
{
    const std::size_t slash = drawing.rfind('/');
    const std::size_t file_start = slash == std::string_view::npos ? 0 : slash + 1;
    // Copied to a string of its own because the functions it goes to take a C string, which a view
    // need not end as.
    const std::string file_name(drawing.substr(file_start));
    if (extension_position(file_name.c_str()) == NO_EXTENSION) {
        return std::nullopt;
    }
    const owned_name name = template_name(file_name.c_str());
    if (!name) {
        // A null name is treated as memory running out, kept apart from the empty result that
        // means no extension.
        throw std::bad_alloc();
    }
    return std::string(drawing.substr(0, file_start)) + name.get();
}

namespace {

bool is_control(char byte)
{
    // Unsigned, because where char is signed the bytes from 0x80 up would be negative, pass as
    // below 0x20 and get every UTF-8 name with such bytes quoted.
    const auto code = static_cast<unsigned char>(byte);
    return code < 0x20 || code == 0x7f;
}

// Gives the pieces of a name as a line shows it to `put`, one at a time.
template <typename Put> void quote_name(std::string_view name, Put put)
{
    if (std::none_of(name.begin(), name.end(), is_control)) {
        put(name);
        return;
    }
    put("$'");
    for (const char byte : name) {
        // Room for the longest escape, four characters and the ending NUL: byte 0x1b becomes \x1b.
        // A quote or backslash needs no change, being already behind its backslash.
        char escaped[5] = {'\\', byte, '\0', '\0', '\0'};
        switch (byte) {
        case '\n': escaped[1] = 'n'; break;
        case '\t': escaped[1] = 't'; break;
        case '\r': escaped[1] = 'r'; break;
        case '\\':
        case '\'': break;
        default:
            if (is_control(byte)) {
                static constexpr char DIGITS[] = "0123456789abcdef";
                const auto code = static_cast<unsigned char>(byte);
                escaped[1] = 'x';
                // Always two digits, so that a hex digit following in the name is not read as part
                // of the escape.
                escaped[2] = DIGITS[code >> 4U];
                escaped[3] = DIGITS[code & 0xfU];
            } else {
                escaped[0] = byte;
                escaped[1] = '\0';
            }
        }
        put(std::string_view(escaped));
    }
    put("'");
}

}  // namespace

std::string shown_name(std::string_view name)
{
    std::string shown;
    quote_name(name, [&shown](std::string_view piece) { shown += piece; });
    return shown;
}

void print_shown_name(std::FILE* stream, std::string_view name)
{
    quote_name(name, [stream](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stream); });
}
