/*
 * Replays stored fuzz inputs as ordinary tests. Each test names a directory below SOURCE_LOCATION,
 * a least number of files and a check; the shared helper reads each file whole and passes its
 * bytes to that check. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "model/pcx_model.h"
#include "picture_check.h"
#include "pipeline_check.h"
#include "run_check.h"
#include "source_location.h"

namespace {

using check = std::string (*)(const std::uint8_t*, std::size_t);

// Checks every file in the directory; gives how many there were.
std::size_t check_every_file_in(const std::filesystem::path& directory, std::size_t at_least,
                                check holds = check_pipeline)
{
    std::size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        // Dot files and subdirectories don't count towards at_least.
        if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        const bytes file = read_file(entry.path().string());
        // EXPECT, not ASSERT, so that one failing file doesn't hide those after it.
        EXPECT_EQ(holds(file.data(), file.size()), "");
        ++checked;
    }
    // Keeps an emptied directory from passing unnoticed: with at_least 29, 28 files fail.
    EXPECT_GE(checked, at_least);
    return checked;
}

}  // namespace

TEST(FuzzCases, SeedCorpusHolds)
{
    check_every_file_in(std::filesystem::path(SOURCE_LOCATION) / "fuzz" / "corpus", 29);
}

TEST(FuzzCases, InputsThatOnceBrokeACheckHold)
{
    check_every_file_in(std::filesystem::path(SOURCE_LOCATION) / "fuzz" / "regressions", 1);
}

TEST(FuzzCases, WholeRunSeedsHold)
{
    check_every_file_in(std::filesystem::path(SOURCE_LOCATION) / "fuzz" / "run-corpus", 17, check_run);
}

TEST(FuzzCases, WholeRunsThatOnceBrokeACheckHold)
{
    // The minimum of 0 lets an empty directory through to the skip; a missing one still throws in
    // directory_iterator.
    if (check_every_file_in(std::filesystem::path(SOURCE_LOCATION) / "fuzz" / "run-regressions", 0, check_run) == 0) {
        GTEST_SKIP() << "no whole run has broken a check yet: fuzz/run-regressions holds none";
    }
}

TEST(FuzzCases, PictureSeedsHold)
{
    check_every_file_in(std::filesystem::path(SOURCE_LOCATION) / "fuzz" / "picture-corpus", 10, check_picture);
}

TEST(FuzzCases, PicturesThatOnceBrokeACheckHold)
{
    if (check_every_file_in(std::filesystem::path(SOURCE_LOCATION) / "fuzz" / "picture-regressions", 0,
                            check_picture) == 0) {
        GTEST_SKIP() << "no picture has broken a check yet: fuzz/picture-regressions holds none";
    }
}
