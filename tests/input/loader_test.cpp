#include "input/loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/pcx_model.h"
#include "support/process.h"

namespace {

const std::string PROMPT = "Please enter a PCX file name ('none' = abort):\n";

// Loads in a child and reports, as its standard output after the loader's, the
// result and whether the buffer holds `expected`.
outcome load(const char* given, const child_setup& setup, const bytes& expected = {})
{
    return run_in_child(
        [given, &expected] {
            const loaded_file loaded = load_file("PCX", given, {});
            const std::uint32_t length = loaded.length;
            const bool same = length == expected.size() &&
                              (length == 0 || std::equal(expected.begin(), expected.end(), loaded.bytes.get()));
            std::printf("[%u %s]", length, same ? "same" : "different");
            return 0;
        },
        setup);
}

class Loader : public testing::Test {
protected:
    temp_dir dir;
    const bytes contents = pcx_file(blank_picture(30, 10, 3));

    void SetUp() override { write_file(dir / "pic.pcx", contents); }
    child_setup in_dir(std::optional<std::string> input = std::nullopt) const
    {
        return {.input = std::move(input), .directory = dir.path()};
    }
};

}  // namespace

TEST_F(Loader, GivenRegularFileIsReadWhole)
{
    const outcome result = load("pic.pcx", in_dir(), contents);
    EXPECT_EQ(result.out, "[" + std::to_string(contents.size()) + " same]");
    EXPECT_EQ(result.err, "");
}

