// The library's C face over the picture's part of making a template and the
// in-memory run-length writer.
// The C API is what the shared library exports (with the version script
// pcx_template.map); everything else in it stays hidden.
#pragma GCC visibility push(default)
#include "pcx_template.h"
#pragma GCC visibility pop

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/canvas.h"
#include "image/pcx_writer.h"
#include "image/thread_exit.h"
#include "library/outcome_status.h"
#include "library/template_maker.h"
#include "library/workspace.h"

#ifdef __EMSCRIPTEN__
// The web module reads the summary by its offsets (web/src/api.mjs): it must
// not move.
static_assert(offsetof(pcx_template_summary, background) == 12 && sizeof(pcx_template_summary) == 16);
#endif

namespace {

pcx_template_outcome finish(pcx_template_outcome outcome, const pcx_template_summary& made,
                            pcx_template_summary* summary)
{
    if (summary != nullptr) {
        *summary = made;
    }
    return outcome;
}

// The context pcx_template_make makes templates with on the calling thread:
// made at the thread's first call, given back as the thread ends.
// Constant-initialised and trivially destroyed, so that it needs no guard and
// registers no destructor.  A WebAssembly module built without threads has
// one thread, whose storage is the module's own: there, thread-local storage
// would ask for shared memory and its atomics, which bulk memory operations
// then need too.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constinit pcx_template_context* thread_context = nullptr;
#else
thread_local constinit pcx_template_context* thread_context = nullptr;
#endif

void free_thread_context()
{
    pcx_template_context_free(thread_context);
    thread_context = nullptr;
}

thread_exit_call free_at_thread_exit(free_thread_context);

// The calling thread's context, or nullptr when its memory cannot be had.
pcx_template_context* context_of_this_thread()
{
    if (thread_context == nullptr) {
        thread_context = workspace_new();
        if (thread_context != nullptr && !free_at_thread_exit.arm()) {
            free_thread_context();
        }
    }
    return thread_context;
}

}  // namespace

pcx_template_outcome pcx_template_make(const std::uint8_t* file, std::uint32_t length, pcx_template_summary* summary,
                                       std::uint8_t** template_bytes, std::size_t* template_length)
{
    // A thread whose context cannot be had is told so as a NULL context is.
    return pcx_template_make_with(context_of_this_thread(), file, length, summary, template_bytes, template_length);
}

pcx_template_context* pcx_template_context_new()
{
    return workspace_new();
}

void pcx_template_context_free(pcx_template_context* context)
{
    workspace_free(context);
}

pcx_template_outcome pcx_template_make_with(pcx_template_context* context, const std::uint8_t* file,
                                            std::uint32_t length, pcx_template_summary* summary,
                                            std::uint8_t** template_bytes, std::size_t* template_length)
{
    pcx_template_summary made{};
    if ((file == nullptr && length != 0) || template_bytes == nullptr || template_length == nullptr) {
        if (template_bytes != nullptr) {
            *template_bytes = nullptr;
        }
        if (template_length != nullptr) {
            *template_length = 0;
        }
        return finish(PCX_TEMPLATE_INVALID_ARGUMENT, made, summary);
    }
    *template_bytes = nullptr;
    *template_length = 0;
    if (context == nullptr) {
        return finish(PCX_TEMPLATE_NO_CANVAS, made, summary);
    }
    pcx_header header{};
    pcx_palette_trailer trailer{};
    const pcx_template_outcome outcome = make_areas(*context, file, length, header, trailer, made);
    if (outcome != PCX_TEMPLATE_MADE) {
        return finish(outcome, made, summary);
    }
    const std::int32_t width = pcx_width(header.data());
    const std::int32_t rows = pcx_height(header.data());
    const std::int32_t stored_row_length = pcx_stored_row_length(header.data());
    const canvas_record& canvas = context->canvas.record();
    const std::size_t capacity = PCX_HEADER_SIZE + pcx_encoded_rows_bound(canvas, width, rows, stored_row_length) +
                                 PCX_ENCODING_SLACK + PCX_PALETTE_SIZE;
    auto* const bytes = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (bytes == nullptr) {
        return finish(PCX_TEMPLATE_NO_MEMORY, made, summary);
    }
    std::memcpy(bytes, header.data(), PCX_HEADER_SIZE);
    const long data = pcx_encode_rows_into(bytes + PCX_HEADER_SIZE, canvas, width, rows, stored_row_length);
    if (data < 0) {  // the reader admitted the window, so the rows lie on the canvas
        std::free(bytes);
        return finish(PCX_TEMPLATE_NO_MEMORY, made, summary);
    }
    const std::size_t trailer_at = PCX_HEADER_SIZE + static_cast<std::size_t>(data);
    std::memcpy(bytes + trailer_at, trailer.data(), PCX_PALETTE_SIZE);
    *template_bytes = bytes;
    *template_length = trailer_at + PCX_PALETTE_SIZE;
    return finish(PCX_TEMPLATE_MADE, made, summary);
}

// Pairs with the malloc in pcx_template_make; null is allowed.
void pcx_template_free(std::uint8_t* template_bytes)
{
    std::free(template_bytes);
}

int pcx_template_exit_status(pcx_template_outcome outcome)
{
    return outcome_status(outcome);
}

int pcx_template_message(pcx_template_outcome outcome, const pcx_template_summary* summary, char* text,
                         std::size_t size)
{
    // The size the message names, as it always has: the canvas less its
    // origin on either side, 1280 x 800.  Pictures of up to 1290 x 810 fit
    // (the canvas less its origin at the left and the top only), and are
    // made.
    constexpr int NAMED_WIDTH = CANVAS_WIDTH - (2 * CANVAS_ORIGIN);
    constexpr int NAMED_HEIGHT = CANVAS_HEIGHT - (2 * CANVAS_ORIGIN);
    switch (outcome) {
    case PCX_TEMPLATE_TOO_SMALL: return std::snprintf(text, size, "Input file too small, probably no 256 color PCX.\n");
    case PCX_TEMPLATE_REFUSED:
    case PCX_TEMPLATE_TOO_LARGE:
        return std::snprintf(text, size,
                             "PCX file load error %d.\nInput file must be 1 plane, 8 bits per pixel.\n"
                             "Maximum size: %d*%d pixels.\n",
                             outcome == PCX_TEMPLATE_REFUSED ? -1 : -2, NAMED_WIDTH, NAMED_HEIGHT);
    case PCX_TEMPLATE_NO_MEMORY: return std::snprintf(text, size, "Out of memory!\nPCX file data write error -1.\n");
    case PCX_TEMPLATE_BAD_AREA_COUNT:
        return std::snprintf(text, size, "Sorry, cannot create template file with %d areas.\n",
                             summary != nullptr ? summary->areas : 0);
    case PCX_TEMPLATE_INVALID_ARGUMENT:
        return std::snprintf(text, size,
                             "pcx_template_make: file is NULL with a nonzero length, or template_bytes or "
                             "template_length is NULL.\n");
    case PCX_TEMPLATE_MADE:
    case PCX_TEMPLATE_NO_CANVAS: break;
    }
    return std::snprintf(text, size, "%s", "");
}

int pcx_template_summary_line(const pcx_template_summary* summary, char* text, std::size_t size)
{
    if (summary == nullptr) {
        return std::snprintf(text, size, "%s", "");
    }
    return std::snprintf(text, size, "%d areas found on canvas rows %d-%d, background %d\n", summary->areas,
                         summary->first_row, summary->last_row, summary->background);
}

const char* pcx_template_version()
{
    return PCX_TEMPLATE_VERSION;
}
