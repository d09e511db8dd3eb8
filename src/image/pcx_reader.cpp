#include "image/pcx_reader.h"

#include <algorithm>
#include <cstring>

#include "image/byte_lanes.h"
#include "image/canvas.h"
#include "image/pcx_format.h"

namespace {

constexpr int FRAME_THICKNESS = 3;

bool header_accepted(std::uint32_t length, const std::uint8_t* data)
{
    return length >= PCX_MIN_FILE_SIZE && data[PCX_MANUFACTURER] == PCX_MANUFACTURER_ID &&
           data[PCX_VERSION] > PCX_NEWEST_REFUSED_VERSION && data[PCX_ENCODING] == PCX_RLE_ENCODING &&
           data[PCX_BITS_PER_PIXEL] == PCX_ACCEPTED_BITS && data[PCX_PLANES] == PCX_ACCEPTED_PLANES;
}

// The frame bands may reach into the margin for pictures thinner than the
// frame; anything that would fall off the canvas is left out.
void paint_frame(int left, int top, int width, int height, const canvas_record& target, std::uint8_t value)
{
    std::uint8_t* const pixels = target.pixels;
    const int canvas_width = target.width;
    const int canvas_height = target.height;
    for (int band = 0; band < FRAME_THICKNESS; ++band) {
        for (const int row : {top + band, top + height - 1 - band}) {
            if (row >= 0 && row < canvas_height) {
                std::memset(row_start(pixels, canvas_width, row) + left, value, static_cast<std::size_t>(width));
            }
        }
        for (const int column : {left + band, left + width - 1 - band}) {
            if (column >= 0 && column < canvas_width) {
                for (int row = top; row < top + height; ++row) {
                    row_start(pixels, canvas_width, row)[column] = value;
                }
            }
        }
    }
}

// Sets `count` bytes, 1 to PCX_MAX_RUN, to `value`.  A drawing's runs are
// mostly a few bytes long, too short to pay for a call to memset: they are
// written here as at most eight words, the last of them overlapping the one
// before so that not a byte beyond the run is touched.
void set_run(std::uint8_t* to, std::uint8_t value, std::size_t count)
{
    const std::uint64_t word = in_every_lane(value);
    const auto put = [word](std::uint8_t* at, std::size_t length) { std::memcpy(at, &word, length); };
    if (count >= sizeof word) {
        for (std::size_t done = 0; done + sizeof word < count; done += sizeof word) {
            put(to + done, sizeof word);
        }
        put(to + count - sizeof word, sizeof word);
    } else if (count >= 4) {
        put(to, 4);
        put(to + count - 4, 4);
    } else {
        to[0] = value;
        to[count / 2] = value;
        to[count - 1] = value;
    }
}

// Sets a run of `count` bytes, 0 to PCX_MAX_RUN, to `value` by setting all
// the RUN_WITH_SLACK bytes from `to` in a few stores of fixed size: beyond its
// end, as many bytes as the run is short of them (all of them for a count of
// 0), at most SLACK.  It is for runs that end well inside the picture row,
// where the codes that follow set those bytes again (and where the data end
// first, decode_codes puts them back): it saves the tests of length that
// set_run makes, which the runs of every length in a drawing keep
// mispredicting.
constexpr int RUN_WITH_SLACK = PCX_MAX_RUN + 1;
constexpr int SLACK = RUN_WITH_SLACK;

void set_run_with_slack(std::uint8_t* to, std::uint8_t value)
{
    std::memset(to, value, RUN_WITH_SLACK);
}

struct picture_window {
    int canvas_width;
    int width;
    int stored_row_length;
    int first_row;                   // the canvas rows of the picture's first row
    int end_row;                     // and of the row after its last
    std::uint8_t* first_pixel;       // of the picture's first row
    const std::uint8_t* canvas_end;  // just past the canvas's last byte
};

// Decodes the codes onto the picture's rows and counts what it decodes.  A
// PADDED row is stored longer than the picture row; what lies beyond the
// picture's width in it is padding, neither drawn nor counted.  An unpadded
// row ends after width pixels, and a run crossing its end spills into the
// canvas bytes that follow it.  The codes are read up to the file's end,
// trailer included: a picture whose data do not fill its rows takes the
// trailer's bytes for codes, and what the data do not reach stays empty.
template <bool PADDED>
void decode_codes(std::uint32_t length, const std::uint8_t* data, const picture_window& window, histogram& counters)
{
    const int width = window.width;
    const int canvas_width = window.canvas_width;
    int row = window.first_row;
    int column = 0;  // within the stored row
    std::uint8_t* line = window.first_pixel;
    std::uint32_t position = PCX_HEADER_SIZE;
    // A run that crosses the end of a row on a picture as wide as the canvas
    // spills past the canvas's last column into the first pixels of the next
    // row: `spilled` of them, with `spill_value` (none when 0 or less).
    int spilled = 0;
    std::uint8_t spill_value = 0;
    while (position < length) {
        const std::uint8_t code = data[position++];
        if (code < PCX_RUN_BASE) {
            // A lone pixel, the commonest code in a drawing.
            if (!PADDED || column < width) {
                line[column] = code;
                ++counters[code];
            }
            ++column;
        } else {
            if (position >= length) {
                break;  // a count byte without its value byte ends the data
            }
            const int count = code & PCX_MAX_RUN;
            const std::uint8_t value = data[position++];
            if (column + RUN_WITH_SLACK <= width) {
                set_run_with_slack(line + column, value);
                counters[value] += static_cast<std::uint32_t>(count);
            } else if (const int kept = PADDED ? std::clamp(width - column, 0, count) : count; kept > 0) {
                // The part of the run that the row keeps: nothing of a count
                // of 0 or of a run in the padding.  Only a run that spills past
                // the last row can reach the canvas's end; what would fall
                // beyond it is dropped.
                std::uint8_t* const start = line + column;
                set_run(start, value,
                        std::min(static_cast<std::size_t>(kept), static_cast<std::size_t>(window.canvas_end - start)));
                counters[value] += static_cast<std::uint32_t>(kept);
                spill_value = value;
            }
            column += count;
        }
        if (column >= window.stored_row_length) {
            spilled = PADDED ? 0 : column - canvas_width;  // padding is never written
            column = 0;
            line += canvas_width;
            if (++row == window.end_row) {
                return;
            }
        }
    }
    // The data ended inside a row: the slack that the last runs set beyond
    // it goes back to what was there, the spill of the row before or the
    // value of a canvas where nothing was decoded.
    for (int x = column; x < std::min(width, column + SLACK); ++x) {
        line[x] = x < spilled ? spill_value : CANVAS_EMPTY;
    }
}

}  // namespace

