#include "pipeline_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "areas/area_detection.h"
#include "image/canvas.h"
#include "image/pcx_reader.h"
#include "image/pcx_writer.h"
#include "library/template_maker.h"
#include "model/areas_model.h"
#include "model/pcx_model.h"
#include "output/template_output.h"
#include "pcx_template.h"

namespace {

constexpr std::size_t GUARD = 4096;
constexpr std::uint8_t GUARD_BYTE = 0xa5;
constexpr std::size_t CANVAS_SIZE = std::size_t{CANVAS_WIDTH} * CANVAS_HEIGHT;

// The canvas the checks decode onto, in guarded_canvas's block, and the
// scratch its areas are found with.
canvas_record canvas{};
area_scratch scratch{};

// The canvas pixels with a guard region on either side.
std::uint8_t* guarded_canvas()
{
    // Allocated once and never resized, so the pointer put into canvas stays valid between calls.
    // Each call works on the same memory and wipes what the previous one left.
    static std::vector<std::uint8_t> block(GUARD + CANVAS_SIZE + GUARD);
    std::fill(block.begin(), block.begin() + GUARD, GUARD_BYTE);
    std::fill(block.end() - GUARD, block.end(), GUARD_BYTE);
    std::fill(block.begin() + GUARD, block.end() - GUARD, CANVAS_EMPTY);
    // The pixels begin just past the leading guard, so a write before the first pixel or after the
    // last one lands in bytes whose value is known.
    canvas = canvas_record{CANVAS_WIDTH, CANVAS_HEIGHT, block.data() + GUARD};
    return block.data();
}

bool guards_intact(const std::uint8_t* block)
{
    const auto intact = [](const std::uint8_t* from) {
        return std::all_of(from, from + GUARD, [](std::uint8_t b) { return b == GUARD_BYTE; });
    };
    // The second guard starts after the first guard and all the pixels, at GUARD + CANVAS_SIZE
    // from the block's start.
    return intact(block) && intact(block + GUARD + CANVAS_SIZE);
}

// The template's rows, as pcx_encode_rows writes them, through a file that
// lives in memory only.
std::vector<std::uint8_t> encoded_rows(std::int32_t width, std::int32_t rows, std::int32_t stored_row_length,
                                       int& result)
{
    static const int descriptor = memfd_create("template-rows", 0);
    std::vector<std::uint8_t> data;
    // One memory file serves all calls. Truncating drops the old rows but does not move the file
    // offset, so the seek is needed too; otherwise the new rows would start behind a gap.
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0 || lseek(descriptor, 0, SEEK_SET) != 0) {
        // This value and -101 below mark failures around the encoder, not in it. check_pipeline
        // reports any negative result as a failed encoding.
        result = -100;
        return data;
    }
    // The smallest room the encoder takes, so that larger rows fill it more
    // than once.
    static std::vector<std::uint8_t> room(PCX_ENCODING_ROOM);
    result = pcx_encode_rows(descriptor, canvas, width, rows, stored_row_length, room);
    if (result > 0) {
        data.resize(static_cast<std::size_t>(result));
        // pread takes its own offset, so it reads from the start although the encoder left the
        // file offset behind the last row.
        if (pread(descriptor, data.data(), data.size(), 0) != result) {
            result = -101;
        }
    }
    return data;
}

// Whether the coded rows are the template's rows: the label map's picture
// rectangle, each row padded with 0 to the stored row length.
std::string check_rows(const std::vector<std::uint8_t>& data, std::int32_t width, std::int32_t rows,
                       std::int32_t stored_row_length)
{
    bytes decoded;
    // The comparison below indexes rows * stored_row_length decoded bytes, so it may run only when
    // the decoding found no fault.
    const std::string fault = decode_stored_rows(data, stored_row_length, rows, decoded);
    if (!fault.empty()) {
        return "encoded rows: " + fault;
    }
    for (std::int32_t row = 0; row < rows; ++row) {
        // The picture lies at CANVAS_ORIGIN in both directions, where pcx_decode was told to put
        // it. With a width of 5 and a stored length of 6, row 2 starts at decoded byte 12; its
        // first 5 bytes must equal the canvas and the sixth must be 0.
        const std::uint8_t* source = canvas_row(canvas, CANVAS_ORIGIN + row) + CANVAS_ORIGIN;
        // cppcheck-suppress redundantAssignment ; a new variable each row, not a reassignment
        const auto decoded_row = decoded.begin() + (std::ptrdiff_t{row} * stored_row_length);
        if (!std::equal(source, source + width, decoded_row) ||
            !std::all_of(decoded_row + width, decoded_row + stored_row_length, [](std::uint8_t b) { return b == 0; })) {
            return "encoded rows differ from the label map";
        }
    }
    return "";
}

