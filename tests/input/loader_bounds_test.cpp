// The loader built once more with the C++ library's bounds checks on
// (_GLIBCXX_ASSERTIONS), so that a typed word or its end stored one byte past
// its room stops the run in the plain build too, as AddressSanitizer stops it
// in its own build.  The tool's own build carries no such checks.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "input/loader.h"
#include "support/process.h"

TEST(LoaderBounds, TypedWordsAroundTheLongestPathStayInTheirRoom)
{
    // Words from two bytes short of the longest path to one byte over it:
    // each is taken or refused as one answer, and "none" then ends the
    // asking; no word is stored beyond the room for it.
    const temp_dir dir;
    for (std::size_t length = PATH_MAX - 2; length <= PATH_MAX + 1; ++length) {
        SCOPED_TRACE(length);
        const outcome result = run_in_child(
            [] {
                const loaded_file loaded = load_file("PCX", nullptr, {});
                std::printf("[%u]", loaded.length);
                return 0;
            },
            {.input = std::string(length, 'x') + " none\n", .directory = dir.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string prompt = "Please enter a PCX file name ('none' = abort):\n";
        EXPECT_EQ(result.out, prompt + prompt + "[0]");
        EXPECT_NE(result.err.find("File name too long"), std::string::npos) << result.err;
    }
}
