// Bounded directional flood fill (a 4-connected scanline fill with a limit
// on its nesting).  One fill gives the label to every byte of
// the canvas it is told joined to the start, through left, right, upper and
// lower neighbours, by bytes whose value is greater than the label.  It works
// in straight runs: a run sets bytes in its direction as far as they go, then,
// walking back from its far end, starts two runs across its direction at every
// byte it set.  At most `budget` working runs are nested; deeper runs do
// nothing, and what only they would have reached keeps its value.
//
// The nesting is kept on a stack the caller lends (fill_stack), not on the
// call stack: a fill of any depth takes the same few hundred bytes of the
// calling thread's stack, so it runs on threads of any stack size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "image/canvas.h"

// The most working runs a fill nests, and so the depth of its stack: the
// budget the areas are numbered with.  A larger budget nests no deeper.
constexpr std::int32_t FILL_BUDGET = 2000;

// The way a run goes.
enum class fill_direction : std::uint8_t {
    up = 1,     // towards row 0
    right = 2,  // towards higher columns
    down = 3,   // towards higher rows
    left = 4,   // towards column 0
};

// Where a fill starts: the byte at (column, row), its first run going
// `direction`.
struct fill_start {
    std::int32_t column;
    std::int32_t row;
    fill_direction direction;
};

// What a fill gives and how far it may go: `label` to every byte it reaches,
// with at most `budget` working runs nested.
struct fill_terms {
    std::int32_t label;
    std::int32_t budget;
};

// A run of a fill still walking back, as its stack holds it.
struct nested_run {
    // Of a run along a row, the rows on its first and its second side
    // (nullptr off the canvas); unused by a run along a column.  Kept so that
    // a walk that goes on after a deeper run need not find them again.
    const std::uint8_t* first_line;
    const std::uint8_t* second_line;
    std::int32_t line;      // the row of a run along a row, the column of one along a column
    std::int32_t start;     // where the run began along its line
    std::int32_t position;  // where its walk back stands along its line
    fill_direction direction;
    std::uint8_t side;  // the runs across made there so far: 0, 1 (the first side) or 2
    // Of a run along a column, whether the columns on its first and second
    // side lie on the canvas.
    bool first_on_canvas;
    bool second_on_canvas;
};

// The stack a fill nests its runs on, innermost last: FILL_BUDGET of them,
// 32 bytes each.  Its owner's, lent to one fill at a time and kept for the
// next; what it holds between fills means nothing.
using fill_stack = std::array<nested_run, FILL_BUDGET>;

// For tests and benchmarks (labelling calls fill_piece): a fill from `start`,
// nesting its runs on `stack`: the first run and every run nested in it.
void fill_area(fill_stack& stack, const canvas_record& target, fill_start start, fill_terms terms);

// The same fill, for a start known to lie in a piece (a 4-connected component
// of nonzero bytes, pieces.h) of `piece_size` bytes, and a label of 0 or more:
// the bytes the fill can set, those above the label, are then among them.
// Once it has set that many, every run still to come could only meet bytes
// already set, and would end at its entry test: the fill ends there instead.
// What it sets is then the same as fill_area's, whatever the budget; a size
// too small for the piece would end it too soon.  Where the size is not known
// the fill ends only when its runs do.  Gives whether it set the whole piece:
// never where the size is not known, nor where the budget cut it short.
bool fill_piece(fill_stack& stack, const canvas_record& target, fill_start start, fill_terms terms,
                std::optional<std::int64_t> piece_size);

// How a working run ends: the piece all set (the fill is over), done at
// once (no run across it could do anything), or on the stack to walk back.
enum class run_end { all_set, done, walking };

// What one fill works with, its own for its duration.
struct fill_context;

// For tests, which count its entries: a working run in DIRECTION from
// (column, row), which lies on the canvas, is fillable and has budget left,
// entered once for every working run of a fill.  It sets the run's bytes and
// puts the run on the stack to walk back, unless the budget leaves nothing
// to nest below it.
template <fill_direction DIRECTION> run_end fill_working_run(fill_context& fill, std::int32_t column, std::int32_t row);
