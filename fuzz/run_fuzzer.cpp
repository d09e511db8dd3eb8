// libFuzzer entry: every input is the command line, standard input and input
// file of one whole run of the tool.
#include <cstdio>
#include <cstdlib>

#include "run_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = check_run(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "run check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
