#include "tool/run.h"

#include <pcx_template.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "tool/make_and_write.h"

namespace {

// The usage; a bad name is told first why it is refused, while a reader who
// asked for it (--help) is given the usage alone.
void print_usage(const char* program, bool asked)
{
    if (!asked) {
        std::printf("Input file name must end with .pcx\n");
    }
    std::printf("Usage: %s [input.pcx [output.pcx]]\n", program);
    std::printf("To generate a template out of a (max 256 color) PCX file.\n");
    std::printf("If no output name given, ?-tpl.pcx is used for input ?.pcx.\n");
}

}  // namespace

exit_status run_tool(pcx_template_context* context, int argc, const char* const* argv)
{
    // Writing past a file-size limit is a failed write like any other, to be
    // reported as such, not a reason to die with the summary still unprinted
    // in the output buffer and the template half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (context == nullptr) {
        return exit_status::no_memory;
    }
    if (argc >= 2 && extension_position(argv[1]) == NO_EXTENSION) {
        // Asked for, the usage and the version are answers, not complaints.
        // Only the long words: every other argument without an extension is
        // a bad name, as it always was.
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("pcx-template %s\n", PCX_TEMPLATE_VERSION);
            return exit_status::answered;
        }
        const bool asked = std::strcmp(argv[1], "--help") == 0;
        print_usage(argv[0], asked);
        return asked ? exit_status::answered : exit_status::no_input;
    }
    return make_and_write(*context, argc, argv);
}
