// Bounded directional flood fill (a 4-connected scanline fill with a limit
// on its nesting).  One fill gives the label to every byte of
// the canvas it is told joined to the start, through left, right, upper and
// lower neighbours, by bytes whose value is greater than the label.  It works
// in straight runs: a run sets bytes in its direction as far as they go, then,
// walking back from its far end, starts two runs across its direction at every
// byte it set.  At most `budget` working runs are nested; deeper runs do
// nothing, and what only they would have reached keeps its value.
//
// The nesting is kept on a stack of the fill's own, one per thread, not on
// the call stack: a fill of any depth takes the same few hundred bytes of the
// calling thread's stack, so it runs on threads of any stack size.
#pragma once

#include <cstdint>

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

// What the calling thread's last fill was given, and what was left of its
// piece when it ended; each thread has its own.  The runs of a fill work on
// a record of their own (fill_context), not on this one.
struct fill_state_record {
    std::int32_t label;   // written into the area; bytes above it are fillable
    std::int32_t budget;  // the fill's budget: working runs that may be nested
    std::int64_t unset;   // bytes of the start's piece left unset; below 0 when its size was not known
};

// The size of a piece that is not known: the fill then ends only when its runs
// do.
constexpr std::int64_t PIECE_SIZE_UNKNOWN = -1;

extern thread_local constinit fill_state_record fill_state;

// Makes the calling thread's stack of nested runs (FILL_BUDGET of them, 32
// bytes each) ready, on its first call; it is given back when the thread
// ends.  Gives false when its memory cannot be had.  A fill on a thread
// where it cannot be had sets nothing, so callers that must tell call this
// first.
bool fill_ready();

// For tests and benchmarks (labelling calls fill_piece): starts a fill,
// stores label and budget, then performs the first run and every run nested
// in it.  Afterwards fill_state.budget is the budget given.
void fill_area(const canvas_record& target, fill_direction direction, std::int32_t column, std::int32_t row,
               std::int32_t label, std::int32_t budget);

// The same fill, for a start known to lie in a piece of `piece_size` nonzero
// bytes, 4-connected, and a label of 0 or more: the bytes the fill can set,
// those above the label, are then among them.  Once it has set that many,
// every run still to come could only meet bytes already set, and would end at
// its entry test: the fill ends there instead.  What it sets is then the same
// as fill_area's, whatever the budget; a size too small for the piece would
// end it too soon.  Gives whether it set the whole piece: never where the
// size is not known (PIECE_SIZE_UNKNOWN), nor where the budget cut it short.
bool fill_piece(const canvas_record& target, fill_direction direction, std::int32_t column, std::int32_t row,
                std::int32_t label, std::int32_t budget, std::int64_t piece_size);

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
