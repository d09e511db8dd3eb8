#include "output/template_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "image/canvas.h"
#include "model/pcx_model.h"
#include "pcx_template.h"
#include "shim_location.h"
#include "source_location.h"
#include "support/fat.h"
#include "support/output_paths.h"
#include "support/process.h"
#include "support/told_report.h"
#include "tool/exit_status.h"
#include "tool/printed_report.h"
#include "tool_location.h"

namespace {

using colour = std::array<std::uint8_t, 3>;

bytes bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

colour entry(const bytes& trailer, std::size_t index)
{
    return {trailer[1 + (3 * index)], trailer[2 + (3 * index)], trailer[3 + (3 * index)]};
}

// A drawing of `dots` lone pixels of index 1 on background 0, well apart; its
// area k is the k-th dot in column order.
picture dotted_picture(int dots, int width = 200)
{
    picture image = blank_picture(width, 100, 0);
    for (int i = 0; i < dots; ++i) {
        image.set(20 + (12 * (i / 8)), 10 + (10 * (i % 8)), 1);
    }
    return image;
}

}  // namespace

class TemplateRun : public testing::Test {
protected:
    temp_dir dir;
    outcome run(const std::vector<std::string>& arguments, std::function<void()> before = {})
    {
        return run_tool_process(arguments, {.directory = dir.path(), .before = std::move(before)});
    }

    // Puts the five-dot drawing in the directory and gives its template as an
    // undisturbed run writes it; the directory then holds the drawing alone.
    bytes dots_and_their_template()
    {
        write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
        EXPECT_EQ(run({"pcx-template", "dots.pcx", "plain.pcx"}).status, 0);
        bytes made = read_file(dir / "plain.pcx");
        std::filesystem::remove(dir / "plain.pcx");
        return made;
    }
};

namespace {

// The signals that end the tool and that it cleans up after.
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

}  // namespace

TEST_F(TemplateRun, WritesHeaderRowsAndPalette)
{
    const bytes input = pcx_file(dotted_picture(64));
    write_file(dir / "dots.pcx", input);
    const outcome result = run({"pcx-template", "dots.pcx"});
    ASSERT_EQ(result.status, 0) << result.out;
    const bytes output = read_file(dir / "dots-tpl.pcx");
    EXPECT_EQ(result.out, "64 areas found on canvas rows 8-82, background 0\n"
                          "Template written to dots-tpl.pcx file, size " +
                              std::to_string(output.size()) + " bytes.\n");
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + 128, input.begin()));

    // The rows decode to the area numbers: area k is the k-th dot, grown.
    bytes pixels;
    ASSERT_EQ(decode_stored_rows(bytes(output.begin() + 128, output.end() - 769), 200, 100, pixels), "");
    const picture areas{200, 100, pixels};
    for (int k = 1; k <= 64; ++k) {
        const int x = 20 + (12 * ((k - 1) / 8));
        const int y = 10 + (10 * ((k - 1) % 8));
        EXPECT_EQ(areas.at(x - 2, y + 2), k);
        EXPECT_EQ(areas.at(x + 3, y), 0);
    }
    const bytes trailer(output.end() - 769, output.end());
    EXPECT_EQ(entry(trailer, 64), entry(test_trailer(), 64));  // area 64 shows the input's colour 64
    EXPECT_EQ(entry(trailer, 7), (colour{255, 255, 255}));

    struct stat status {};
    ASSERT_EQ(stat((dir / "dots-tpl.pcx").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
}

TEST_F(TemplateRun, AreaSixtyFourIsGreyWithoutAnInputPalette)
{
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(64), 0, false));
    ASSERT_EQ(run({"pcx-template", "dots.pcx", "out.pcx"}).status, 0);
    const bytes output = read_file(dir / "out.pcx");
    EXPECT_EQ(entry(bytes(output.end() - 769, output.end()), 64), (colour{64, 64, 64}));
}

TEST_F(TemplateRun, PaddedRowsStayPadded)
{
    // Width 201 stored as 202: the template keeps the header, so its rows are
    // padded the same way, with background.
    write_file(dir / "odd.pcx", pcx_file(dotted_picture(3, 201), 202));
    ASSERT_EQ(run({"pcx-template", "odd.pcx"}).status, 0);
    const bytes output = read_file(dir / "odd-tpl.pcx");
    bytes expected_row(202, 0);
    expected_row[18] = expected_row[19] = expected_row[20] = expected_row[21] = expected_row[22] = 1;
    const bytes coded = code_row(expected_row.data(), 202);  // row 8: the first dot's square begins
    std::size_t at = 128;
    for (int row = 0; row < 8; ++row) {
        at += 2 * 4;  // 202 zeros: runs of 63, 63, 63 and 13
    }
    EXPECT_TRUE(std::equal(coded.begin(), coded.end(), output.begin() + static_cast<std::ptrdiff_t>(at)));
}

