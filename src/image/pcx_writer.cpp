#include "image/pcx_writer.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/canvas.h"
#include "image/pcx_format.h"

int write_all(int descriptor, const std::uint8_t* bytes, std::uint32_t length)
{
    std::size_t remaining = length;
    const std::uint8_t* position = bytes;
    while (true) {
        const ssize_t written = write(descriptor, position, remaining);
        if (written < 0) {
            return static_cast<int>(written);
        }
        if (static_cast<std::size_t>(written) == remaining) {
            return static_cast<int>(length);
        }
        if (written == 0) {
            return -1;  // no progress: the descriptor takes nothing more
        }
        position += written;
        remaining -= static_cast<std::size_t>(written);
    }
}

namespace {

// A code takes at most two bytes.
constexpr std::size_t LONGEST_CODE = 2;

// Appends the code of a run of `run` pixels of `value`.  A lone value that
// reads as a count byte is stored as a run of one, so that it reads back.
std::uint8_t* put_run(std::uint8_t* out, std::uint8_t value, std::int32_t run)
{
    if (run > 1 || value >= PCX_RUN_BASE) {
        *out++ = static_cast<std::uint8_t>(PCX_RUN_BASE + run);
    }
    *out++ = value;
    return out;
}

// How many of the first `longest` pixels equal the first, compared eight at
// a time where the machine's byte order allows.
std::int32_t run_length(const std::uint8_t* pixels, std::int32_t longest)
{
    const std::uint8_t value = pixels[0];
    std::int32_t run = 1;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::int32_t WORD = sizeof(std::uint64_t);
        const std::uint64_t pattern = value * 0x0101010101010101ULL;
        while (run + WORD <= longest) {
            std::uint64_t word = 0;
            std::memcpy(&word, pixels + run, WORD);
            const std::uint64_t differing = word ^ pattern;
            if (differing != 0) {
                return run + (std::countr_zero(differing) / 8);
            }
            run += WORD;
        }
    }
    while (run < longest && pixels[run] == value) {
        ++run;
    }
    return run;
}

// Encodes one stored row into out and gives the bytes used: the row's pixels,
// then background up to the stored width.
std::size_t encode_row(const std::uint8_t* row, std::int32_t width, std::int32_t stored_width, std::uint8_t* out)
{
    std::uint8_t* const start = out;
    std::int32_t position = 0;
    while (position < width) {
        const std::uint8_t value = row[position];
        const std::int32_t run = run_length(row + position, std::min<std::int32_t>(PCX_MAX_RUN, width - position));
        position += run;
        // A run of background may go on into the padding.
        std::int32_t padding = 0;
        if (value == 0 && position == width) {
            padding = std::min<std::int32_t>(PCX_MAX_RUN - run, stored_width - width);
            position += padding;
        }
        out = put_run(out, value, run + padding);
    }
    while (position < stored_width) {
        const std::int32_t run = std::min<std::int32_t>(PCX_MAX_RUN, stored_width - position);
        out = put_run(out, 0, run);
        position += run;
    }
    return static_cast<std::size_t>(out - start);
}

}  // namespace

int pcx_encode_rows(int descriptor, std::int32_t width, std::int32_t rows, std::int32_t stored_width)
{
    const std::int32_t canvas_width = canvas.width;
    if (width < 0 || rows < 0 || stored_width < width || CANVAS_ORIGIN + stored_width > canvas_width ||
        CANVAS_ORIGIN + rows > canvas.height) {
        return -1;
    }
    const std::size_t capacity = std::size_t{canvas.width} * canvas.height;
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (buffer == nullptr) {
        std::printf("Out of memory!\n");
        return -1;
    }

    // Area numbers never read as count bytes, so the encoding takes at most one
    // byte per pixel and the whole picture fits the buffer.  Only values that
    // must be stored as runs of one could pass that; should the buffer ever run
    // short, what it holds is written out first.
    const std::size_t longest_row = LONGEST_CODE * static_cast<std::size_t>(stored_width);
    std::size_t used = 0;
    int total = 0;
    int result = 0;
    for (std::int32_t i = 0; i < rows && result >= 0; ++i) {
        if (capacity - used < longest_row) {
            result = write_all(descriptor, buffer, static_cast<std::uint32_t>(used));
            total += result;
            used = 0;
        }
        const std::uint8_t* row = canvas.pixels + (std::size_t(CANVAS_ORIGIN + i) * canvas.width) + CANVAS_ORIGIN;
        used += encode_row(row, width, stored_width, buffer + used);
    }
    if (result >= 0) {
        result = write_all(descriptor, buffer, static_cast<std::uint32_t>(used));
        total += result;
    }
    std::free(buffer);
    return result < 0 ? result : total;
}
