#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/pcx_model.h"
#include "pcx_template.h"
#include "source_location.h"
#include "support/process.h"
#include "tool/run.h"

namespace {

struct naming_case {
    std::vector<std::string> arguments;  // after argument 0
    std::string expected;                // output name; empty: refused
};

std::string name_for(const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv{"pcx-template"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    if (extension_position(argv[1]) == NO_EXTENSION) {
        return "";
    }
    const owned_name name = output_name(static_cast<int>(argv.size()), argv.data());
    return name ? name.get() : "(no memory)";
}

const std::string STEM_250(250, 's');
const std::string NAME_300(300, 'o');

}  // namespace

TEST(CommandLine, DerivesTheOutputNameOrRefusesTheInputName)
{
    const std::vector<naming_case> cases = {
        {{"pic.pcx"}, "pic-tpl.pcx"},
        {{"PIC.PCX"}, "PIC-tpl.pcx"},
        {{"dir/pic.pcx"}, "dir/pic-tpl.pcx"},
        {{"pic.pcx.bak"}, "pic-tpl.pcx"},
        {{"a.pcx.pcx"}, "a-tpl.pcx"},
        {{"x.PCX.pcx"}, "x.PCX-tpl.pcx"},
        {{".pcx"}, "-tpl.pcx"},
        {{"pic.Pcx"}, ""},
        {{"pic"}, ""},
        {{STEM_250 + ".pcx"}, STEM_250 + "-tpl.pcx"},
        {{"in.pcx", "out"}, "out"},
        {{"in.pcx", NAME_300}, NAME_300},
        {{"in.pcx", "out.pcx", "third"}, "out.pcx"},
    };
    for (const naming_case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        EXPECT_EQ(name_for(c.arguments), c.expected);
    }
}

TEST(CommandLine, BadInputNamePrintsTheUsageBeforeAnyPromptOrFileAccess)
{
    const temp_dir dir;
    write_file(dir / "pic", pcx_file(blank_picture(20, 20, 1)));
    for (const char* name : {"pic.Pcx", "pic"}) {
        const outcome result = run_tool_process({"./my-tool", name}, {.input = "pic\n", .directory = dir.path()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Input file name must end with .pcx\n"
                              "Usage: ./my-tool [input.pcx [output.pcx]]\n"
                              "To generate a template out of a (max 256 color) PCX file.\n"
                              "If no output name given, ?-tpl.pcx is used for input ?.pcx.\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(CommandLine, HelpAndVersionAreAnswers)
{
    // Asked for, the usage and the version go to standard output with status
    // 0, before anything is asked or loaded; every other word without an
    // extension is a bad name, short options included, and a name holding
    // ".pcx" is a name whatever it begins with.
    const temp_dir dir;
    // The usage asked for is not told that its name is bad.
    const std::string asked = "Usage: pcx-template [input.pcx [output.pcx]]\n"
                              "To generate a template out of a (max 256 color) PCX file.\n"
                              "If no output name given, ?-tpl.pcx is used for input ?.pcx.\n";
    const std::string usage = "Input file name must end with .pcx\n" + asked;
    struct asking {
        std::vector<std::string> arguments;
        int status;
        std::string out;
    };
    const asking cases[] = {
        {{"pcx-template", "--help"}, 0, asked},
        {{"pcx-template", "--help", "out.pcx"}, 0, asked},
        {{"pcx-template", "--version"}, 0, "pcx-template " PCX_TEMPLATE_VERSION "\n"},
        {{"pcx-template", "-h"}, 1, usage},
        {{"pcx-template", "-V"}, 1, usage},
        {{"pcx-template", "--helpful"}, 1, usage},
        {{"pcx-template", "--Version"}, 1, usage},
        {{"pcx-template", "--version.pcx"},
         1,
         "Failed to open file '--version.pcx'.\nInput file too small, probably no 256 color PCX.\n"},
    };
    for (const asking& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const outcome result = run_tool_process(c.arguments, {.input = "", .directory = dir.path()});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_TRUE(directory_contents(dir.path()).empty());
    }
}

TEST(CommandLine, InputsOf895BytesOrFewerAreTooSmall)
{
    const temp_dir dir;
    bytes small = pcx_file(blank_picture(4, 4, 1));
    small.resize(895, 0);
    write_file(dir / "small.pcx", small);
    const outcome result = run_tool_process({"pcx-template", "small.pcx"}, {.directory = dir.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Input file too small, probably no 256 color PCX.\n");
    EXPECT_EQ(result.err, "");
}

TEST(CommandLine, AnInputOf896BytesIsDecoded)
{
    const temp_dir dir;
    bytes file = pcx_file(blank_picture(1, 1, 7), 0, false);
    file.resize(896, 7);
    write_file(dir / "tiny.pcx", file);
    const outcome result = run_tool_process({"pcx-template", "tiny.pcx"}, {.directory = dir.path()});
    EXPECT_EQ(result.status, 128);
    EXPECT_EQ(result.out, "0 areas found on canvas rows 9989--10, background 7\n"
                          "Sorry, cannot create template file with 0 areas.\n");
}

TEST(CommandLine, MissingInputEndsAfterTheLoaderMessages)
{
    const temp_dir dir;
    const outcome result = run_tool_process({"pcx-template", "gone.pcx"}, {.directory = dir.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Failed to open file 'gone.pcx'.\n"
                          "Input file too small, probably no 256 color PCX.\n");
    EXPECT_EQ(result.err, "Error opening file: No such file or directory\n");
}

TEST(CommandLine, WithoutArgumentsTheAnswerNoneOrTheEndOfInputGivesUp)
{
    for (const std::optional<std::string>& input :
         {std::optional<std::string>{"NoNe\n"}, std::optional<std::string>{}}) {
        SCOPED_TRACE(input.value_or("(closed)"));
        const temp_dir dir;
        const outcome result = run_tool_process({"pcx-template"}, {.input = input, .directory = dir.path()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Please enter a PCX file name ('none' = abort):\n"
                              "Input file too small, probably no 256 color PCX.\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(CommandLine, WithoutCanvasMemoryTheRunEndsSilentlyWithStatus1UnderAnAddressSpaceLimit)
{
    // Find an address-space limit under which the tool starts but cannot get
    // its canvas: below it the program does not start, above it the summary
    // is printed.  (The tool with the library's code takes the canvas first;
    // on the shared library, the library takes it once the drawing is read.)
    const temp_dir dir;
    write_file(dir / "dot.pcx", pcx_file(blank_picture(20, 10, 0)));
    bool seen_silent_failure = false;
    for (unsigned long megabytes = 1; megabytes <= 64 && !seen_silent_failure; ++megabytes) {
        const outcome result =
            run_tool_process({"pcx-template", "dot.pcx", "out.pcx"},
                             {.directory = dir.path(), .before = address_space_limit(megabytes << 10)});
        if (result.status == 1 && result.out.empty() && result.err.empty()) {
            seen_silent_failure = true;
        } else if (!result.out.empty()) {
            break;  // enough memory: the summary came
        }
    }
    EXPECT_TRUE(seen_silent_failure);
}

TEST(CommandLine, WithoutArgumentsTheTemplateIsTemplatePcxInTheWorkingDirectory)
{
    const temp_dir dir;
    picture image = blank_picture(40, 30, 0);
    image.set(20, 15, 1);
    write_file(dir / "drawing.pcx", pcx_file(image));
    const outcome result = run_tool_process({"pcx-template"}, {.input = "drawing.pcx\n", .directory = dir.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Please enter a PCX file name ('none' = abort):\n"
                          "1 areas found on canvas rows 13-17, background 0\n"
                          "Template written to template.pcx file, size " +
                              std::to_string(read_file(dir / "template.pcx").size()) + " bytes.\n");
}

TEST(CommandLine, RefusedAndOversizedPictures)
{
    const std::string decoding_lines = "Input file must be 1 plane, 8 bits per pixel.\n"
                                       "Maximum size: 1280*800 pixels.\n";
    pcx_fields four_planes = pcx_window(20, 20);
    four_planes.planes = 4;
    struct decode_case {
        const char* what;
        bytes file;
        int status;
        std::string out;
    };
    picture largest = blank_picture(1290, 810, 0);
    largest.set(600, 400, 1);
    const decode_case cases[] = {
        {"4 planes", pcx_raw_file(four_planes, bytes(900, 1)), 127, "PCX file load error -1.\n" + decoding_lines},
        {"1291 wide", pcx_raw_file(pcx_window(1291, 10), bytes(900, 1)), 126,
         "PCX file load error -2.\n" + decoding_lines},
        {"811 high", pcx_raw_file(pcx_window(10, 811), bytes(900, 1)), 126,
         "PCX file load error -2.\n" + decoding_lines},
        {"1290 x 810", pcx_file(largest), 0, "1 areas found on canvas rows 398-402, background 0\n"},
    };
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.what);
        const temp_dir dir;
        write_file(dir / "in.pcx", c.file);
        const outcome result = run_tool_process({"pcx-template", "in.pcx"}, {.directory = dir.path()});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(result.status == 0, std::filesystem::exists(dir / "in-tpl.pcx"));
    }
}

TEST(CommandLine, NamesAreNeverCut)
{
    // With the first 160 characters of the input name naming another file,
    // the file named is read and its template goes under the name derived from
    // the whole input name.
    const temp_dir dir;
    const std::string named = std::string(157, 'B') + ".pcx";
    write_file(dir / named.substr(0, 160), pcx_file(blank_picture(40, 30, 0)));
    picture image = blank_picture(40, 30, 0);
    image.set(20, 15, 1);
    write_file(dir / named, pcx_file(image));
    const std::string output = std::string(157, 'B') + "-tpl.pcx";
    const outcome result = run_tool_process({"pcx-template", named}, {.directory = dir.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "1 areas found on canvas rows 13-17, background 0\n"
                          "Template written to " +
                              output + " file, size " + std::to_string(read_file(dir / output).size()) + " bytes.\n");

    // An output name the system cannot take is refused, not cut to one it can.
    const outcome refused = run_tool_process({"pcx-template", named, NAME_300}, {.directory = dir.path()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "1 areas found on canvas rows 13-17, background 0\n"
                           "Cannot create template output file " +
                               NAME_300 +
                               "\n"
                               "If the file already existed, it will NOT be overwritten.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / NAME_300.substr(0, 255)));
}

TEST(CommandLine, InputReplacedAfterItsExaminationIsNotRead)
{
    // Another user moves a file of the same size over the input name, or puts
    // a FIFO there, between its examination and its opening; on ext4 a file
    // made then often takes the freed inode number.  With /proc the file read
    // is the one examined, whatever the name now leads to.  Without it the
    // name is opened again, and the file refused unless its type, device,
    // inode, size and change time are the examined ones: each of these is
    // shown alone, by reporting the examined status with that one field
    // changed ("none": the residual window, where all of them match).
    const temp_dir dir;
    picture image = blank_picture(40, 30, 0);
    image.set(20, 15, 1);
    picture other = blank_picture(40, 30, 0);
    other.set(20, 5, 1);
    ASSERT_EQ(pcx_file(image).size(), pcx_file(other).size());
    const std::string examined_summary = "1 areas found on canvas rows 13-17, background 0\n";
    const std::string other_summary = "1 areas found on canvas rows 3-7, background 0\n";
    struct swap_case {
        const char* action;
        bool without_proc;
        const char* fake_stat;
        std::string summary;  // empty: refused as no longer the examined file
    };
    const swap_case cases[] = {
        {"move-after-examination", false, nullptr, examined_summary},
        {"fifo-after-examination", false, nullptr, examined_summary},
        {"move-after-examination", true, nullptr, ""},
        {"fifo-after-examination", true, nullptr, ""},
        {"move-after-examination", true, "mode", ""},
        {"move-after-examination", true, "dev", ""},
        {"move-after-examination", true, "ino", ""},
        {"move-after-examination", true, "size", ""},
        {"move-after-examination", true, "ctime", ""},
        {"move-after-examination", true, "none", other_summary},
    };
    for (const swap_case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.without_proc ? " without /proc" : "") + " " +
                     (c.fake_stat != nullptr ? c.fake_stat : ""));
        write_file(dir / "in.pcx", pcx_file(image));
        write_file(dir / "other.pcx", pcx_file(other));
        const auto swap = file_swap(c.action, "in.pcx", "other.pcx");
        const outcome result =
            run_tool_process({"pcx-template", "in.pcx"}, {.directory = dir.path(),
                                                          .before =
                                                              [&] {
                                                                  swap();
                                                                  if (c.without_proc) {
                                                                      setenv("PCX_TEST_NO_PROC", "1", 1);
                                                                  }
                                                                  if (c.fake_stat != nullptr) {
                                                                      setenv("PCX_TEST_FAKE_STAT", c.fake_stat, 1);
                                                                  }
                                                              },
                                                          .timeout = 20});
        if (c.summary.empty()) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "Input file too small, probably no 256 color PCX.\n");
            EXPECT_EQ(result.err, "Could not open file: Stale file handle\n");
            EXPECT_FALSE(std::filesystem::exists(dir / "in-tpl.pcx"));
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), c.summary);
        }
        std::filesystem::remove(dir / "in.pcx");
        std::filesystem::remove(dir / "other.pcx");
        std::filesystem::remove(dir / "in-tpl.pcx");
    }
}

TEST(CommandLine, EndsWithOneOfItsStatusesUnderAnAddressSpaceLimit)
{
    // Under every address-space limit from the least under which the tool's
    // own code runs (its first sign: the canvas cannot be had, status 1 with
    // no message; below it the C library dies as the program starts) to
    // enough for everything: one of the tool's statuses, never an uncaught
    // exception.
    const temp_dir dir;
    picture image = blank_picture(40, 30, 0);
    image.set(20, 15, 1);
    write_file(dir / "in.pcx", pcx_file(image));
    bool started = false;
    for (unsigned long kibibytes = 512; kibibytes <= (8 << 10); kibibytes += 32) {
        SCOPED_TRACE(kibibytes);
        std::filesystem::remove(dir / "out.pcx");
        const outcome result = run_tool_process({"pcx-template", "in.pcx", "out.pcx"},
                                                {.directory = dir.path(), .before = address_space_limit(kibibytes)});
        started = started || (result.status == 1 && result.err.empty());
        if (!started) {
            continue;
        }
        ASSERT_TRUE(result.status == 0 || result.status == 1 || result.status == 3) << result.status << result.err;
        EXPECT_EQ(result.err, "");
    }
}

TEST(CommandLine, TheShippedExamples)
{
    // What the README and the pictures in docs/ show and promise of them.
    const std::pair<const char*, const char*> examples[] = {
        {"house", "5 areas found on canvas rows 18-227, background 0\n"},
        {"nested", "10 areas found on canvas rows 8-231, background 0\n"},
        {"sixty-four", "64 areas found on canvas rows 18-322, background 0\n"},
        {"odd-width", "2 areas found on canvas rows 8-90, background 0\n"},
        {"colouring-page", "7 areas found on canvas rows 12-228, background 0\n"},
    };
    for (const auto& [name, summary] : examples) {
        SCOPED_TRACE(name);
        const temp_dir dir;
        const std::string input = std::string(SOURCE_LOCATION) + "/examples/" + name + ".pcx";
        const outcome result = run_tool_process({"pcx-template", input, dir / "tpl.pcx"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), summary);
    }
}

TEST(CommandLine, TheDocumentedBatchLineCanBeRunAgain)
{
    // Run as it stands in docs/batch.md, over a folder: it makes every template,
    // a second run changes nothing and succeeds, and after an interruption
    // (a template missing) it makes the rest.
    const bytes page = read_file(std::string(SOURCE_LOCATION) + "/docs/batch.md");
    const std::string text(page.begin(), page.end());
    const std::size_t start = text.find("find drawings -name '*.pcx'");
    ASSERT_NE(start, std::string::npos);
    const std::string line = text.substr(start, text.find('\n', start) - start);
    const temp_dir dir;
    std::filesystem::create_directories(dir / "drawings/more");
    picture image = blank_picture(40, 30, 0);
    image.set(20, 15, 1);
    for (const char* name : {"a.pcx", "b.pcx", "more/c.pcx", "more/d.pcx.old.pcx"}) {
        write_file(dir / ("drawings/" + std::string(name)), pcx_file(image));
    }
    const std::string tools = std::filesystem::path(tool_path()).parent_path().string();
    const auto batch = [&] {
        return run_program({"/usr/bin/env", "PATH=" + tools + ":/usr/bin:/bin", "/bin/sh", "-c", line},
                           {.directory = dir.path(), .cpu_seconds = 20});
    };
    const char* const templates[] = {"a-tpl.pcx", "b-tpl.pcx", "more/c-tpl.pcx", "more/d-tpl.pcx"};
    ASSERT_EQ(batch().status, 0);
    const auto made = directory_contents(dir / "drawings");
    for (const char* name : templates) {
        EXPECT_EQ(made.count(name), 1U) << name;
    }
    const outcome again = batch();
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(directory_contents(dir / "drawings"), made);
    std::filesystem::remove(dir / "drawings/b-tpl.pcx");
    EXPECT_EQ(batch().status, 0);
    EXPECT_EQ(directory_contents(dir / "drawings"), made);
}