TEST_F(TemplateRun, RowsStoredAtAMultipleOfFour)
{
    // A house drawing 1290 wide on white at index 3, stored in rows of 1292
    // as writers that pad to a multiple of 4 store it: walls, roof, door and
    // two windows, five pieces apart from one another.
    picture house = blank_picture(1290, 150, 3);
    const int pieces[5][4] = {
        {100, 40, 400, 140}, {500, 10, 800, 30}, {900, 60, 950, 140}, {1000, 60, 1100, 100}, {1150, 60, 1280, 100},
    };
    for (const int(&piece)[4] : pieces) {
        for (int y = piece[1]; y <= piece[3]; ++y) {
            for (int x = piece[0]; x <= piece[2]; ++x) {
                house.set(x, y, 0);
            }
        }
    }
    write_file(dir / "house.pcx", pcx_file(house, 1292));
    const outcome result = run({"pcx-template", "house.pcx"});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, 16), "5 areas found on");

    const bytes output = read_file(dir / "house-tpl.pcx");
    ASSERT_GT(output.size(), 128U + 769U);
    bytes rows;
    ASSERT_EQ(decode_stored_rows(bytes(output.begin() + 128, output.end() - 769), 1292, 150, rows), "");
    for (int k = 0; k < 5; ++k) {
        const int x = (pieces[k][0] + pieces[k][2]) / 2;
        const int y = (pieces[k][1] + pieces[k][3]) / 2;
        EXPECT_EQ(rows[static_cast<std::size_t>((y * 1292) + x)], k + 1) << "piece " << k;
    }
    for (int y = 0; y < 150; ++y) {
        const auto row = rows.begin() + (y * 1292);
        ASSERT_EQ(row[1290], 0) << y;
        ASSERT_EQ(row[1291], 0) << y;
        ASSERT_TRUE(std::all_of(row, row + 1292, [](std::uint8_t v) { return v <= 5; })) << y;
    }
}

TEST_F(TemplateRun, RowsPaddedNearTheLargestWidthStayPadded)
{
    // Stored rows of 1281 to 1290 bytes, as long as the canvas holds or less.
    for (const auto& [width, per_line] : {std::pair{1281, 1282}, std::pair{1283, 1290}, std::pair{1285, 1288}}) {
        SCOPED_TRACE(std::to_string(width) + " in " + std::to_string(per_line));
        const std::string name = "wide" + std::to_string(width);
        write_file(dir / (name + ".pcx"), pcx_file(dotted_picture(3, width), static_cast<std::uint16_t>(per_line)));
        ASSERT_EQ(run({"pcx-template", name + ".pcx"}).status, 0);
        const bytes output = read_file(dir / (name + "-tpl.pcx"));
        bytes rows;
        ASSERT_EQ(decode_stored_rows(bytes(output.begin() + 128, output.end() - 769), per_line, 100, rows), "");
        EXPECT_EQ(rows[static_cast<std::size_t>((10 * per_line) + 20)], 1);  // the first dot
    }
}

namespace {

const std::string DOTS_SUMMARY = "5 areas found on canvas rows 8-52, background 0\n";
const std::string NOT_CREATED = "If the file already existed, it will NOT be overwritten.\n";

}  // namespace

TEST_F(TemplateRun, EveryPathWritesTheSameTemplateAndLeavesNothingElse)
{
    const bytes expected = dots_and_their_template();
    mkdir((dir / "sub").c_str(), 0755);
    for (const output_path& path : every_path()) {
        // In the working directory, and in another (where a hidden name must
        // stand in the output's own directory, not beside it).
        for (const std::string name : {"out.pcx", "sub/out.pcx"}) {
            SCOPED_TRACE(std::string(path.name) + ", " + name);
            const auto before = directory_contents(dir.path());
            const outcome result = run({"pcx-template", "dots.pcx", name}, through(path));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, DOTS_SUMMARY + "Template written to " + name + " file, size " +
                                      std::to_string(expected.size()) + " bytes.\n");
            EXPECT_TRUE(holds_one_more(dir.path(), before, name, expected));  // no temporary name left behind
            struct stat status {};
            ASSERT_EQ(stat((dir / name).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0600U);
            std::filesystem::remove(dir / name);
        }
    }
}

TEST_F(TemplateRun, WriteFailuresUnderAFileSizeLimitLeaveNothing)
{
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    ASSERT_EQ(run({"pcx-template", "dots.pcx", "full.pcx"}).status, 0);
    const auto full_size = static_cast<rlim_t>(read_file(dir / "full.pcx").size());
    struct limit_case {
        rlim_t limit;
        std::string message;
    };
    const limit_case cases[] = {
        {0, "PCX file header write error -1.\n"},
        {100, "PCX file header write error -1.\n"},
        {128, "PCX file data write error -1.\n"},
        {200, "PCX file data write error -1.\n"},
        {full_size - 769, "PCX file palette write error -1.\n"},
        {full_size - 1, "PCX file palette write error -1.\n"},
    };
    const auto before = directory_contents(dir.path());
    for (const output_path& path : every_path()) {
        for (const limit_case& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ", limit " + std::to_string(c.limit));
            // SIGXFSZ at its default, as a user's shell leaves it: the tool must
            // not be killed by it, and the summary must still come out.
            const outcome result = run({"pcx-template", "dots.pcx", "cut.pcx"}, through(path, "", "", [c] {
                                           signal(SIGXFSZ, SIG_DFL);
                                           lower_soft_limit(RLIMIT_FSIZE, c.limit);
                                       }));
            EXPECT_EQ(result.status, 3);
            EXPECT_EQ(result.out, DOTS_SUMMARY + c.message);
            EXPECT_EQ(directory_contents(dir.path()), before);
        }
    }
}

