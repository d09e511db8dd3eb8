// The 8-bit pixel surface a template is made on, one per thread.  The picture
// is decoded onto it with its top-left pixel at CANVAS_ORIGIN, area detection
// rewrites it in place into area numbers, and the template rows are encoded
// from it.  The pixel at column x, row y is pixels[y * width + x]; there is no
// other stride.
//
// What a byte means, stage by stage:
//   created    CANVAS_EMPTY (255), nothing
//   decoded    a palette index of the picture, its three-pixel frame in the
//              most frequent one; the margin around it stays 255
//   masked     255 drawn matter (neither the background nor index 255), 0 not
//   grown      the same, matter grown by two pixels in every direction
//   numbered   the area number 1..count, or 0 for none; once 255 areas are
//              counted the scan stops, and 255 is also matter left unreached
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr std::uint16_t CANVAS_WIDTH = 1300;
constexpr std::uint16_t CANVAS_HEIGHT = 820;
constexpr std::uint8_t CANVAS_EMPTY = 255;
constexpr int CANVAS_ORIGIN = 10;  // both the column and the row

// A canvas: its size and its pixels.
struct canvas_record {
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t* pixels;
};

// The calling thread's canvas, so that templates made on different threads
// never share one.  Only the callers at the top (the tool's run, the
// library's maker) read it: every stage is told the record it works on, which
// a test makes of pixels of its own, of any size.
extern thread_local constinit canvas_record canvas;

// The first pixel of row `row` of a block of pixels laid out as the canvas is,
// `width` bytes to a row; and of a canvas record's row.
inline std::uint8_t* row_start(std::uint8_t* pixels, std::int32_t width, std::int32_t row)
{
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(row) * width;
    return pixels + offset;
}

inline std::uint8_t* canvas_row(const canvas_record& target, std::int32_t row)
{
    return row_start(target.pixels, target.width, row);
}

// Sets the canvas to CANVAS_WIDTH x CANVAS_HEIGHT, maps its pixels (in one
// huge page where the system allows) and fills them with CANVAS_EMPTY.  Gives
// false when the memory cannot be had.  The tool keeps the pixels until the
// process ends.
bool canvas_create();

// The bytes of canvas_create's block beyond the pixels, from the next 4 KiB
// boundary on: about 1 MiB, mapped with them and in the same huge page where
// the system gave one, so that using them costs no page faults of their own.
// The tool lends them to the loader for its input and, once the picture is
// decoded, to the writer for its encoding.  Empty where the canvas's pixels
// are not canvas_create's (a test's own); nothing else touches them.
std::span<std::uint8_t> canvas_spare_room();

// Gives back the pixels canvas_create took and leaves the record empty, for a
// process that runs the tool more than once (the fuzzer of the tool's whole
// run, from command line to exit status).
void canvas_release();

// Makes the calling thread's canvas ready for a template of its own, all
// CANVAS_EMPTY: created for the thread's first template and given back when the
// thread ends; for each template after the first emptied again, whole, unless
// the last one gave it back empty (canvas_given_back_empty).  Gives false when
// its memory cannot be had.
bool canvas_ready_for_template();

// Gives the thread's canvas back after a template for which only `rows` of it
// (rows of its own pixels, or no rows at all) were written since it was made
// ready: sets them to CANVAS_EMPTY again, so that the next template's canvas
// need not be emptied whole.
void canvas_given_back_empty(const canvas_record& rows);
