// The conversion of pictures into drawings, one call of
// pcx_template_drawing_from_pixels per picture of the tests' table (the
// 300-dpi scan, the 12-megapixel phone photo, ...), each mode that suits it.
//   build/bench/picture_speed [--benchmark_filter=phone]
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "pcx_template.h"
#include "support/test_pictures.h"

namespace {

const test_picture& picture_named(const std::string& name)
{
    static std::map<std::string, test_picture> made;
    auto found = made.find(name);
    if (found == made.end()) {
        found = made.emplace(name, make_test_picture(name)).first;
    }
    return found->second;
}

void convert(benchmark::State& state, const std::string& name, pcx_template_picture_mode mode)
{
    const test_picture& given = picture_named(name);
    const pcx_template_picture picture{given.rgba.data(), given.width, given.height,
                                       static_cast<std::size_t>(given.width) * 4};
    const pcx_template_drawing_options options{mode, 0};
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop's own variable
        std::uint8_t* drawing = nullptr;
        std::size_t length = 0;
        if (pcx_template_drawing_from_pixels(&picture, &options, nullptr, &drawing, &length) !=
            PCX_TEMPLATE_DRAWING_MADE) {
            state.SkipWithError("no drawing");
            break;
        }
        benchmark::DoNotOptimize(drawing);
        pcx_template_free(drawing);
    }
    state.counters["megapixels"] = static_cast<double>(given.width) * given.height / 1e6;
}

// Each picture in the automatic mode, and the photo in every mode.
const bool registered = [] {
    for (const std::string& name : test_picture_names()) {
        benchmark::RegisterBenchmark(("automatic/" + name).c_str(), convert, name, PCX_TEMPLATE_AUTOMATIC)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("fewer-colours/phone-photo", convert, std::string("phone-photo"),
                                 PCX_TEMPLATE_FEWER_COLOURS)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("line-art/coloured-outlines", convert, std::string("coloured-outlines"),
                                 PCX_TEMPLATE_LINE_ART)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