TEST_F(TemplateRun, WriteThatTakesNothingIsAFailedWrite)
{
    // A write that makes no progress ends the writing with -1 at once: at the
    // header, the rows or the trailer; in place, in the round under the
    // template's own name (writes 4 to 6, after the hidden round's three),
    // whose failure removes what it wrote.
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    const auto before = directory_contents(dir.path());
    const char* messages[] = {"PCX file header write error -1.\n", "PCX file data write error -1.\n",
                              "PCX file palette write error -1.\n"};
    for (const auto& [path, first_write] : {std::pair{&OUTPUT_PATHS[0], 1}, std::pair{&IN_PLACE, 4}}) {
        for (int write = first_write; write < first_write + 3; ++write) {
            SCOPED_TRACE(std::string(path->name) + ", write " + std::to_string(write));
            const outcome result = run({"pcx-template", "dots.pcx", "out.pcx"}, through(*path, "", "", [write] {
                                           setenv("PCX_TEST_WRITE_NOTHING_AT", std::to_string(write).c_str(), 1);
                                       }));
            EXPECT_EQ(result.status, 3);
            EXPECT_EQ(result.out, DOTS_SUMMARY + messages[write - first_write]);
            EXPECT_EQ(directory_contents(dir.path()), before);
        }
    }
}

TEST_F(TemplateRun, InterruptionsBeforeTheLinkLeaveNothing)
{
    // Ctrl-C or Ctrl-\ in a batch, a hang-up, a job killed by its scheduler,
    // a closed pipe: at each write into the template, at its close and at its
    // link; in place, where the template is written a second time under its
    // own name, at the writes of that round too.
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    const auto before = directory_contents(dir.path());
    for (const output_path& path : every_path()) {
        std::vector<const char*> moments = {"write1", "write2", "write3", "close", "link"};
        if (std::string(path.name) == IN_PLACE.name) {
            moments.insert(moments.end(), {"write4", "write5", "write6"});
        }
        for (const int signal : FATAL_SIGNALS) {
            for (const char* moment : moments) {
                SCOPED_TRACE(std::string(path.name) + ", signal " + std::to_string(signal) + " at " + moment);
                const outcome result = run({"pcx-template", "dots.pcx", "out.pcx"},
                                           through(path, "", "", [signal, moment] { signal_at(signal, moment); }));
                EXPECT_EQ(result.status, 128 + signal);
                EXPECT_EQ(directory_contents(dir.path()), before);
            }
        }
    }
}

TEST_F(TemplateRun, SignalsIgnoredByWhoeverStartedTheToolStayIgnored)
{
    // Started under nohup (SIGHUP ignored), or in the background by a shell
    // that ignores SIGINT for it: such a signal during the write changes
    // nothing, on every path.
    const bytes expected = dots_and_their_template();
    const auto before = directory_contents(dir.path());
    for (const output_path& path : every_path()) {
        for (const int signal : {SIGHUP, SIGINT}) {
            SCOPED_TRACE(std::string(path.name) + ", signal " + std::to_string(signal));
            const outcome result = run({"pcx-template", "dots.pcx", "out.pcx"}, through(path, "", "", [signal] {
                                           ::signal(signal, SIG_IGN);
                                           signal_at(signal, "write2");
                                       }));
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(holds_one_more(dir.path(), before, "out.pcx", expected));
            std::filesystem::remove(dir / "out.pcx");
        }
    }
}

