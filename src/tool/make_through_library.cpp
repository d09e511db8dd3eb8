// The tool on the shared library, as a distribution packages it: the
// template is made in memory by pcx_template_make_with, on the run's context,
// and written as it came.
#include <pcx_template.h>

#include <cstdint>

#include "input/loader.h"
#include "library/library_bytes.h"
#include "output/output_name.h"
#include "output/template_output.h"
#include "tool/make_and_write.h"
#include "tool/outcome_words.h"
#include "tool/printed_report.h"

exit_status make_and_write(pcx_template_context& context, int argc, const char* const* argv)
{
    pcx_template_summary summary{};
    std::uint8_t* made = nullptr;
    std::size_t made_length = 0;
    pcx_template_outcome outcome = PCX_TEMPLATE_MADE;
    {
        const loaded_file input = load_file("PCX", argc < 2 ? nullptr : argv[1], {});
        outcome = pcx_template_make_with(&context, input.bytes.get(), input.length, &summary, &made, &made_length);
    }
    const library_bytes template_bytes(made);
    const owned_name output = output_name(argc, argv);
    if (!output) {
        return exit_status::no_memory;
    }
    // Out of memory for the template's bytes, the areas were numbered all
    // the same, as they are where the encoder runs out.
    if (outcome == PCX_TEMPLATE_MADE || outcome == PCX_TEMPLATE_BAD_AREA_COUNT || outcome == PCX_TEMPLATE_NO_MEMORY) {
        print_summary(summary);
    }
    if (outcome != PCX_TEMPLATE_MADE) {
        return print_why_not_made(outcome, summary);
    }
    printed_report report;
    return output_exit_status(write_template(output.get(), made_contents({made, made_length}), report));
}