// The library's entry point on the same bytes, on the guarded canvas: it
// must end as the stages below end, with the template they make, and give
// back all it allocates (the fuzzer's leak check sees to that).
std::string check_library(const std::uint8_t* data, std::uint32_t length)
{
    const std::uint8_t* const block = guarded_canvas();
    pcx_template_summary summary{};
    std::uint8_t* made = nullptr;
    std::size_t made_length = 0;
    const pcx_template_outcome outcome = pcx_template_make(data, length, &summary, &made, &made_length);
    const std::vector<std::uint8_t> template_file(made, made + made_length);
    pcx_template_free(made);
    if (!guards_intact(block)) {
        return "the library wrote outside the canvas";
    }
    const expected_run expected = expect_run(data, length);
    const pcx_template_outcome due = expected.decoded == decode_result::too_large        ? PCX_TEMPLATE_TOO_LARGE
                                     : expected.decoded != decode_result::decoded        ? PCX_TEMPLATE_REFUSED
                                     : expected.areas == 0 || expected.areas > MAX_AREAS ? PCX_TEMPLATE_BAD_AREA_COUNT
                                                                                         : PCX_TEMPLATE_MADE;
    if (outcome != due) {
        return "the library's outcome " + std::to_string(outcome) + " where " + std::to_string(due) + " was due";
    }
    if (outcome == PCX_TEMPLATE_MADE ? template_file != expected.template_file : !template_file.empty()) {
        return "the library's template differs from the stages' one";
    }
    if ((outcome == PCX_TEMPLATE_MADE || outcome == PCX_TEMPLATE_BAD_AREA_COUNT) &&
        summary.areas != static_cast<std::int32_t>(expected.areas)) {
        return "the library's summary differs from the stages' count";
    }
    return "";
}

}  // namespace

