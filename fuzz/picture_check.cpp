/*
 * Builds a picture, its row stride and its options out of the input bytes, has the library turn it
 * into a PCX drawing, and tests the result against rules that hold for any input. check_picture
 * first settles the refusals, then the record's sizes and mode, and only then parses the returned
 * file with read_drawing. That parser works straight from the file's bytes, so the palette and
 * index tests do not lean on the library's own reader. on_white gives the colour expected for
 * pixels that are neither scaled nor reduced. Last, the drawing goes through the template maker,
 * which must accept it or refuse it for a known cause.
 */
#include "picture_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "model/pcx_model.h"
#include "pcx_template.h"

namespace {

constexpr std::uint32_t MOST_SIDE = 2600;
// 2^20 is 1048576, so a width of 2600 leaves room for at most 403 rows.
constexpr std::size_t MOST_PIXELS = std::size_t{1} << 20;

// The pixel laid on white, worked out in floating point and rounded: the
// library's integer mix must give the same.
std::uint32_t on_white(const std::uint8_t* pixel)
{
    std::uint32_t colour = 0;
    for (int c = 0; c < 3; ++c) {
        // Black at alpha 128 gives 255 * 127 / 255 = 127, and alpha 0 gives white whatever the
        // colour. The divisor is odd, so no result lies exactly halfway between two integers and
        // rounding has no ties.
        const double mixed = ((pixel[c] * pixel[3]) + (255.0 * (255 - pixel[3]))) / 255.0;
        // The first channel ends in the highest byte, the same packing read_drawing uses for
        // palette entries, so the two compare directly.
        colour = (colour << 8) | static_cast<std::uint32_t>(std::lround(mixed));
    }
    return colour;
}

struct drawing_read {
    int width = 0;
    int height = 0;
    // One byte per pixel, rows packed at width with the padding left out. Like the other fields it
    // is complete only after read_drawing has returned an empty text.
    bytes indices;
    std::vector<std::uint32_t> palette;
};

std::string read_drawing(const std::vector<std::uint8_t>& file, drawing_read& read)
{
    // The size test stands first because the later operands index the file unchecked. The least
    // size is 128 bytes of header plus 769 of palette trailer, 897 in all.
    if (file.size() < 128 + 769 || file[0] != 10 || file[1] != 5 || file[2] != 1 || file[3] != 8 || file[65] != 1) {
        return "not a version 5 PCX of 1 plane of 8 bits";
    }
    if ((file[4] | file[5] | file[6] | file[7]) != 0) {
        return "a window that does not start at 0, 0";
    }
    // The header holds the last column and row, little-endian, and with the origin at 0 the size
    // is one more: bytes 255 and 4 give 1279, so a width of 1280.
    read.width = (file[8] | (file[9] << 8)) + 1;
    read.height = (file[10] | (file[11] << 8)) + 1;
    const int stored = file[66] | (file[67] << 8);
    // An odd width is stored with one byte more: 1279 becomes 1280, while 1280 stays.
    if (stored != read.width + (read.width % 2)) {
        return "rows not stored at an even length";
    }
    if (file[file.size() - 769] != 12) {
        return "no palette marker at the trailer's place";
    }
    bytes rows;
    const std::string decoded =
        decode_stored_rows(bytes(file.begin() + 128, file.end() - 769), stored, read.height, rows);
    if (!decoded.empty()) {
        return "rows: " + decoded;
    }
    for (int y = 0; y < read.height; ++y) {
        for (int x = 0; x < stored; ++x) {
            const std::uint8_t value = rows[static_cast<std::size_t>((y * stored) + x)];
            // Since stored is at most one above the width, this concerns a single byte at the end
            // of odd rows.
            if (x >= read.width && value != 0) {
                return "padding other than 0";
            }
            if (x < read.width) {
                read.indices.push_back(value);
            }
        }
    }
    for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t at = file.size() - 768 + (3 * i);
        read.palette.push_back((std::uint32_t{file[at]} << 16) | (std::uint32_t{file[at + 1]} << 8) | file[at + 2]);
    }
    return "";
}

}  // namespace

