// The tool with the library's code in it.  The canvas's block has room
// beyond its pixels, already mapped: the input is read there when it fits,
// and the template is encoded there once the picture is decoded and the
// input spent.  No other memory of the run is then mapped, touched page by
// page and unmapped again.
#include <cstdint>
#include <span>

#include "image/canvas.h"
#include "input/loader.h"
#include "library/template_maker.h"
#include "library/workspace.h"
#include "output/output_name.h"
#include "output/template_output.h"
#include "tool/canvas_contents.h"
#include "tool/make_and_write.h"
#include "tool/outcome_words.h"
#include "tool/printed_report.h"

namespace {

// Reads the input and makes its areas; the input is spent when this
// returns, so nothing of it outlives the run's use of the room for the
// template's encoding.
pcx_template_outcome make_input_areas(template_workspace& workspace, const char* given_name, pcx_header& header,
                                      pcx_palette_trailer& trailer, pcx_template_summary& summary)
{
    const loaded_file input = load_file("PCX", given_name, workspace.canvas.spare_room());
    return make_areas(workspace, input.bytes.get(), input.length, header, trailer, summary);
}

}  // namespace

exit_status make_and_write(pcx_template_context& context, int argc, const char* const* argv)
{
    template_workspace& workspace = context;  // the library's context is its workspace
    const std::span<std::uint8_t> room = workspace.canvas.spare_room();
    pcx_header header{};
    pcx_palette_trailer trailer{};
    pcx_template_summary summary{};
    const pcx_template_outcome outcome =
        make_input_areas(workspace, argc < 2 ? nullptr : argv[1], header, trailer, summary);
    const owned_name output = output_name(argc, argv);
    if (!output) {
        return exit_status::no_memory;
    }
    if (outcome == PCX_TEMPLATE_MADE || outcome == PCX_TEMPLATE_BAD_AREA_COUNT) {
        print_summary(summary);
    }
    if (outcome != PCX_TEMPLATE_MADE) {
        return print_why_not_made(outcome, summary);
    }
    printed_report report;
    return output_exit_status(
        write_template(output.get(), canvas_contents(workspace.canvas.record(), header, trailer, room), report));
}