std::string check_pipeline(const std::uint8_t* data, std::size_t size)
{
    if (size < PCX_MIN_FILE_SIZE || size > UINT32_MAX) {
        return "";  // the run stops at its size test
    }
    const auto length = static_cast<std::uint32_t>(size);
    if (std::string library = check_library(data, length); !library.empty()) {
        return library;
    }
    std::uint8_t* const block = guarded_canvas();

    pcx_header header{};
    pcx_palette_trailer trailer{};
    prepare_template(data, length, header, trailer);
    if (trailer[0] != PCX_PALETTE_MARKER ||
        !std::equal(template_palette[0].begin(), template_palette[0].end(), trailer.begin() + 1) ||
        std::memcmp(header.data(), data, header.size()) != 0) {
        return "template header or palette wrong";
    }

    histogram counters{};
    const auto decoded = static_cast<int>(pcx_decode(length, data, CANVAS_ORIGIN, CANVAS_ORIGIN, canvas, counters));
    static plain_reading expected;
    read_plainly(data, length, expected);
    if (decoded != expected.result) {
        return "reader result " + std::to_string(decoded) + " where " + std::to_string(expected.result) + " was due";
    }
    if (decoded == 0 &&
        (counters != expected.counters || std::memcmp(canvas.pixels, expected.pixels.data(), CANVAS_SIZE) != 0)) {
        return "the reader's canvas or counts differ from a plain reading";
    }
    if (!guards_intact(block)) {
        return "the reader wrote outside the canvas";
    }
    if (decoded != 0) {
        const bool untouched =
            std::all_of(canvas.pixels, canvas.pixels + CANVAS_SIZE, [](std::uint8_t b) { return b == CANVAS_EMPTY; });
        return untouched ? "" : "a refused picture changed the canvas";
    }

    const int background = most_frequent_index(counters).value_or(CANVAS_EMPTY);
    // Grown and numbered in the columns decoding can leave matter in, as a
    // template is made, and held below to the plain growth, scan and fill of
    // every column.
    const column_band matter_columns = decoded_columns(canvas, pcx_width(header.data()));
    mask_and_grow(canvas, matter_columns, static_cast<std::uint8_t>(background), scratch.line);
    static std::vector<std::uint8_t> plain_grown;
    plain_grown.assign(expected.pixels.begin(), expected.pixels.end());
    for (std::uint8_t& byte : plain_grown) {
        byte = (byte == background || byte == CANVAS_EMPTY) ? 0 : 255;
    }
    plain_growth(plain_grown, CANVAS_WIDTH, CANVAS_HEIGHT);
    if (std::memcmp(canvas.pixels, plain_grown.data(), CANVAS_SIZE) != 0) {
        return "the growth differs from a plain growth of every column";
    }
    // The numbering held to the plain scan and fill on a copy of the grown
    // mask: where a fill runs out of budget, the order of its runs decides
    // which bytes a later area takes.
    static std::vector<std::uint8_t> plain;
    plain.assign(canvas.pixels, canvas.pixels + CANVAS_SIZE);
    int plain_first_row = 0;
    int plain_last_row = 0;
    const unsigned plain_count =
        plain_area_scan(plain, CANVAS_WIDTH, CANVAS_HEIGHT, FILL_BUDGET, plain_first_row, plain_last_row);
    // Numbered with the pieces found first on every other input, however
    // their segments run, as where that is judged to pay on the others.
    const piece_finding finding = length % 2 == 0 ? piece_finding::always : piece_finding::where_it_pays;
    const found_areas found =
        label_areas(canvas, growth_columns(canvas, matter_columns), scratch.fill, scratch.pieces, finding);
    const unsigned count = found.count;
    const row_band matter = found.matter_rows.value_or(row_band{PLAIN_FIRST_ROW_NONE, PLAIN_LAST_ROW_NONE});
    if (!guards_intact(block)) {
        return "area detection wrote outside the canvas";
    }
    if (count != plain_count || matter.first != plain_first_row || matter.last != plain_last_row ||
        std::memcmp(canvas.pixels, plain.data(), CANVAS_SIZE) != 0) {
        return "the areas differ from those of a plain scan and fill";
    }
    if (count > 255 ||
        !std::all_of(canvas.pixels, canvas.pixels + CANVAS_SIZE, [count](std::uint8_t b) { return b <= count; })) {
        return "the label map holds more than the area numbers";
    }
    if (count == 0 && found.matter_rows) {
        return "rows reported without areas";
    }

    const std::int32_t width = pcx_width(header.data());
    const std::int32_t rows = pcx_height(header.data());
    const std::int32_t stored_row_length = pcx_stored_row_length(header.data());
    int result = 0;
    const std::vector<std::uint8_t> encoded = encoded_rows(width, rows, stored_row_length, result);
    if (result < 0) {
        return "encoding failed with " + std::to_string(result);
    }
    return check_rows(encoded, width, rows, stored_row_length);
}

expected_run expect_run(const std::uint8_t* data, std::uint32_t length)
{
    expected_run expected;
    guarded_canvas();
    pcx_header header{};
    pcx_palette_trailer trailer{};
    prepare_template(data, length, header, trailer);
    histogram counters{};
    expected.decoded = pcx_decode(length, data, CANVAS_ORIGIN, CANVAS_ORIGIN, canvas, counters);
    if (expected.decoded != decode_result::decoded) {
        return expected;
    }
    const int background = most_frequent_index(counters).value_or(CANVAS_EMPTY);
    expected.areas = find_areas(canvas, static_cast<std::uint8_t>(background), scratch).count;
    int result = 0;
    const std::vector<std::uint8_t> rows =
        encoded_rows(pcx_width(header.data()), pcx_height(header.data()), pcx_stored_row_length(header.data()), result);
    expected.template_file.assign(header.begin(), header.end());
    expected.template_file.insert(expected.template_file.end(), rows.begin(), rows.end());
    expected.template_file.insert(expected.template_file.end(), trailer.begin(), trailer.end());
    return expected;
}
