#include "image/pcx_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/byte_lanes.h"
#include "image/canvas.h"
#include "image/pcx_format.h"

namespace {

// A code takes at most two bytes.
constexpr std::size_t LONGEST_CODE = 2;
static_assert(PCX_ENCODING_SLACK == LONGEST_CODE);

// The encoding buffer and where its contents go.  It is written out only when
// the next code would not fit, so the data go out in as few write_all calls as
// the buffer allows: one for any picture of area numbers without padding,
// since those take at most one byte per pixel.  Long padding (rows stored far
// longer than the picture is wide) can outgrow it.  A buffer with room for
// every code (pcx_encode_rows_into) is never written out: it has no
// descriptor.
struct encoder_output {
    int descriptor;  // -1: none
    std::uint8_t* buffer;
    std::size_t capacity;
    std::size_t used;
    int total;   // bytes written so far
    int result;  // 0, or the negative result of the write that failed
};

// After a failed write nothing more is written; the rest is dropped.
void flush(encoder_output& out)
{
    if (out.descriptor < 0) {
        out.result = -1;  // cannot happen with room for every code
    }
    if (out.result != 0) {
        out.used = 0;
        return;
    }
    const int written = write_all(out.descriptor, out.buffer, static_cast<std::uint32_t>(out.used));
    if (written < 0) {
        out.result = written;
    } else {
        out.total += written;
    }
    out.used = 0;
}

// The free part of the encoding buffer, where the next code goes, held in
// locals while a row is encoded: a store of a code through the buffer's bytes
// could otherwise be taken to change the record that says where the next one
// goes, which would then be read again after every code.
struct free_space {
    std::uint8_t* next;
    std::uint8_t* end;
};

free_space free_space_of(const encoder_output& out)
{
    return {out.buffer + out.used, out.buffer + out.capacity};
}

// Whether the buffer is known to have room for a code before it is put.
enum class room_known { yes, no };

// Appends the code of a run of `run` pixels of `value`, writing out what the
// buffer holds first where the code might not fit, unless it is known to.
// A lone value that reads as a count byte is stored as a run of one, so that
// it reads back.
template <room_known ROOM> void put_run(encoder_output& out, free_space& space, std::uint8_t value, std::int32_t run)
{
    if (ROOM == room_known::no && space.end - space.next < static_cast<std::ptrdiff_t>(LONGEST_CODE)) {
        out.used = static_cast<std::size_t>(space.next - out.buffer);
        flush(out);
        space = free_space_of(out);
    }
    if (run > 1 || value >= PCX_RUN_BASE) {
        *space.next++ = static_cast<std::uint8_t>(PCX_RUN_BASE + run);
    }
    *space.next++ = value;
}

// How many of the first `longest` pixels equal the first, compared eight at
// a time (image/byte_lanes.h).  What is left at the end, less
// than eight, is compared as the eight pixels that end at the last: those
// before it are known to be equal already.
std::int32_t run_length(const std::uint8_t* pixels, std::int32_t longest)
{
    const std::uint8_t value = pixels[0];
    std::int32_t run = 1;
    constexpr std::int32_t WORD = LANES;
    const std::uint64_t pattern = in_every_lane(value);
    const auto differing_at = [&](std::int32_t from) { return lanes_at(pixels + from) ^ pattern; };
    while (run + WORD <= longest) {
        const std::uint64_t differing = differing_at(run);
        if (differing != 0) {
            return run + first_nonzero_lane(differing);
        }
        run += WORD;
    }
    if (run < longest && longest >= WORD) {
        const std::uint64_t differing = differing_at(longest - WORD);
        return differing != 0 ? longest - WORD + first_nonzero_lane(differing) : longest;
    }
    while (run < longest && pixels[run] == value) {
        ++run;
    }
    return run;
}

// Encodes one stored row: the row's pixels, then background up to the stored
// row length.  ROOM tells whether the buffer is known to have room for the
// codes of the pixels (LONGEST_CODE for each, at most); the padding's codes
// beyond them are put as room allows.
template <room_known ROOM>
void encode_row(const std::uint8_t* row, std::int32_t width, std::int32_t stored_row_length, encoder_output& out)
{
    free_space space = free_space_of(out);
    std::int32_t position = 0;
    while (position < width) {
        const std::uint8_t value = row[position];
        const std::int32_t run = run_length(row + position, std::min<std::int32_t>(PCX_MAX_RUN, width - position));
        position += run;
        // A run of background may go on into the padding.
        std::int32_t padding = 0;
        if (value == 0 && position == width) {
            padding = std::min<std::int32_t>(PCX_MAX_RUN - run, stored_row_length - width);
            position += padding;
        }
        put_run<ROOM>(out, space, value, run + padding);
    }
    while (position < stored_row_length) {
        const std::int32_t run = std::min<std::int32_t>(PCX_MAX_RUN, stored_row_length - position);
        put_run<room_known::no>(out, space, 0, run);
        position += run;
    }
    out.used = static_cast<std::size_t>(space.next - out.buffer);
}

}  // namespace

