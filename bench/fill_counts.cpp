// What the fill does on a drawing, counted, against what any exact fill must
// do: bench/fill_counts DRAWING.pcx ...
//
// Built with the fill alone reporting every function entry (as the fill's
// entry test is), it counts the working runs the labelling enters.  Of the
// areas it numbers it counts the bytes set (each is set once), the maximal
// segments along rows and along columns (a fill of straight runs enters at
// least as many runs as the fewest straight segments that cover an area),
// and the bytes outside an area beside it (which a fill must find not
// fillable at least once).  Each run tests the byte past its far end and
// both neighbours of every byte it set: about 3 tests a byte set, and one a
// run.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "areas/area_detection.h"
#include "areas/fill.h"
#include "image/pcx_reader.h"
#include "library/workspace.h"
#include "support/working_run_entries.h"

int main(int argc, char** argv)
{
    const owned_workspace workspace(workspace_new());
    if (!workspace) {
        return 1;
    }
    std::printf("%-24s %9s %9s %9s %9s %9s %9s %9s\n", "drawing", "areas", "set", "beside", "row segs", "col segs",
                "runs", "tests");
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        const canvas_record& canvas = workspace->canvas.ready_for_template();
        histogram counters{};
        if (pcx_decode(static_cast<std::uint32_t>(file.size()), file.data(), CANVAS_ORIGIN, CANVAS_ORIGIN, canvas,
                       counters) != decode_result::decoded) {
            std::printf("%-24s refused\n", argv[i]);
            continue;
        }
        workspace->canvas.written_rows(canvas);
        mask_and_grow(canvas, most_frequent_index(counters).value_or(CANVAS_EMPTY), workspace->areas.line);
        working_run_entries = 0;
        const found_areas found =
            label_areas(canvas, workspace->areas.fill, workspace->areas.pieces, piece_finding::never);
        const long runs = working_run_entries;
        const int width = canvas.width;
        const int height = canvas.height;
        const auto at = [&](int x, int y) { return canvas_row(canvas, y)[x]; };
        const auto numbered = [&](int x, int y) { return at(x, y) != 0 && at(x, y) != 255; };
        long set = 0;
        long beside = 0;
        long row_segments = 0;
        long column_segments = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (numbered(x, y)) {
                    ++set;
                    row_segments += x == 0 || at(x - 1, y) != at(x, y) ? 1 : 0;
                    column_segments += y == 0 || at(x, y - 1) != at(x, y) ? 1 : 0;
                } else if ((x > 0 && numbered(x - 1, y)) || (x + 1 < width && numbered(x + 1, y)) ||
                           (y > 0 && numbered(x, y - 1)) || (y + 1 < height && numbered(x, y + 1))) {
                    ++beside;
                }
            }
        }
        std::printf("%-24s %9u %9ld %9ld %9ld %9ld %9ld %9ld\n", argv[i], found.count, set, beside, row_segments,
                    column_segments, runs, (3 * set) + runs);
    }
    return 0;
}
