// Each stage of a run, on the largest picture the tool takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "areas/area_detection.h"
#include "image/canvas.h"
#include "image/pcx_reader.h"
#include "image/pcx_writer.h"
#include "library/workspace.h"
#include "pcx_template.h"
#include "pictures.h"

namespace {

const std::vector<std::uint8_t>& file_of(int which)
{
    static const std::vector<std::uint8_t> files[] = {pcx_file(dense_drawing()), pcx_file(solid_area()),
                                                      pcx_file(box_grid())};
    return files[which];
}

const char* name_of(int which)
{
    static const char* const names[] = {"dense drawing", "solid area", "64 boxes"};
    return names[which];
}

// The benchmarks' workspace, made as the program starts, and its canvas.
const owned_workspace workspace(workspace_new());
const canvas_record& canvas = workspace->canvas.record();

// The canvas as the stage before `stage` leaves it: 0 decoded, 1 masked and
// grown, 2 numbered.
std::vector<std::uint8_t> canvas_after(int which, int stage, int& background)
{
    std::memset(canvas.pixels, CANVAS_EMPTY, std::size_t{canvas.width} * canvas.height);
    const std::vector<std::uint8_t>& file = file_of(which);
    histogram counters{};
    pcx_decode(static_cast<std::uint32_t>(file.size()), file.data(), CANVAS_ORIGIN, CANVAS_ORIGIN, canvas, counters);
    background = most_frequent_index(counters).value_or(CANVAS_EMPTY);
    if (stage >= 1) {
        mask_and_grow(canvas, static_cast<std::uint8_t>(background), workspace->areas.line);
    }
    if (stage >= 2) {
        label_areas(canvas, workspace->areas.fill, workspace->areas.pieces);
    }
    return {canvas.pixels, canvas.pixels + (std::size_t{canvas.width} * canvas.height)};
}

void restore(const std::vector<std::uint8_t>& saved)
{
    std::memcpy(canvas.pixels, saved.data(), saved.size());
}

void decode(benchmark::State& state)
{
    int background = 0;
    canvas_after(static_cast<int>(state.range(0)), 0, background);
    const std::vector<std::uint8_t>& file = file_of(static_cast<int>(state.range(0)));
    histogram counters{};
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop's own variable
        benchmark::DoNotOptimize(pcx_decode(static_cast<std::uint32_t>(file.size()), file.data(), CANVAS_ORIGIN,
                                            CANVAS_ORIGIN, canvas, counters));
    }
    state.SetLabel(name_of(static_cast<int>(state.range(0))));
}

void mask_and_growth(benchmark::State& state)
{
    int background = 0;
    const std::vector<std::uint8_t> decoded = canvas_after(static_cast<int>(state.range(0)), 0, background);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop's own variable
        state.PauseTiming();
        restore(decoded);
        state.ResumeTiming();
        mask_and_grow(canvas, static_cast<std::uint8_t>(background), workspace->areas.line);
        benchmark::ClobberMemory();
    }
    state.SetLabel(name_of(static_cast<int>(state.range(0))));
}

void labelling(benchmark::State& state)
{
    int background = 0;
    const std::vector<std::uint8_t> grown = canvas_after(static_cast<int>(state.range(0)), 1, background);
    unsigned areas = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop's own variable
        state.PauseTiming();
        restore(grown);
        state.ResumeTiming();
        areas = label_areas(canvas, workspace->areas.fill, workspace->areas.pieces).count;
        benchmark::DoNotOptimize(areas);
    }
    state.SetLabel(std::string(name_of(static_cast<int>(state.range(0)))) + ", " + std::to_string(areas) + " areas");
}

void encode(benchmark::State& state)
{
    int background = 0;
    canvas_after(static_cast<int>(state.range(0)), 2, background);
    const std::span<std::uint8_t> room = workspace->canvas.spare_room();  // as the tool encodes
    const int sink = open("/dev/null", O_WRONLY);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop's own variable
        benchmark::DoNotOptimize(pcx_encode_rows(sink, canvas, 1290, 810, 1290, room));
    }
    close(sink);
    state.SetLabel(name_of(static_cast<int>(state.range(0))));
}

// One whole library call, from the file's bytes to the template's: the
// canvas emptied, every stage above, and the template encoded into memory.
// Run on several threads at once too, each with a canvas of its own: the
// templates made a second by all of them show what the calls share.
void library_call(benchmark::State& state)
{
    const std::vector<std::uint8_t>& file = file_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop's own variable
        std::uint8_t* made = nullptr;
        std::size_t length = 0;
        benchmark::DoNotOptimize(
            pcx_template_make(file.data(), static_cast<std::uint32_t>(file.size()), nullptr, &made, &length));
        pcx_template_free(made);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(name_of(static_cast<int>(state.range(0))));
}

}  // namespace

BENCHMARK(decode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(mask_and_growth)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(labelling)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(encode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(library_call)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(library_call)->Arg(0)->ThreadRange(1, 4)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