namespace {

bool rows_on_canvas(const canvas_record& source, std::int32_t width, std::int32_t rows, std::int32_t stored_row_length)
{
    return width >= 0 && rows >= 0 && stored_row_length >= width && CANVAS_ORIGIN + width <= source.width &&
           CANVAS_ORIGIN + rows <= source.height;
}

// Starts on a 64-byte boundary, as pcx_decode does and for its reason: 32
// bytes further on, where changes elsewhere had put it, it took 6 % longer.
[[gnu::aligned(64)]] void encode_all_rows(const canvas_record& source, std::int32_t width, std::int32_t rows,
                                          std::int32_t stored_row_length, encoder_output& out)
{
    // The codes of a row's pixels: the buffer is written out before a row
    // unless it has room for them all, and they are then put without a test.
    // A buffer that could not hold them even empty takes them code by code.
    const std::size_t pixel_codes = LONGEST_CODE * static_cast<std::size_t>(width);
    for (std::int32_t i = 0; i < rows && out.result == 0; ++i) {
        const std::uint8_t* const row = row_start(source.pixels, source.width, CANVAS_ORIGIN + i) + CANVAS_ORIGIN;
        if (out.capacity - out.used < pixel_codes && out.used > 0) {
            flush(out);
        }
        if (out.capacity - out.used >= pixel_codes) {
            encode_row<room_known::yes>(row, width, stored_row_length, out);
        } else {
            encode_row<room_known::no>(row, width, stored_row_length, out);
        }
    }
}

}  // namespace

std::size_t pcx_encoded_rows_bound(const canvas_record& source, std::int32_t width, std::int32_t rows,
                                   std::int32_t stored_row_length)
{
    if (!rows_on_canvas(source, width, rows, stored_row_length)) {
        return 0;
    }
    const auto padding = static_cast<std::size_t>(stored_row_length - width);
    const std::size_t per_row =
        (LONGEST_CODE * static_cast<std::size_t>(width)) + (LONGEST_CODE * ((padding + PCX_MAX_RUN - 1) / PCX_MAX_RUN));
    return per_row * static_cast<std::size_t>(rows);
}

// The codes are written into `buffer` by way of the encoder's record, which
// the static checker does not follow.
long pcx_encode_rows_into(std::uint8_t* buffer,  // NOLINT(readability-non-const-parameter)
                          const canvas_record& source, std::int32_t width, std::int32_t rows,
                          std::int32_t stored_row_length)
{
    if (!rows_on_canvas(source, width, rows, stored_row_length)) {
        return -1;
    }
    const std::size_t capacity = pcx_encoded_rows_bound(source, width, rows, stored_row_length) + PCX_ENCODING_SLACK;
    encoder_output out{-1, buffer, capacity, 0, 0, 0};
    encode_all_rows(source, width, rows, stored_row_length, out);
    return out.result < 0 ? out.result : static_cast<long>(out.used);
}

int pcx_encode_rows(int descriptor, const canvas_record& source, std::int32_t width, std::int32_t rows,
                    std::int32_t stored_row_length, std::span<std::uint8_t> room)
{
    if (!rows_on_canvas(source, width, rows, stored_row_length)) {
        errno = EINVAL;
        return -1;
    }
    std::uint8_t* buffer = room.data();
    std::size_t capacity = room.size();
    const bool own_buffer = capacity < PCX_ENCODING_ROOM;
    if (own_buffer) {
        capacity = std::size_t{source.width} * source.height;
        buffer = static_cast<std::uint8_t*>(std::malloc(capacity));
        if (buffer == nullptr) {
            std::printf("Out of memory!\n");
            errno = ENOMEM;
            return -1;
        }
    }
    encoder_output out{descriptor, buffer, capacity, 0, 0, 0};
    encode_all_rows(source, width, rows, stored_row_length, out);
    if (out.result == 0) {
        flush(out);
    }
    if (own_buffer) {
        std::free(buffer);
    }
    return out.result < 0 ? out.result : out.total;
}