TEST_F(TemplateRun, OnlyTheToolsOwnFileIsPublished)
{
    // Another user who may write to the directory moves the hidden file away
    // between its close and its publishing, and puts a file or a symbolic
    // link of their own under its name.  Published from its descriptor, the
    // template is the tool's all the same; where only the hidden name could
    // publish it, nothing is published.  Either way nothing of theirs is
    // changed or removed.
    const bytes expected = dots_and_their_template();
    write_file(dir / "secret", {7, 7});
    struct taking {
        const output_path* path;
        bool published;
    };
    const taking cases[] = {
        {&OUTPUT_PATHS[3], true},   // hidden name, linked through /proc
        {&OUTPUT_PATHS[6], false},  // linked by its name
        {&OUTPUT_PATHS[7], false},  // renamed
        {&IN_PLACE, false},         // renamed, were a rename had
    };
    for (const taking& c : cases) {
        for (const char* what : {"file", "link"}) {
            SCOPED_TRACE(std::string(c.path->name) + ", " + what);
            const auto before = directory_contents(dir.path());
            const outcome result = run({"pcx-template", "dots.pcx", "out.pcx"}, through(*c.path, "", "", [&, what] {
                                           setenv("PCX_TEST_TAKE_HIDDEN", what, 1);
                                           setenv("PCX_TEST_SWAP_WITH", (dir / "secret").c_str(), 1);
                                       }));
            auto after = directory_contents(dir.path());
            if (c.published) {
                EXPECT_EQ(result.status, 0);
                EXPECT_EQ(after["out.pcx"], expected);
                after.erase("out.pcx");
            } else {
                EXPECT_EQ(result.status, 2);
                EXPECT_EQ(result.out, DOTS_SUMMARY + "Cannot create template output file out.pcx\n" + NOT_CREATED);
            }
            // What the other user left: the tool's file under the name they
            // moved it to, and theirs under the hidden name.
            std::string hidden;
            for (const auto& [name, contents] : after) {
                if (!before.contains(name) && name.find(".moved") == std::string::npos) {
                    hidden = name;
                }
            }
            ASSERT_EQ(hidden.rfind(".pcx-template-", 0), 0U) << hidden;
            const bytes theirs = bytes_of(std::string(what) == "file" ? "foreign\n" : "-> " + (dir / "secret"));
            EXPECT_EQ(after[hidden], theirs);
            EXPECT_EQ(after[hidden + ".moved"], expected);
            after.erase(hidden);
            after.erase(hidden + ".moved");
            EXPECT_EQ(after, before);
            EXPECT_EQ(read_file(dir / "secret"), (bytes{7, 7}));
            std::filesystem::remove(dir / hidden);
            std::filesystem::remove(dir / (hidden + ".moved"));
            std::filesystem::remove(dir / "out.pcx");
        }
    }
}

TEST_F(TemplateRun, RefusedLinksAndRenamesAreNotMisread)
{
    // A link refused with EPERM where the file system has links (the
    // kernel's protection of links says so too) is a refusal, not a sign to
    // write in place; a rename that finds the name taken is one as well.
    // Neither leaves anything behind.
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    const auto before = directory_contents(dir.path());
    const output_path refusals[] = {
        {"link refused where links are had", {{"PCX_TEST_NO_TMPFILE", "1"}, {"PCX_TEST_NO_LINK", "1"}}},
        {"rename that finds the name taken",
         {{"PCX_TEST_NO_TMPFILE", "1"},
          {"PCX_TEST_NO_LINK", "1"},
          {"PCX_TEST_FS_TYPE", "msdos"},
          {"PCX_TEST_RENAME", "EEXIST"}}},
    };
    for (const output_path& path : refusals) {
        SCOPED_TRACE(path.name);
        const outcome result = run({"pcx-template", "dots.pcx", "out.pcx"}, through(path));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, DOTS_SUMMARY + "Cannot create template output file out.pcx\n" + NOT_CREATED);
        EXPECT_EQ(directory_contents(dir.path()), before);
    }
}

TEST_F(TemplateRun, EveryFileSystemWithoutLinksHasItsRename)
{
    // Each file system the tool knows to have no links (EPERM from link is
    // then no refusal) publishes the hidden file by a rename; elsewhere the
    // same EPERM is a refusal (RefusedLinksAndRenamesAreNotMisread).
    const bytes expected = dots_and_their_template();
    const auto before = directory_contents(dir.path());
    for (const char* type : {"msdos", "exfat", "fuse", "cifs", "smb2"}) {
        SCOPED_TRACE(type);
        const output_path path = {
            type, {{"PCX_TEST_NO_TMPFILE", "1"}, {"PCX_TEST_NO_LINK", "1"}, {"PCX_TEST_FS_TYPE", type}}};
        const outcome result = run({"pcx-template", "dots.pcx", "out.pcx"}, through(path));
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_TRUE(holds_one_more(dir.path(), before, "out.pcx", expected));
        std::filesystem::remove(dir / "out.pcx");
    }
}

TEST_F(TemplateRun, AFileAppearingBeforeTheInPlaceCreateIsKept)
{
    // Where there is no rename at all, a file put under the name after it
    // was checked free, as the last rename is tried, is never written over:
    // the template in place is created exclusively, and refused.
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    const auto before = directory_contents(dir.path());
    const outcome result = run({"pcx-template", "dots.pcx", "out.pcx"}, through(IN_PLACE, "file-at-rename", "out.pcx"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, DOTS_SUMMARY + "Cannot create template output file out.pcx\n" + NOT_CREATED);
    EXPECT_TRUE(holds_one_more(dir.path(), before, "out.pcx", bytes_of("foreign\n")));
}

TEST_F(TemplateRun, AnEmptyTemplateWrittenInPlaceIsRemovedSayingSo)
{
    // Written in place, a template whose writes all said they wrote and
    // stored nothing is empty: removed, and told so; "... even that
    // failed!?" only where it could not be removed.  (The hidden round's
    // three writes are whole.)
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    const auto before = directory_contents(dir.path());
    const outcome result = run({"pcx-template", "dots.pcx", "out.pcx"},
                               through(IN_PLACE, "", "", [] { setenv("PCX_TEST_WRITES_LOST_FROM", "4", 1); }));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, DOTS_SUMMARY + "Deleting empty file again.\n");
    EXPECT_EQ(directory_contents(dir.path()), before);
}

