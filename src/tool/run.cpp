#include "tool/run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "areas/area_detection.h"
#include "image/canvas.h"
#include "image/pcx_reader.h"
#include "input/loader.h"
#include "tool/exit_status.h"
#include "tool/template_output.h"

std::size_t extension_position(const char* name)
{
    for (const char* extension : {".pcx", ".PCX"}) {
        if (const char* found = std::strstr(name, extension)) {
            return static_cast<std::size_t>(found - name);
        }
    }
    return std::string::npos;
}

std::string output_name(int argc, const char* const* argv)
{
    if (argc > 2) {
        return argv[2];
    }
    return std::string(argv[1], extension_position(argv[1])) + "-tpl.pcx";
}

namespace {

void print_usage(const char* program)
{
    std::printf("Input file name must end with .pcx\n");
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

struct free_deleter {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

}  // namespace

exit_status run_tool(int argc, const char* const* argv)
{
    // Writing past a file-size limit is a failed write like any other, to be
    // reported as such, not a reason to die with the summary still unprinted
    // in the output buffer and the template half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!canvas_create()) {
        return exit_status::no_memory;
    }

    std::string output;
    std::uint8_t* loaded = nullptr;
    std::uint32_t length = 0;
    if (argc >= 2 && extension_position(argv[1]) == std::string::npos) {
        print_usage(argv[0]);
        return exit_status::no_input;
    }
    length = load_file("PCX", argc < 2 ? nullptr : argv[1], loaded);
    // The input is kept for the whole run and released only as it ends.
    const std::unique_ptr<std::uint8_t, free_deleter> input(loaded);
    if (!settle_output_name(argc, argv, output)) {
        return exit_status::no_memory;
    }
    if (length < PCX_MIN_FILE_SIZE) {
        std::printf("Input file too small, probably no 256 color PCX.\n");
        return exit_status::no_input;
    }

    pcx_header header{};
    pcx_palette_trailer trailer{};
    prepare_template(input.get(), length, header, trailer);

    histogram counters{};
    const int decoded = pcx_decode(length, input.get(), CANVAS_ORIGIN, CANVAS_ORIGIN, canvas.pixels, counters);
    if (decoded != 0) {
        std::printf("PCX file load error %d.\n", decoded);
        std::printf("Input file must be 1 plane, 8 bits per pixel.\n");
        std::printf("Maximum size: %d*%d pixels.\n", canvas.width - (2 * CANVAS_ORIGIN),
                    canvas.height - (2 * CANVAS_ORIGIN));
        return decode_failure(decoded);
    }

    const int background = most_frequent_index(counters.data(), static_cast<int>(counters.size()));
    std::int32_t first_row = 0;
    std::int32_t last_row = 0;
    const unsigned areas = find_areas(static_cast<std::uint8_t>(background), first_row, last_row);
    std::printf("%d areas found on canvas rows %d-%d, background %d\n", static_cast<int>(areas),
                first_row - CANVAS_ORIGIN, last_row - CANVAS_ORIGIN, background);
    if (areas == 0 || areas > MAX_AREAS) {
        std::printf("Sorry, cannot create template file with %d areas.\n", static_cast<int>(areas));
        return exit_status::bad_area_count;
    }
    return write_template(output.c_str(), header, trailer);
}
