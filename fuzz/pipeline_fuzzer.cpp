// libFuzzer entry: every input goes the whole in-memory road of a run.
#include <cstdio>
#include <cstdlib>

#include "pipeline_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = check_pipeline(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "pipeline check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
