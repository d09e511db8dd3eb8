#include "tool/run.h"

#include <pcx_template.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "input/loader.h"
#include "tool/exit_status.h"
#include "tool/template_output.h"
#if !PCX_TEMPLATE_ON_SHARED_LIBRARY
#include "areas/fill.h"
#include "image/canvas.h"
#include "library/template_maker.h"
#include "tool/canvas_contents.h"
#endif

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

// The output name for these arguments, or false when its memory cannot be had.
bool settle_output_name(int argc, const char* const* argv, std::string& output)
{
    try {
        output = argc < 2 ? DEFAULT_OUTPUT_NAME : output_name(argc, argv);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void print_summary(const pcx_template_summary& summary)
{
    std::printf("%d areas found on canvas rows %d-%d, background %d\n", summary.areas, summary.first_row,
                summary.last_row, summary.background);
}

// Prints why no template is written, in the library's words, and gives the
// outcome's status.
exit_status refuse(pcx_template_outcome outcome, const pcx_template_summary& summary)
{
    std::array<char, 256> message{};
    pcx_template_message(outcome, &summary, message.data(), message.size());
    std::fputs(message.data(), stdout);
    return outcome_exit_status(outcome);
}

#if !PCX_TEMPLATE_ON_SHARED_LIBRARY

// The tool with the library's code in it.  The canvas's block has room
// beyond its pixels, already mapped: the input is read there when it fits,
// and the template is encoded there once the picture is decoded and the
// input spent.  No other memory of the run is then mapped, touched page by
// page and unmapped again.
bool ready_to_make()
{
    return canvas_create() && fill_ready();
}

// Reads the input and makes its areas; the input is spent when this
// returns, so nothing of it outlives the run's use of the room for the
// template's encoding.
pcx_template_outcome make_input_areas(const char* given_name, std::span<std::uint8_t> room, pcx_header& header,
                                      pcx_palette_trailer& trailer, pcx_template_summary& summary)
{
    const loaded_file input = load_file("PCX", given_name, room);
    return make_areas(input.bytes.get(), input.length, header, trailer, summary);
}

exit_status make_and_write(int argc, const char* const* argv)
{
    const std::span<std::uint8_t> room = canvas_spare_room();
    pcx_header header{};
    pcx_palette_trailer trailer{};
    pcx_template_summary summary{};
    const pcx_template_outcome outcome = make_input_areas(argc < 2 ? nullptr : argv[1], room, header, trailer, summary);
    std::string output;
    if (!settle_output_name(argc, argv, output)) {
        return exit_status::no_memory;
    }
    if (outcome == PCX_TEMPLATE_MADE || outcome == PCX_TEMPLATE_BAD_AREA_COUNT) {
        print_summary(summary);
    }
    if (outcome != PCX_TEMPLATE_MADE) {
        return refuse(outcome, summary);
    }
    printed_report report;
    return write_template(output.c_str(), canvas_contents(canvas, header, trailer, room), report);
}

#else

// The tool on the shared library, as a distribution packages it: the
// template is made in memory by pcx_template_make, its canvas the library's,
// and written as it came.  Only where memory runs out can the two builds
// differ: this one needs the template's bytes before it looks at the name.
bool ready_to_make()
{
    return true;
}

struct made_template_release {
    void operator()(std::uint8_t* bytes) const { pcx_template_free(bytes); }
};

exit_status make_and_write(int argc, const char* const* argv)
{
    pcx_template_summary summary{};
    std::uint8_t* made = nullptr;
    std::size_t made_length = 0;
    pcx_template_outcome outcome = PCX_TEMPLATE_MADE;
    {
        const loaded_file input = load_file("PCX", argc < 2 ? nullptr : argv[1], {});
        outcome = pcx_template_make(input.bytes.get(), input.length, &summary, &made, &made_length);
    }
    const std::unique_ptr<std::uint8_t, made_template_release> template_bytes(made);
    std::string output;
    if (!settle_output_name(argc, argv, output)) {
        return exit_status::no_memory;
    }
    // Out of memory for the template's bytes, the areas were numbered all
    // the same, as they are where the encoder runs out.
    if (outcome == PCX_TEMPLATE_MADE || outcome == PCX_TEMPLATE_BAD_AREA_COUNT || outcome == PCX_TEMPLATE_NO_MEMORY) {
        print_summary(summary);
    }
    if (outcome != PCX_TEMPLATE_MADE) {
        return refuse(outcome, summary);
    }
    printed_report report;
    return write_template(output.c_str(), made_contents({made, made_length}), report);
}

#endif

}  // namespace

exit_status run_tool(int argc, const char* const* argv)
{
    // Writing past a file-size limit is a failed write like any other, to be
    // reported as such, not a reason to die with the summary still unprinted
    // in the output buffer and the template half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!ready_to_make()) {
        return exit_status::no_memory;
    }
    if (argc >= 2 && extension_position(argv[1]) == std::string::npos) {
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
    return make_and_write(argc, argv);
}