TEST_F(TemplateRun, WhereTheKernelWillNotLinkADescriptorProcLinksIt)
{
    // Kernels before 6.10 let only a privileged caller link a descriptor by
    // itself (AT_EMPTY_PATH), so an ordinary user's unnamed file is linked
    // through its entry in /proc: the template is written once, and a signal
    // at a fourth write never comes.
    const bytes expected = dots_and_their_template();
    const auto before = directory_contents(dir.path());
    const output_path refusing = {"the kernel refusing AT_EMPTY_PATH", {{"PCX_TEST_NO_EMPTY_PATH", "1"}}};
    const outcome result =
        run({"pcx-template", "dots.pcx", "out.pcx"}, through(refusing, "", "", [] { signal_at(SIGKILL, "write4"); }));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(holds_one_more(dir.path(), before, "out.pcx", expected));
}

TEST_F(TemplateRun, NameMovedAwayWhileWrittenInPlaceIsNotReportedOrRemoved)
{
    // Written in place, the template's name is taken over during its rows
    // (the fifth write; the first three are the hidden round's): the file put
    // there is kept, and the tool does not report as written what is not its
    // file, nor remove the file it wrote from where the other user put it.
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    const auto before = directory_contents(dir.path());
    const outcome result =
        run({"pcx-template", "dots.pcx", "out.pcx"},
            through(IN_PLACE, "replace-at-write", "out.pcx", [] { setenv("PCX_TEST_SWAP_AT_WRITE", "5", 1); }));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, DOTS_SUMMARY + "Cannot create template output file out.pcx\n" + NOT_CREATED);
    auto after = directory_contents(dir.path());
    EXPECT_EQ(after["out.pcx"], bytes_of("foreign\n"));
    EXPECT_EQ(after.count("out.pcx.moved"), 1U);
    after.erase("out.pcx");
    after.erase("out.pcx.moved");
    EXPECT_EQ(after, before);
}

TEST_F(TemplateRun, OnARealFatFileSystemATemplateIsCompleteOrAbsent)
{
    // FAT through the FUSE driver, which has neither unnamed files nor links
    // nor a rename that never replaces: the template is written once, under
    // a hidden name, and renamed to its own once that is checked free.  An
    // interruption at any write, at the close or at the link leaves nothing,
    // one just after the rename a whole template, and no fourth write is
    // ever made.
    const bytes expected = dots_and_their_template();
    write_file(dir / "expected.pcx", expected);
    std::string script = "cp dots.pcx fat/; ";
    // The shim comes before a sanitizer's runtime, which must be told so.
    const std::string tool = "env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + std::string(SHIM_LOCATION) +
                             " " + PRELOADABLE_TOOL_LOCATION;
    const char* const moments[] = {"write1", "write2", "write3", "close", "link", "linked", "write4"};
    for (const int signal : FATAL_SIGNALS) {
        for (const char* moment : moments) {
            script +=
                "(cd fat && ulimit -c 0 && PCX_TEST_SIGNAL=" + std::to_string(signal) +
                " PCX_TEST_SIGNAL_AT=" + moment + " exec " + tool + " dots.pcx out.pcx > /dev/null); echo \"" +
                std::to_string(signal) + " " + moment +
                " $? $(cmp -s fat/out.pcx expected.pcx && echo whole || echo none) $(ls -A fat | tr '\\n' ' ')\"; "
                "rm -f fat/out.pcx; ";
        }
    }
    const std::optional<outcome> on_fat = run_on_fat(dir.path(), 2048, script, 60, 20);
    if (!on_fat) {
        GTEST_SKIP() << NEEDS_FAT;
    }
    const outcome& result = *on_fat;
    std::istringstream lines(result.out);
    std::string line;
    int runs = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        std::istringstream fields(line);
        int signal = 0;
        std::string moment;
        int status = 0;
        std::string rest;
        fields >> signal >> moment >> status;
        std::getline(fields, rest);
        if (moment == "write4") {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(rest, " whole dots.pcx out.pcx ");
        } else {
            EXPECT_EQ(status, 128 + signal);
            EXPECT_EQ(rest, moment == "linked" ? " whole dots.pcx out.pcx " : " none dots.pcx ");
        }
        ++runs;
    }
    EXPECT_EQ(runs, 5 * 7);
}