std::string check_picture(const std::uint8_t* data, std::size_t size)
{
    // Bytes past the end of the input read as 0, so an empty input still makes a picture: mode 0,
    // 1 x 1, stride 4.
    const auto byte = [&](std::size_t at) -> unsigned { return at < size ? data[at] : 0U; };
    const auto mode_value = static_cast<int>(byte(0) & 7U);
    const bool keep_size = (byte(0) & 8U) != 0;
    const std::uint32_t width = 1 + ((byte(1) | (byte(2) << 8)) % MOST_SIDE);
    std::uint32_t height = 1 + ((byte(3) | (byte(4) << 8)) % MOST_SIDE);
    // The division rounds down, so width * height cannot pass MOST_PIXELS, and the inner max keeps
    // at least one row.
    height = std::min<std::uint32_t>(height, static_cast<std::uint32_t>(std::max<std::size_t>(1, MOST_PIXELS / width)));
    const std::size_t stride = byte(5) == 255 ? (std::size_t{width} * 4) - 1 : (std::size_t{width} * 4) + byte(5);
    // The last row gets no added bytes, so the buffer ends with the last pixel. Width 2, height 3
    // and 1 added byte give a stride of 9 and 9 * 2 + 8 = 26 bytes.
    std::vector<std::uint8_t> pixels((stride * (height - 1)) + (std::size_t{width} * 4), 255);
    // Guards the remainder below against a division by 0 when no pixel bytes follow the six
    // leading ones.
    if (size > 6) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = data[6 + (i % (size - 6))];
        }
    }
    // The mode as a C caller sets it, any int, without loading it as the
    // enumeration.
    const pcx_template_picture picture{pixels.data(), width, height, stride};
    pcx_template_drawing_options options{PCX_TEMPLATE_AUTOMATIC, keep_size ? 1 : 0};
    static_assert(sizeof(options.mode) == sizeof(mode_value));
    std::memcpy(&options.mode, &mode_value, sizeof(mode_value));
    pcx_template_drawing_record record{};
    std::uint8_t* made = nullptr;
    std::size_t length = 0;
    const pcx_template_drawing_outcome outcome =
        pcx_template_drawing_from_pixels(&picture, &options, &record, &made, &length);
    // Copied before the library's block is freed. If the call leaves the null pointer and 0 length
    // as set above, the copy is empty, which the refusal test below relies on.
    const std::vector<std::uint8_t> file(made, made + length);
    pcx_template_free(made);

    const bool short_rows = byte(5) == 255;
    // Settled before anything else, since all later tests presume a valid call. A refusal must
    // also hand back no file.
    if (short_rows || mode_value > 3) {
        return outcome == PCX_TEMPLATE_DRAWING_INVALID_ARGUMENT && file.empty()
                   ? ""
                   : "rows too short or an unknown mode, and not refused as invalid";
    }
    if (outcome == PCX_TEMPLATE_DRAWING_TOO_MANY_COLOURS) {
        // Only the mode that takes colours as they are may give up over their number; the others
        // must always end with a drawing.
        return mode_value == PCX_TEMPLATE_AS_THEY_ARE && record.colours == 0 ? ""
                                                                             : "too many colours where none were asked";
    }
    if (outcome != PCX_TEMPLATE_DRAWING_MADE) {
        return "a picture of at most 2^20 pixels not made: outcome " + std::to_string(outcome);
    }
    if (record.picture_width != width || record.picture_height != height) {
        return "the record's picture size is not the picture's";
    }
    const bool larger = width > 1280 || height > 800;
    // A fitted picture must touch at least one limit and grow in neither direction: 2560 x 400
    // passes as 1280 x 200, but not as 1000 x 156.
    if (keep_size || !larger) {
        if (record.width != width || record.height != height || record.scale != 1.0) {
            return "a picture kept at its size, or one that fits, was scaled";
        }
    } else if (record.width > 1280 || record.height > 800 || (record.width != 1280 && record.height != 800) ||
               record.width > width || record.height > height) {
        return "a larger picture not fitted to 1280 x 800";
    }
    // Automatic is only a request, so the record must name the concrete mode that was chosen, and
    // any other request must come back unchanged.
    if ((mode_value != PCX_TEMPLATE_AUTOMATIC && record.mode != mode_value) || record.mode == PCX_TEMPLATE_AUTOMATIC) {
        return "the record's mode is not the one taken";
    }
    drawing_read read;
    if (std::string wrong = read_drawing(file, read); !wrong.empty()) {
        return wrong;
    }
    if (static_cast<std::uint32_t>(read.width) != record.width ||
        static_cast<std::uint32_t>(read.height) != record.height) {
        return "the drawing's size is not the record's";
    }
    const std::set<std::uint8_t> used(read.indices.begin(), read.indices.end());
    // The set is sorted, so rbegin is the highest index, and it is never empty because both sides
    // are at least 1.
    if (used.contains(255) || *used.rbegin() >= record.colours || record.colours > 255) {
        return "index 255 used, or an index past the drawing's colours";
    }
    // With every index already known to be below colours, equal counts mean that 0 to colours - 1
    // all occur. Line art is exempt, as a blank picture uses only one of its two entries.
    if (record.mode != PCX_TEMPLATE_LINE_ART && used.size() != record.colours) {
        return "a colour of the palette that no pixel uses";
    }
    for (std::size_t i = record.colours; i < 256; ++i) {
        if (read.palette[i] != 0xFFFFFF) {
            return "a palette entry beyond the colours used is not white";
        }
    }
    if (record.mode == PCX_TEMPLATE_LINE_ART && (read.palette[0] != 0xFFFFFF || read.palette[1] != 0)) {
        return "line art not black on white";
    }
    // Only at the original size does each index belong to exactly one source pixel. The indices
    // are packed by width, the source rows lie a stride apart.
    if (record.mode == PCX_TEMPLATE_AS_THEY_ARE && record.width == width && record.height == height) {
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t at = (std::size_t{y} * width) + x;
                if (read.palette[read.indices[at]] != on_white(&pixels[(y * stride) + (std::size_t{x} * 4)])) {
                    return "a colour taken as it is not kept exactly";
                }
            }
        }
    }
    pcx_template_summary summary{};
    std::uint8_t* template_bytes = nullptr;
    std::size_t template_length = 0;
    const pcx_template_outcome made_template = pcx_template_make(file.data(), static_cast<std::uint32_t>(file.size()),
                                                                 &summary, &template_bytes, &template_length);
    pcx_template_free(template_bytes);
    // Only a drawing kept at its size can get here above these limits, since a fitted one is at
    // most 1280 x 800.
    const bool too_large = record.width > 1290 || record.height > 810;
    // The pixels are arbitrary, so the number of areas may be unusable; that outcome is as good as
    // a made template here.
    if (too_large ? made_template != PCX_TEMPLATE_TOO_LARGE
                  : made_template != PCX_TEMPLATE_MADE && made_template != PCX_TEMPLATE_BAD_AREA_COUNT) {
        return "the maker does not take the drawing: outcome " + std::to_string(made_template);
    }
    return "";
}