TEST_F(Loader, GivenNamesThatAreNotUsable)
{
    mkdir((dir / "folder").c_str(), 0755);
    write_file(dir / "empty.pcx", {});
    write_file(dir / "locked.pcx", contents);
    chmod((dir / "locked.pcx").c_str(), 0200);
    write_file(dir / "others.pcx", contents);  // readable by all but its owner
    chmod((dir / "others.pcx").c_str(), 0044);

    struct refusal {
        const char* name;
        std::string out;
        std::string err;
    };
    const refusal cases[] = {
        {"folder", "'folder' is not a regular file. Try again.\nFailed to open file 'folder'.\n", ""},
        {"empty.pcx", "Failed to open file 'empty.pcx'.\n", ""},
        {"locked.pcx", "'locked.pcx' is not readable. Try again.\nFailed to open file 'locked.pcx'.\n", ""},
        {"others.pcx", "'others.pcx' is not readable. Try again.\nFailed to open file 'others.pcx'.\n", ""},
        {"gone.pcx", "Failed to open file 'gone.pcx'.\n", "Error opening file: No such file or directory\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const outcome result = load(c.name, in_dir("xy"));
        EXPECT_EQ(result.out, c.out + "[0 same]");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(Loader, GivenNamesAreTakenWhole)
{
    // A long name in a deep directory, and a name whose first 160 characters
    // name another file: the file named is the one read.
    std::string deep = "pics";
    for (int level = 0; level < 12; ++level) {
        deep += "/" + std::string(40, static_cast<char>('a' + level));
    }
    std::filesystem::create_directories(dir / deep);
    const std::string long_name = deep + "/" + std::string(196, 'n') + ".pcx";
    write_file(dir / long_name, contents);
    EXPECT_EQ(load(long_name.c_str(), in_dir(), contents).out, "[" + std::to_string(contents.size()) + " same]");

    const std::string named = std::string(157, 'B') + ".pcx";
    write_file(dir / named.substr(0, 160), pcx_file(blank_picture(5, 5, 1)));
    write_file(dir / named, contents);
    EXPECT_EQ(load(named.c_str(), in_dir(), contents).out, "[" + std::to_string(contents.size()) + " same]");

    // What the system cannot take, it refuses in its own words.
    const std::string too_long = std::string(300, 'x') + ".pcx";
    const outcome refused = load(too_long.c_str(), in_dir());
    EXPECT_EQ(refused.out, "Failed to open file '" + too_long + "'.\n[0 same]");
    EXPECT_EQ(refused.err, "Error opening file: File name too long\n");
}

TEST_F(Loader, SymbolicLinkIsJudgedByItsTarget)
{
    symlink("pic.pcx", (dir / "link.pcx").c_str());
    symlink(".", (dir / "dirlink").c_str());
    EXPECT_EQ(load("link.pcx", in_dir(), contents).out, "[" + std::to_string(contents.size()) + " same]");
    EXPECT_EQ(load("dirlink", in_dir()).out,
              "'dirlink' is not a regular file. Try again.\nFailed to open file 'dirlink'.\n[0 same]");
}

TEST_F(Loader, OwnerReadBitIsNoAccessCheck)
{
    if (!can_become_another_user()) {
        GTEST_SKIP() << NEEDS_ROOT;
    }
    // Owned by root, readable by root alone: an ordinary user passes the
    // permission-bit test and fails at open.
    chmod(dir.path().c_str(), 0755);
    chmod((dir / "pic.pcx").c_str(), 0400);
    child_setup setup = in_dir("\n");
    setup.before = become_ordinary_user;
    const outcome result = load("pic.pcx", setup);
    EXPECT_EQ(result.out, "[0 same]");
    EXPECT_EQ(result.err, "Could not open file: Permission denied\n");
}

TEST_F(Loader, PromptAcceptsNoneInAnyLetterCase)
{
    for (const char* answer : {"none\n", "NONE\n", "NoNe\n", "  \n\n nOnE trailing\n"}) {
        SCOPED_TRACE(answer);
        const outcome result = load(nullptr, in_dir(answer));
        EXPECT_EQ(result.out, PROMPT + "[0 same]");
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(Loader, PromptSkipsBlankLinesAndTakesOneWordPerAnswer)
{
    mkdir((dir / "folder").c_str(), 0755);
    write_file(dir / "empty.pcx", {});
    const outcome result = load(nullptr, in_dir("\n\n   gone.pcx folder\nempty.pcx\n\n pic.pcx\n"), contents);
    EXPECT_EQ(result.out, PROMPT + PROMPT + "'folder' is not a regular file. Try again.\n" + PROMPT + PROMPT + "[" +
                              std::to_string(contents.size()) + " same]");
    EXPECT_EQ(result.err, "Error opening file: No such file or directory\n");
}

TEST_F(Loader, PromptEndsWhenTheInputEnds)
{
    const outcome closed = load(nullptr, in_dir(std::nullopt));
    EXPECT_EQ(closed.out, PROMPT + "[0 same]");
    const outcome after_refusal = load(nullptr, in_dir("gone.pcx"));
    EXPECT_EQ(after_refusal.out, PROMPT + PROMPT + "[0 same]");
    EXPECT_EQ(after_refusal.err, "Error opening file: No such file or directory\n");
}

TEST_F(Loader, TypedNameIsReadAsOneWholeWord)
{
    std::filesystem::create_directories(dir / std::string(150, 'd'));
    const std::string path = std::string(150, 'd') + "/" + std::string(157, 'B') + ".pcx";
    write_file(dir / path.substr(0, 160), pcx_file(blank_picture(5, 5, 1)));
    write_file(dir / path, contents);
    const outcome result = load(nullptr, in_dir("  " + path + "\tnext\n"), contents);
    EXPECT_EQ(result.out, PROMPT + "[" + std::to_string(contents.size()) + " same]");
}

TEST_F(Loader, FailureAfterAcceptanceReadsOneCharacter)
{
    if (!can_become_another_user()) {
        GTEST_SKIP() << NEEDS_ROOT;
    }
    // The single character read after the failure is taken from standard
    // input, so the caller's next read sees what follows it.
    chmod(dir.path().c_str(), 0755);
    chmod((dir / "pic.pcx").c_str(), 0400);
    child_setup setup = in_dir("ab");
    setup.before = become_ordinary_user;
    const outcome result = run_in_child(
        [] {
            load_file("PCX", "pic.pcx", {});
            std::printf("next=%c", std::getchar());
            return 0;
        },
        setup);
    EXPECT_EQ(result.out, "next=b");
}

TEST_F(Loader, ShortReadIsAFailure)
{
    // A kernel attribute file claims a page of size and yields a few bytes.
    std::string attribute;
    for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                                  "/sys/kernel/profiling", "/sys/devices/system/cpu/online"}) {
        struct stat status {};
        if (stat(candidate, &status) == 0 && status.st_size > 100 && access(candidate, R_OK) == 0) {
            attribute = candidate;
            break;
        }
    }
    if (attribute.empty()) {
        GTEST_SKIP() << "needs a readable kernel attribute file under /sys, which claims more bytes than it holds";
    }
    const outcome result = load(attribute.c_str(), in_dir());
    EXPECT_EQ(result.out, "[0 same]");
    EXPECT_EQ(result.err.rfind("Could not read whole file: ", 0), 0U) << result.err;
}

TEST_F(Loader, BufferThatCannotBeHadIsReportedUnderAnAddressSpaceLimit)
{
    // A sparse file far larger than the address space the tool is allowed.
    const std::string huge = dir / "huge.pcx";
    ASSERT_TRUE(sparse_file(huge, off_t{1} << 30, contents));
    const outcome result = run_tool_process({"pcx-template", "huge.pcx"},
                                            {.directory = dir.path(), .before = address_space_limit(64 << 10)});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Input file too small, probably no 256 color PCX.\n");
    EXPECT_EQ(result.err, "Could not allocate buffer to load file\n: Cannot allocate memory\n");
}

TEST_F(Loader, FileBeyondFourGibibytesIsRefusedAtItsExamination)
{
    // Its length cannot be held: given, it fails; typed, the prompt asks again.
    const std::string huge = dir / "huge.pcx";
    ASSERT_TRUE(sparse_file(huge, (off_t{1} << 32) + 1000, contents));
    const outcome given = load("huge.pcx", in_dir());
    EXPECT_EQ(given.out, "Failed to open file 'huge.pcx'.\n[0 same]");
    EXPECT_EQ(given.err, "Error opening file: File too large\n");
    const outcome typed = load(nullptr, in_dir("huge.pcx pic.pcx"), contents);
    EXPECT_EQ(typed.out, PROMPT + PROMPT + "[" + std::to_string(contents.size()) + " same]");
    EXPECT_EQ(typed.err, "Error opening file: File too large\n");
}

TEST_F(Loader, LongestFileAcceptedAtItsExaminationUnderAnAddressSpaceLimit)
{
    // 4,294,967,295 bytes, the longest length that can be held, pass the
    // examination (and then cannot be had in this address space); one byte
    // more is refused at the examination.
    for (const off_t length : {(off_t{1} << 32) - 1, off_t{1} << 32}) {
        SCOPED_TRACE(length);
        const std::string huge = dir / "huge.pcx";
        ASSERT_TRUE(sparse_file(huge, length, contents));
        const outcome result = run_tool_process({"pcx-template", "huge.pcx"},
                                                {.directory = dir.path(), .before = address_space_limit(64 << 10)});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, length < (off_t{1} << 32)
                                  ? "Could not allocate buffer to load file\n: Cannot allocate memory\n"
                                  : "Error opening file: File too large\n");
        std::filesystem::remove(huge);
    }
}

TEST_F(Loader, FileOfMoreThanOneReadIsReadWhole)
{
    // One read gives at most about 2 GiB; a file of 2.5 GiB takes two.
    constexpr off_t LENGTH = (off_t{5} << 29);
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    if (pages < 0 || static_cast<off_t>(pages) * sysconf(_SC_PAGESIZE) < 3 * LENGTH) {
        GTEST_SKIP() << "needs 7.5 GiB of free memory, to read a file of 2.5 GiB";
    }
    const std::string big = dir / "big.pcx";
    ASSERT_TRUE(sparse_file(big, LENGTH, contents));
    const outcome result = run_in_child(
        [] {
            const loaded_file loaded = load_file("PCX", "big.pcx", {});
            const std::uint32_t length = loaded.length;
            std::printf("[%u %d]", length, length > 0 ? loaded.bytes.get()[length - 1] : -1);
            return 0;
        },
        {.directory = dir.path(), .timeout = 120, .cpu_seconds = 60});
    EXPECT_EQ(result.out, "[" + std::to_string(LENGTH) + " 0]");
    EXPECT_EQ(result.err, "");
}

TEST_F(Loader, TypedWordLongerThanAnyPathIsOneRefusalUnderAnAddressSpaceLimit)
{
    // 10 MB without white space, then a usable name: the long word is refused
    // once, in the system's words, and never kept; the next word is taken.
    // The tool runs under an address-space limit far below the word's length.
    const std::string typed =
        std::string(10'000'000, 'w') + " pic.pcx\n";  // NOLINT(bugprone-string-constructor): meant
    const outcome result = run_tool_process(
        {"pcx-template"}, {.input = typed, .directory = dir.path(), .before = address_space_limit(8 << 10)});
    EXPECT_EQ(result.status, 128);  // the picture is of one colour: no areas
    EXPECT_EQ(result.out.substr(0, 2 * PROMPT.size()), PROMPT + PROMPT);
    EXPECT_EQ(result.out.substr(2 * PROMPT.size(), 7), "0 areas");
    EXPECT_EQ(result.err, "Error opening file: File name too long\n");
}

TEST_F(Loader, TypedWordsAtTheLongestPath)
{
    // A word of the longest path's length less one is a name; one byte
    // longer, it is refused once, in the system's words, and the next word is
    // taken.  Both are names of the picture ("./" repeated), so a word kept
    // one byte too long, or its end written past its room, would show; the
    // tool runs without an address-space limit, so that the sanitizers' build
    // runs it too.
    write_file(dir / "pic.pcx", contents);
    const auto name_of_length = [](std::size_t length) {
        std::string name(length - std::string("pic.pcx").size(), '/');
        for (std::size_t i = 0; i + 1 < name.size(); i += 2) {
            name[i] = '.';
        }
        return name + "pic.pcx";
    };
    for (const std::size_t length : {std::size_t{PATH_MAX} - 1, std::size_t{PATH_MAX}, std::size_t{PATH_MAX} + 1}) {
        SCOPED_TRACE(length);
        const std::string word = name_of_length(length);
        ASSERT_EQ(word.size(), length);
        const outcome result =
            run_tool_process({"pcx-template"}, {.input = word + " pic.pcx\n", .directory = dir.path()});
        EXPECT_EQ(result.status, 128);  // the picture is of one colour: no areas
        const bool fits = length < PATH_MAX;
        EXPECT_EQ(result.out.substr(0, (fits ? 1 : 2) * PROMPT.size() + 7),
                  (fits ? PROMPT : PROMPT + PROMPT) + "0 areas");
        EXPECT_EQ(result.err, fits ? "" : "Error opening file: File name too long\n");
    }
}

TEST_F(Loader, FileThatFitsTheRoomIsReadThere)
{
    // A room as long as the file takes it; one byte shorter, the file goes to
    // a buffer of its own and the room is left as it was.
    const auto length = static_cast<std::ptrdiff_t>(contents.size());
    for (const std::ptrdiff_t room_length : {length + 1, length, length - 1, std::ptrdiff_t{0}}) {
        SCOPED_TRACE(room_length);
        const bytes& expected = contents;
        const outcome result = run_in_child(
            [room_length, &expected] {
                std::vector<std::uint8_t> room(static_cast<std::size_t>(room_length), 0xA5);
                const loaded_file loaded = load_file("PCX", "pic.pcx", room);
                const std::uint8_t* buffer = loaded.bytes.get();
                const bool same =
                    loaded.length == expected.size() && std::equal(expected.begin(), expected.end(), buffer);
                const bool room_untouched = std::count(room.begin(), room.end(), 0xA5) == room_length;
                std::printf("[%s %s %s]", same ? "same" : "different", buffer == room.data() ? "room" : "own",
                            room_untouched ? "untouched" : "used");
                return 0;
            },
            {.directory = dir.path()});
        EXPECT_EQ(result.out, room_length >= length ? "[same room used]" : "[same own untouched]");
    }
}

TEST_F(Loader, TypedNamesThatOnlyBeginWithNoneAreNames)
{
    for (const char* name : {"nonesuch.pcx", "NONE2.pcx", "none.pcx", "nOnE-"}) {
        SCOPED_TRACE(name);
        write_file(dir / name, contents);
        const outcome result = load(nullptr, in_dir(std::string(name) + "\n"), contents);
        EXPECT_EQ(result.out, PROMPT + "[" + std::to_string(contents.size()) + " same]");
    }
}