TEST_F(TemplateRun, KilledRunLeavesItsHiddenFileInTheOutputsOwnDirectory)
{
    // SIGKILL, which nothing can catch, during the write on the paths that
    // take a hidden name: what is left is one hidden file, in the output's
    // own directory (where the line in docs/batch.md that clears such files
    // looks), not beside it.
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    mkdir((dir / "sub").c_str(), 0755);
    for (const output_path& path : every_path()) {
        if (path.environment.empty() || std::string(path.environment[0].first) != "PCX_TEST_NO_TMPFILE") {
            continue;
        }
        SCOPED_TRACE(path.name);
        const auto before = directory_contents(dir.path());
        const outcome result = run({"pcx-template", "dots.pcx", "sub/out.pcx"},
                                   through(path, "", "", [] { signal_at(SIGKILL, "write2"); }));
        EXPECT_EQ(result.status, 128 + SIGKILL);
        auto after = directory_contents(dir.path());
        std::vector<std::string> left;
        for (const auto& [name, contents] : after) {
            if (!before.contains(name)) {
                left.push_back(name);
            }
        }
        ASSERT_EQ(left.size(), 1U);
        EXPECT_EQ(left[0].rfind("sub/.pcx-template-", 0), 0U) << left[0];
        EXPECT_EQ(left[0].size(), std::string("sub/.pcx-template-XXXXXX").size());
        std::filesystem::remove(dir / left[0]);
    }
}

TEST_F(TemplateRun, InterruptionAfterTheLinkLeavesTheCompleteTemplate)
{
    // From the link on the template is under its name, whole: a signal just
    // after it ends the tool before the summary is out, and leaves the
    // template and nothing else (no hidden name).
    const bytes expected = dots_and_their_template();
    auto after = directory_contents(dir.path());
    after["out.pcx"] = expected;
    for (const output_path& path : OUTPUT_PATHS) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(path.name) + ", signal " + std::to_string(signal));
            const outcome result = run({"pcx-template", "dots.pcx", "out.pcx"},
                                       through(path, "", "", [signal] { signal_at(signal, "linked"); }));
            EXPECT_EQ(result.status, 128 + signal);
            EXPECT_TRUE(directory_contents(dir.path()) == after);
            std::filesystem::remove(dir / "out.pcx");
        }
    }
}

TEST_F(TemplateRun, FailuresAfterTheWritesLeaveNothing)
{
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    const auto before = directory_contents(dir.path());
    for (const output_path& path : OUTPUT_PATHS) {
        SCOPED_TRACE(path.name);
        // A close that reports a failed write-back, as a network file system
        // or a quota does.
        const outcome closing = run({"pcx-template", "dots.pcx", "out.pcx"}, through(path, "close-fails"));
        EXPECT_EQ(closing.status, 3);
        EXPECT_EQ(closing.out, DOTS_SUMMARY + "PCX file close error -1.\n");
        EXPECT_EQ(directory_contents(dir.path()), before);

        // A umask that takes the owner's write bit: the file fails its
        // examination, with no message.
        const outcome locked = run({"pcx-template", "dots.pcx", "out.pcx"}, through(path, "", "", [] { umask(0277); }));
        EXPECT_EQ(locked.status, 2);
        EXPECT_EQ(locked.out, DOTS_SUMMARY);
        EXPECT_EQ(directory_contents(dir.path()), before);
    }
}

TEST_F(TemplateRun, NoMemoryBeyondTheCanvasUnderAnAddressSpaceLimit)
{
    // The input and the encoding take the room the canvas's block has beyond
    // the pixels: under every address-space limit from the least the tool
    // starts in (below it the C library dies as the program starts) up to
    // what it needs, the run either cannot have its canvas (status 1, nothing
    // said) or makes its template.  The writer never runs out of memory, and
    // nothing is left behind.
    const bytes expected = dots_and_their_template();
    const auto before = directory_contents(dir.path());
    bool started = false;
    bool made = false;
    for (unsigned long kibibytes = 512; kibibytes <= (64 << 10) && !made; kibibytes += 32) {
        SCOPED_TRACE(kibibytes);
        const outcome result = run({"pcx-template", "dots.pcx"}, address_space_limit(kibibytes));
        started = started || (result.status == 1 && result.out.empty()) || result.status == 0;
        if (!started) {
            continue;
        }
        if (result.status == 0) {
            EXPECT_EQ(result.out.substr(0, DOTS_SUMMARY.size()), DOTS_SUMMARY);
            EXPECT_TRUE(read_file(dir / "dots-tpl.pcx") == expected);
            made = true;
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(directory_contents(dir.path()), before);
        }
    }
    EXPECT_TRUE(made);
}