// Starts on a 64-byte boundary, so that where the rest of the code lies
// cannot move its decoding loop across the processor's fetch lines: placed 32
// bytes further on by changes elsewhere, it decoded the large drawings 15 %
// slower, their whole runs 2 to 4 %, with the same instructions.
[[gnu::aligned(64)]] decode_result pcx_decode(std::uint32_t length, const std::uint8_t* data, int origin_column,
                                              int origin_row, const canvas_record& target, histogram& counters)
{
    if (!header_accepted(length, data)) {
        return decode_result::refused;
    }
    const int width = pcx_width(data);
    const int height = pcx_height(data);
    if (width <= 0 || height <= 0) {
        return decode_result::refused;
    }
    const int canvas_width = target.width;
    std::uint8_t* const pixels = target.pixels;
    if (origin_column < 0 || origin_row < 0 || origin_column + width > canvas_width ||
        origin_row + height > target.height) {
        return decode_result::too_large;
    }

    counters.fill(0);
    const picture_window window{canvas_width,
                                width,
                                pcx_stored_row_length(data),
                                origin_row,
                                origin_row + height,
                                row_start(pixels, canvas_width, origin_row) + origin_column,
                                pixels + (std::ptrdiff_t{canvas_width} * target.height)};
    if (window.stored_row_length > width) {
        decode_codes<true>(length, data, window, counters);
    } else {
        decode_codes<false>(length, data, window, counters);
    }

    // Without a pixel decoded the picture is CANVAS_EMPTY throughout, and so
    // is its frame.
    if (const std::optional<std::uint8_t> frame_index = most_frequent_index(counters)) {
        paint_frame(origin_column, origin_row, width, height, target, *frame_index);
    }
    return decode_result::decoded;
}

std::optional<std::uint8_t> most_frequent_index(const histogram& counters)
{
    std::uint32_t best = 0;
    std::optional<std::uint8_t> result;
    for (std::size_t i = 0; i < counters.size(); ++i) {
        if (counters[i] > best) {
            best = counters[i];
            result = static_cast<std::uint8_t>(i);
        }
    }
    return result;
}
