// libFuzzer entry: every input is a picture made into a drawing.
#include <cstdio>
#include <cstdlib>

#include "picture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = check_picture(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "picture check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