TEST_F(TemplateRun, InputsAndEncodingsAtTheEdgeOfTheCanvasRoomAreTheLibrarys)
{
    // The tool reads its input into the room the canvas's block has beyond
    // its pixels where the input fits, and encodes the template there: inputs
    // one byte shorter than the room, as long, one byte longer and twice as
    // long (bytes between the picture's data and its palette, which the
    // reader passes over), and a template whose encoding outgrows the room
    // (1280 x 800 stored in rows of 65,535 bytes: 1.7 MB).  Each gives the
    // library's template, byte for byte.
    std::size_t room = 0;
    {
        canvas_block block;
        ASSERT_TRUE(block.create());
        room = block.spare_room().size();
    }
    ASSERT_GT(room, 0U);
    const bytes dots = pcx_file(dotted_picture(5));
    std::vector<std::pair<std::string, bytes>> inputs;
    for (const std::size_t length : {room - 1, room, room + 1, 2 * room}) {
        bytes input(dots.begin(), dots.end() - PCX_PALETTE_SIZE);
        input.resize(length - PCX_PALETTE_SIZE, 0);
        input.insert(input.end(), dots.end() - PCX_PALETTE_SIZE, dots.end());
        inputs.emplace_back(std::to_string(length) + " bytes", input);
    }
    picture wide = blank_picture(1280, 800, 0);
    for (int x = 0; x < 1280; x += 97) {
        wide.set(x, (x * 7) % 800, 1);
    }
    inputs.emplace_back("rows of 65,535 bytes", pcx_file(wide, 65535));
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        std::uint8_t* made = nullptr;
        std::size_t size = 0;
        ASSERT_EQ(pcx_template_make(input.data(), static_cast<std::uint32_t>(input.size()), nullptr, &made, &size),
                  PCX_TEMPLATE_MADE);
        const bytes expected(made, made + size);
        pcx_template_free(made);
        write_file(dir / "edge.pcx", input);
        const outcome result = run({"pcx-template", "edge.pcx", "out.pcx"});
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_TRUE(read_file(dir / "out.pcx") == expected);
        std::filesystem::remove(dir / "out.pcx");
    }
}

TEST_F(TemplateRun, DeepestDrawingsUnderASmallStackLimit)
{
    // ulimit -s 64: the deepest fills (2,000 nested runs) make the same
    // templates as under the usual 8 MiB.
    for (const char* name : {"serpentine.pcx", "hilbert-curve.pcx", "maze.pcx"}) {
        SCOPED_TRACE(name);
        write_file(dir / "deep.pcx", read_file(std::string(SOURCE_LOCATION) + "/fuzz/corpus/" + name));
        const outcome usual = run({"pcx-template", "deep.pcx", "usual.pcx"});
        ASSERT_EQ(usual.status, 0);
        const outcome small = run({"pcx-template", "deep.pcx", "small.pcx"}, [] {
            const rlimit stack{64 << 10, 64 << 10};
            setrlimit(RLIMIT_STACK, &stack);
        });
        EXPECT_EQ(small.status, 0);
        EXPECT_EQ(small.out, usual.out.substr(0, usual.out.find("Template")) + "Template written to small.pcx" +
                                 usual.out.substr(usual.out.find(" file, size")));
        EXPECT_EQ(read_file(dir / "small.pcx"), read_file(dir / "usual.pcx"));
        std::filesystem::remove(dir / "small.pcx");
        std::filesystem::remove(dir / "usual.pcx");
    }
}

TEST_F(TemplateRun, NeverReplacesAnExistingFile)
{
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    write_file(dir / "dots-tpl.pcx", {1, 2, 3});
    chmod((dir / "dots-tpl.pcx").c_str(), 0666);
    symlink("elsewhere.pcx", (dir / "link.pcx").c_str());
    const auto before = directory_contents(dir.path());
    // The name is found taken before anything is written, whatever would
    // have happened after: here a write that would fail.
    const auto failing_write = [] { lower_soft_limit(RLIMIT_FSIZE, 0); };
    for (const char* name : {"dots-tpl.pcx", "link.pcx"}) {
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(name) + (failing ? ", with a failing write" : ""));
            std::vector<std::string> arguments{"pcx-template", "dots.pcx"};
            if (std::string(name) != "dots-tpl.pcx") {
                arguments.emplace_back(name);
            }
            const outcome result = run(arguments, failing ? std::function<void()>(failing_write) : nullptr);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, DOTS_SUMMARY + "Cannot create template output file " + name + "\n" + NOT_CREATED);
            EXPECT_EQ(directory_contents(dir.path()), before);
        }
    }
}

TEST_F(TemplateRun, NameThatAppearsWhileTheTemplateIsWrittenIsKept)
{
    // Another user who may write to the directory puts something under the
    // output name while the template is written.  It is neither replaced nor
    // written to nor removed, and the template is not linked.
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    write_file(dir / "target", {9, 9});
    for (const output_path& path : OUTPUT_PATHS) {
        for (const char* action : {"file-at-write", "link-at-write", "fifo-at-write"}) {
            SCOPED_TRACE(std::string(path.name) + ", " + action);
            const outcome result = run({"pcx-template", "dots.pcx", "out.pcx"}, [&] {
                file_swap(action, "out.pcx", dir / "target")();
                for (const auto& [variable, value] : path.environment) {
                    setenv(variable, value, 1);
                }
            });
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, DOTS_SUMMARY + "Cannot create template output file out.pcx\n" + NOT_CREATED);
            struct stat status {};
            ASSERT_EQ(lstat((dir / "out.pcx").c_str(), &status), 0);
            if (S_ISREG(status.st_mode)) {
                EXPECT_EQ(read_file(dir / "out.pcx"), (bytes{'f', 'o', 'r', 'e', 'i', 'g', 'n', '\n'}));
            } else {
                EXPECT_TRUE(S_ISLNK(status.st_mode) || S_ISFIFO(status.st_mode));
            }
            EXPECT_EQ(read_file(dir / "target"), (bytes{9, 9}));
            std::filesystem::remove(dir / "out.pcx");
            EXPECT_EQ(directory_contents(dir.path()).size(), 2U);  // no temporary name left behind
        }
    }
}

TEST_F(TemplateRun, NamesThatCannotBeHad)
{
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    mkdir((dir / "folder").c_str(), 0755);
    const auto before = directory_contents(dir.path());
    for (const char* name : {"nowhere/out.pcx", "out/", "folder/", "folder", "dots.pcx/out.pcx", "nowhere/"}) {
        SCOPED_TRACE(name);
        const outcome result = run({"pcx-template", "dots.pcx", name});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, DOTS_SUMMARY + "Cannot create template output file " + name + "\n" + NOT_CREATED);
        EXPECT_EQ(directory_contents(dir.path()), before);
    }
}

TEST_F(TemplateRun, FileSystemThatFillsUp)
{
    // A tmpfs of 64 KiB, filled up: not even the header fits.
    write_file(dir / "dots.pcx", pcx_file(dotted_picture(5)));
    mkdir((dir / "small").c_str(), 0755);
    const std::string command = "cd small && cat /dev/zero > filler 2> /dev/null; " + tool_path() +
                                " ../dots.pcx out.pcx; echo \"[$?]\"; ls -A";
    const outcome result = run_in_child(
        [&command] {
            if (!in_own_mount_namespace() || mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0) {
                return 77;
            }
            return std::system(command.c_str()) == 0 ? 0 : 1;
        },
        {.directory = dir.path()});
    if (result.status == 77) {
        GTEST_SKIP() << "needs a tmpfs of its own, which this user cannot mount here";
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, DOTS_SUMMARY + "PCX file header write error -1.\n[3]\nfiller\n");
}

TEST_F(TemplateRun, ExaminationOfTheUnnamedFile)
{
    write_file(dir / "taken.pcx", {1});
    mkdir((dir / "folder").c_str(), 0700);
    struct exam {  // NOLINT(clang-analyzer-optin.performance.Padding): its fields in the order the table reads
        const char* what;
        mode_t mode;  // of the unnamed file; 0: the folder instead
        std::size_t size;
        const char* name;
        int status;
        std::string out;
    };
    const exam cases[] = {
        {"empty", 0600, 0, "out.pcx", 2, "Deleting empty file again.\n"},
        {"owner-write bit clear", 0400, 1000, "out.pcx", 2, ""},
        {"not a regular file", 0, 0, "out.pcx", 2, ""},
        {"name taken", 0600, 1000, "taken.pcx", 2, "Cannot create template output file taken.pcx\n" + NOT_CREATED},
        {"good", 0600, 1000, "out.pcx", 0, "Template written to out.pcx file, size 1000 bytes.\n"},
    };
    for (const exam& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = directory_contents(dir.path());
        const outcome result = run_in_child(
            [&c] {
                const int descriptor =
                    c.mode == 0 ? open("folder", O_RDONLY | O_DIRECTORY) : open(".", O_TMPFILE | O_WRONLY, c.mode);
                const bytes contents(c.size, 1);
                if (descriptor < 0 || (c.size > 0 && write(descriptor, contents.data(), contents.size()) < 0)) {
                    return 99;
                }
                printed_report report;
                const std::optional<output_result> named = name_template(c.name, descriptor, report);
                return named ? static_cast<int>(output_exit_status(*named)) : 98;
            },
            {.directory = dir.path()});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        auto after = directory_contents(dir.path());
        if (c.status == 0) {
            EXPECT_EQ(after[c.name], bytes(c.size, 1));
            after.erase(c.name);
        }
        EXPECT_EQ(after, before);
    }
}

TEST(MadeContents, TooShortForATemplateIsAFailedWriteOfItsHeader)
{
    // Bytes that cannot hold a header and a palette trailer: what a caller's
    // slip would hand over.  Nothing is written, and nothing is left.
    const temp_dir dir;
    const std::string name = dir / "out.pcx";
    const std::size_t shortest = std::size_t{PCX_HEADER_SIZE} + PCX_PALETTE_SIZE;
    for (const std::size_t length : {std::size_t{0}, std::size_t{10}, shortest - 1}) {
        SCOPED_TRACE(length);
        const bytes made(length, 1);
        told_report report;
        EXPECT_EQ(write_template(name.c_str(), made_contents(made), report), output_result::write_failed);
        EXPECT_EQ(report.told, "write failed 0 -1: Invalid argument;");
        EXPECT_FALSE(std::filesystem::exists(name));
    }
    const bytes whole(shortest, 1);
    told_report report;
    EXPECT_EQ(write_template(name.c_str(), made_contents(whole), report), output_result::written);
    EXPECT_EQ(report.told, "written 897;");
    EXPECT_EQ(read_file(name), whole);
}
