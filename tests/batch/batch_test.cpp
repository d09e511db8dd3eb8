// The batch program as its users run it: on folders of drawings, from the
// command line and from standard input, on one thread and on all, at a
// terminal and not, and interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/pcx_model.h"
#include "pcx_template.h"
#include "source_location.h"
#include "support/fat.h"
#include "support/output_paths.h"
#include "support/process.h"
#include "tool_location.h"

namespace {

const std::string EXAMPLES = std::string(SOURCE_LOCATION) + "/examples/";

// The newline that ends the text starts no further line, so back() of the result is the last line
// printed. Empty text gives an empty vector, on which back() must not be called.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string read_file_text(const std::string& path)
{
    const bytes contents = read_file(path);
    return {contents.begin(), contents.end()};
}

// Lines to compare without regard to order, since several jobs may tell their drawings in any
// order. A multiset still notices a line told twice.
std::multiset<std::string> line_set(const std::string& text)
{
    const std::vector<std::string> lines = lines_of(text);
    return {lines.begin(), lines.end()};
}

// A picture of `count` separate dots (count areas, at most 72) in a grid.
picture dots(int count)
{
    picture image = blank_picture(130, 70, 0);
    for (int k = 0; k < count; ++k) {
        // Twelve dots a row, 10 pixels apart: k = 0 lies at (5, 5), k = 11 at (115, 5) and k = 12
        // at (5, 15). The value begins at 1, because 0 is the background and would make no dot.
        image.set(5 + ((k % 12) * 10), 5 + ((k / 12) * 10), static_cast<std::uint8_t>(1 + (k % 200)));
    }
    return image;
}

// Gives each test a directory of its own, in which both the batch program and the single tool run
// by default, so that tests can name drawings without a path and compare the directory's whole
// contents before and after.
class Batch : public testing::Test {
protected:
    temp_dir dir;

    outcome batch(std::vector<std::string> arguments, child_setup setup = {}) const
    {
        arguments.insert(arguments.begin(), BATCH_LOCATION);
        if (setup.directory.empty()) {
            setup.directory = dir.path();
        }
        setup.cpu_seconds = 60;  // its threads share the limit
        return run_program(arguments, setup);
    }

    // The template the tool writes for a drawing in the directory.
    bytes tool_template(const std::string& drawing) const
    {
        // The single tool's template is the standard the batch's are measured by. EXPECT rather
        // than ASSERT, as a fatal assertion cannot stand in a function that returns a value.
        const outcome tool = run_tool_process({"pcx-template", drawing, "by-tool.pcx"}, {.directory = dir.path()});
        EXPECT_EQ(tool.status, 0) << tool.out;
        bytes made = read_file(dir / "by-tool.pcx");
        // Removed again so that it does not show up in a later comparison of the directory's
        // contents.
        std::filesystem::remove(dir / "by-tool.pcx");
        return made;
    }
};

}  // namespace

TEST_F(Batch, EveryDrawingOfAFolderIsToldByName)
{
    for (const char* name : {"house", "nested", "colouring-page"}) {
        std::filesystem::copy_file(EXAMPLES + name + ".pcx", dir / (std::string(name) + ".pcx"));
    }
    write_file(dir / "planes.pcx", read_file(std::string(SOURCE_LOCATION) + "/fuzz/corpus/planes.pcx"));
    write_file(dir / "short.pcx", {10, 5, 1, 8});
    write_file(dir / "locked.pcx", read_file(EXAMPLES + "house.pcx"));
    chmod((dir / "locked.pcx").c_str(), 0200);
    mkdir((dir / "folder.pcx").c_str(), 0755);
    write_file(dir / "nested-tpl.pcx", {1, 2, 3});  // someone's file where a template would go
    std::map<std::string, bytes> expected = directory_contents(dir.path());
    for (const char* name : {"house", "colouring-page"}) {
        expected[std::string(name) + "-tpl.pcx"] = tool_template(std::string(name) + ".pcx");
    }

    const std::vector<std::string> drawings = {"house.pcx",      "nested.pcx",  "colouring-page.pcx", "planes.pcx",
                                               "short.pcx",      "locked.pcx",  "folder.pcx",         "gone.pcx",
                                               "nested-tpl.pcx", "drawing.png", "house.pcx.old"};
    const outcome first = batch(drawings);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(line_set(first.out),
              (std::multiset<std::string>{"house.pcx: 5 areas, template house-tpl.pcx",
                                          "colouring-page.pcx: 7 areas, template colouring-page-tpl.pcx",
                                          "nested-tpl.pcx: skipped, the template of nested.pcx",
                                          "11 drawings: 2 made, 1 skipped, 8 failed"}));
    EXPECT_EQ(lines_of(first.out).back(), "11 drawings: 2 made, 1 skipped, 8 failed");
    const std::string refused = "planes.pcx: PCX file load error -1. Input file must be 1 plane, 8 bits per pixel. "
                                "Maximum size: 1280*800 pixels.";
    const std::string not_complete =
        "nested.pcx: nested-tpl.pcx exists, but is not a complete template (remove it to have it made)";
    EXPECT_EQ(line_set(first.err),
              (std::multiset<std::string>{refused, "short.pcx: Input file too small, probably no 256 color PCX.",
                                          "locked.pcx: not readable (no owner-read permission)",
                                          "folder.pcx: not a regular file", not_complete,
                                          "gone.pcx: cannot be read: No such file or directory",
                                          "drawing.png: the name holds no .pcx or .PCX, so it has no template name",
                                          "house.pcx.old: its template is that of house.pcx too, which comes first"}));
    EXPECT_EQ(directory_contents(dir.path()), expected);

    // Run again: what was made is skipped, and nothing changes.
    const outcome again = batch(drawings);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(lines_of(again.out).back(), "11 drawings: 0 made, 3 skipped, 8 failed");
    EXPECT_EQ(line_set(again.err), line_set(first.err));
    EXPECT_EQ(directory_contents(dir.path()), expected);

    // With every drawing made or skipped, the status is 0.
    const outcome good = batch({"house.pcx", "colouring-page.pcx"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
}

TEST_F(Batch, AFailedWriteIsToldAndLeavesNothing)
{
    // Under a file-size limit of 1,000 bytes the template's rows cannot be
    // written: the drawing fails, saying so, and nothing is left.  SIGXFSZ
    // is at its default, as a user's shell leaves it (the tests themselves
    // ignore it): the batch must not die of it.
    std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / "house.pcx");
    const auto before = directory_contents(dir.path());
    const outcome result =
        batch({"house.pcx"}, {.before = [] { std::signal(SIGXFSZ, SIG_DFL); }, .file_size_limit = 1000});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "house.pcx: cannot write the template's data: File too large\n");
    EXPECT_EQ(result.out, "1 drawing: 0 made, 0 skipped, 1 failed\n");
    EXPECT_EQ(directory_contents(dir.path()), before);
}

TEST_F(Batch, ANameThatCannotBeHadIsToldWithTheSystemsWord)
{
    // A drawing whose name is as long as a name can be: its template's name
    // is longer, and the system's word for it is on the drawing's line.
    const std::string name = std::string(251, 'd') + ".pcx";
    std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / name);
    const auto before = directory_contents(dir.path());
    const outcome result = batch({name});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, name + ": cannot create " + std::string(251, 'd') + "-tpl.pcx: File name too long\n");
    EXPECT_EQ(directory_contents(dir.path()), before);
}

TEST_F(Batch, OneJobAndAllJobsMakeTheSameTemplates)
{
    // Drawings of 1 to 70 areas (those of more are refused), the examples
    // among them, in two folders: one job, in the list's order, and as many
    // as there are processors.
    std::vector<std::string> drawings;
    for (const char* folder : {"one", "all"}) {
        std::filesystem::create_directory(dir / folder);
        for (int count = 1; count <= 70; count += 3) {
            write_file(dir / (std::string(folder) + "/dots-" + std::to_string(count) + ".pcx"), pcx_file(dots(count)));
        }
        for (const char* name : {"house", "sixty-four", "odd-width", "colouring-page"}) {
            std::filesystem::copy_file(EXAMPLES + name + ".pcx", dir / (std::string(folder) + "/" + name + ".pcx"));
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir / "one")) {
        drawings.push_back(entry.path().filename().string());
    }
    std::sort(drawings.begin(), drawings.end());

    std::vector<std::string> one_job = {"-j", "1"};
    one_job.insert(one_job.end(), drawings.begin(), drawings.end());
    std::vector<std::string> all_jobs = {"-j", "all"};
    all_jobs.insert(all_jobs.end(), drawings.begin(), drawings.end());
    const outcome one = batch(one_job, {.directory = dir / "one"});
    const outcome all = batch(all_jobs, {.directory = dir / "all"});
    EXPECT_EQ(one.status, 1);  // the drawings of more than 64 areas
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(directory_contents(dir / "one"), directory_contents(dir / "all"));
    EXPECT_EQ(line_set(one.out), line_set(all.out));
    EXPECT_EQ(line_set(one.err), line_set(all.err));
    EXPECT_EQ(lines_of(one.out).back(), "28 drawings: 26 made, 0 skipped, 2 failed");
    // A drawing of one area is told so.
    EXPECT_NE(one.out.find("dots-1.pcx: 1 area, template dots-1-tpl.pcx\n"), std::string::npos) << one.out;
    // One job tells the drawings in the list's order.
    std::vector<std::string> told;
    for (const std::string& line : lines_of(one.out)) {
        told.push_back(line.substr(0, line.find(':')));
    }
    told.pop_back();
    std::vector<std::string> made = drawings;
    std::erase_if(made, [](const std::string& name) { return name == "dots-67.pcx" || name == "dots-70.pcx"; });
    EXPECT_EQ(told, made);
    for (const char* name : {"house", "sixty-four", "dots-64"}) {
        SCOPED_TRACE(name);
        const std::string drawing = "all/" + std::string(name) + ".pcx";
        EXPECT_EQ(read_file(dir / ("all/" + std::string(name) + "-tpl.pcx")), tool_template(drawing));
    }
}

TEST_F(Batch, NamesFromStandardInput)
{
    for (const char* name : {"a b.pcx", "line\nbreak.pcx", "c.pcx"}) {
        std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / name);
    }
    // One a line: a name with a space is one name, and blank lines are none.
    const outcome lines = batch({}, {.input = "a b.pcx\n\nc.pcx\n"});
    EXPECT_EQ(lines.status, 0);
    EXPECT_EQ(lines_of(lines.out).back(), "2 drawings: 2 made, 0 skipped, 0 failed");
    EXPECT_TRUE(std::filesystem::exists(dir / "a b-tpl.pcx"));

    // NUL-separated, as find -print0 gives them: a name with a line end too.
    const std::string separated("line\nbreak.pcx\0c.pcx\0", 21);
    const outcome nul = batch({"-0"}, {.input = separated});
    EXPECT_EQ(nul.status, 0);
    // Its line is one line: the name quoted as the shell's $'...'.
    EXPECT_EQ(line_set(nul.out), (std::multiset<std::string>{
                                     "$'line\\nbreak.pcx': 5 areas, template $'line\\nbreak-tpl.pcx'",
                                     "c.pcx: skipped, c-tpl.pcx exists", "2 drawings: 1 made, 1 skipped, 0 failed"}));
    EXPECT_EQ(read_file(dir / "line\nbreak-tpl.pcx"), read_file(dir / "c-tpl.pcx"));

    // NUL-separated names without -0 are refused, and so is nothing named
    // at all but an empty list, which is a batch of none.
    const outcome unasked = batch({}, {.input = separated});
    EXPECT_EQ(unasked.status, 2);
    EXPECT_NE(unasked.err.find("NUL-separated names need -0"), std::string::npos) << unasked.err;
    const outcome none = batch({});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "0 drawings: 0 made, 0 skipped, 0 failed\n");
}

TEST_F(Batch, CommandLine)
{
    const std::string usage_start =
        std::string("Usage: ") + BATCH_LOCATION + " [-j N|all] [-0] [--] [drawing.pcx ...]\n";
    struct command_case {
        std::vector<std::string> arguments;
        int status;
        std::string out_start;
        std::string err_start;
    };
    const command_case cases[] = {
        {{"--help"}, 0, usage_start, ""},
        {{"--version"}, 0, "pcx-template-batch " PCX_TEMPLATE_VERSION "\n", ""},
        {{"-h"}, 2, "", std::string(BATCH_LOCATION) + ": unknown option -h\n" + usage_start},
        {{"-j"}, 2, "", std::string(BATCH_LOCATION) + ": -j needs a number of jobs\n"},
        {{"-j", "0"}, 2, "", std::string(BATCH_LOCATION) + ": the number of jobs must be 1 to 1024, or all: 0\n"},
        {{"--jobs=1025"},
         2,
         "",
         std::string(BATCH_LOCATION) + ": the number of jobs must be 1 to 1024, or all: 1025\n"},
        {{"-j2x"}, 2, "", std::string(BATCH_LOCATION) + ": the number of jobs must be 1 to 1024, or all: 2x\n"},
        // A name holding .pcx is always a name; after -- every argument is.
        {{"--version.pcx"}, 1, "1 drawing: 0 made, 0 skipped, 1 failed\n", "--version.pcx: cannot be read"},
        {{"-j3", "--", "-x"}, 1, "1 drawing: 0 made", "-x: the name holds no .pcx"},
        {{"--jobs", "2", "--null", "-0"}, 0, "0 drawings", ""},
        {{"-j", "1024"}, 0, "0 drawings", ""},  // the most it takes
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const outcome result = batch(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
        EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start);
        if (c.err_start.empty()) {
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST_F(Batch, ProgressStandsOnATerminalOnly)
{
    for (const char* name : {"a.pcx", "b.pcx"}) {
        std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / name);
    }
    // Standard error a terminal: the progress line, cleared before every
    // line and at the end.
    const outcome on_terminal = run_in_child(
        [] {
            int terminal = -1;
            int mine = -1;
            if (openpty(&mine, &terminal, nullptr, nullptr, nullptr) != 0) {
                return 99;
            }
            const pid_t child = fork();
            if (child == 0) {
                dup2(terminal, STDERR_FILENO);
                execl(BATCH_LOCATION, BATCH_LOCATION, "-j", "1", "a.pcx", "b.pcx", "gone.pcx", nullptr);
                _exit(98);
            }
            // This process must let go of its copy, or the reads below would not end when the
            // program exits. The end shows as 0 or as an error (EIO on Linux), and the loop stops
            // on either.
            close(terminal);
            std::string seen;
            char block[4096];
            for (ssize_t got = 0; (got = read(mine, block, sizeof block)) > 0;) {
                seen.append(block, static_cast<std::size_t>(got));
            }
            int status = 0;
            waitpid(child, &status, 0);
            std::fputs(seen.c_str(), stderr);  // as the terminal showed it
            return WEXITSTATUS(status);
        },
        {.directory = dir.path(), .cpu_seconds = 60});
    EXPECT_EQ(on_terminal.status, 1);
    // A return and ESC [K go to the line's start and erase it. The program ends its message with a
    // plain line end; the terminal turns that into the \r\n seen here. After it the line is
    // already empty, so "3 of 3" needs no clearing first.
    EXPECT_EQ(on_terminal.err, "\r\033[K1 of 3: 1 made, 0 skipped, 0 failed\r\033[K2 of 3: 2 made, 0 skipped, 0 failed"
                               "\r\033[Kgone.pcx: cannot be read: No such file or directory\r\n"
                               "3 of 3: 2 made, 0 skipped, 1 failed\r\033[K");
    EXPECT_EQ(on_terminal.out, "a.pcx: 5 areas, template a-tpl.pcx\nb.pcx: 5 areas, template b-tpl.pcx\n"
                               "3 drawings: 2 made, 0 skipped, 1 failed\n");

    // Not a terminal: no progress at all.
    const outcome piped = batch({"-j", "1", "a.pcx", "gone.pcx"});
    EXPECT_EQ(piped.err, "gone.pcx: cannot be read: No such file or directory\n");
}

TEST_F(Batch, InterruptedItFinishesTheTemplateInHandAndStartsNoOther)
{
    // The signal comes at the second write of the first template, on each
    // way of writing it (every way the shim offers, in place included):
    // that template is finished and whole, no other is begun, no hidden
    // file stays, and the program ends by the signal after its count.
    for (const char* name : {"a.pcx", "b.pcx", "c.pcx"}) {
        std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / name);
    }
    const bytes expected = tool_template("a.pcx");
    const auto before = directory_contents(dir.path());
    for (const output_path& path : every_path()) {
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
            SCOPED_TRACE(std::string(path.name) + ", signal " + std::to_string(signal));
            // One job, so that the first template is the only one in hand when the signal comes,
            // and b.pcx and c.pcx are the two not tried.
            const outcome result = batch({"-j", "1", "a.pcx", "b.pcx", "c.pcx"},
                                         {.before = through(path, "", "", [signal] { signal_at(signal, "write2"); })});
            // 128 plus the signal's number marks a program ended by that signal, such as 130 for
            // SIGINT, which is 2.
            EXPECT_EQ(result.status, 128 + signal);
            EXPECT_EQ(result.out, "a.pcx: 5 areas, template a-tpl.pcx\n"
                                  "3 drawings: 1 made, 0 skipped, 0 failed, 2 not tried\n");
            EXPECT_TRUE(holds_one_more(dir.path(), before, "a-tpl.pcx", expected));
            // Left in place, it would make the next round skip a.pcx, and the signal would strike
            // at b.pcx instead.
            std::filesystem::remove(dir / "a-tpl.pcx");
        }
    }
}

TEST_F(Batch, CtrlCOnAllThreadsLeavesOnlyWholeTemplates)
{
    // 600 names of one drawing, the batch on every processor, and SIGINT as
    // soon as the first template is told: every template there is whole.
    write_file(dir / "drawing.pcx", read_file(EXAMPLES + "colouring-page.pcx"));
    const bytes expected = tool_template("drawing.pcx");
    std::filesystem::create_directory(dir / "many");
    for (int k = 0; k < 600; ++k) {
        std::filesystem::create_hard_link(dir / "drawing.pcx", dir / ("many/" + std::to_string(k) + ".pcx"));
    }
    const outcome result = run_in_child(
        [] {
            int told[2];
            if (pipe(told) != 0) {
                return 99;
            }
            const pid_t child = fork();
            if (child == 0) {
                dup2(told[1], STDOUT_FILENO);
                std::vector<std::string> names;
                names.reserve(600);
                for (int k = 0; k < 600; ++k) {
                    names.push_back(std::to_string(k) + ".pcx");
                }
                std::vector<char*> arguments = {const_cast<char*>(BATCH_LOCATION)};
                // Pointers are taken only once names is complete and no longer moves its strings;
                // data() ends in a NUL, as execv needs, and a null pointer must close the list.
                for (std::string& name : names) {
                    arguments.push_back(name.data());
                }
                arguments.push_back(nullptr);
                execv(BATCH_LOCATION, arguments.data());
                _exit(98);
            }
            close(told[1]);
            char first = 0;
            // Blocks until the program prints its first byte, or gives 0 if it ends without any.
            // The byte read is put back at the front of rest.
            const bool any = read(told[0], &first, 1) == 1;
            kill(child, SIGINT);
            std::string rest(1, first);
            char block[4096];
            for (ssize_t got = 0; (got = read(told[0], block, sizeof block)) > 0;) {
                rest.append(block, static_cast<std::size_t>(got));
            }
            int status = 0;
            waitpid(child, &status, 0);
            std::fputs(rest.c_str(), stdout);
            // 97 stands for a program that told nothing or ended by itself; that includes a failed
            // exec, whose 98 is not passed on.
            return any && WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 97;
        },
        {.directory = dir / "many", .timeout = 120, .cpu_seconds = 120});
    EXPECT_EQ(result.status, 128 + SIGINT);
    EXPECT_NE(result.out.find(" not tried\n"), std::string::npos) << result.out.substr(result.out.size() - 200);
    std::size_t templates = 0;
    for (const auto& [name, contents] : directory_contents(dir / "many")) {
        if (name.ends_with("-tpl.pcx")) {
            ++templates;
            EXPECT_EQ(contents, expected) << name;
        } else {
            // A file left half-made under another name would fail here: only the drawings
            // themselves may stand beside the templates.
            EXPECT_TRUE(name.ends_with(".pcx") && name.find("-tpl") == std::string::npos) << name;
        }
    }
    // At least one template, as one had been told before the signal, and fewer than 600, as the
    // signal must have stopped the batch before its end.
    EXPECT_GT(templates, 0U);
    EXPECT_LT(templates, 600U);
}

TEST_F(Batch, ATemplateIsNamedFromItsDrawingsOwnFileNameInItsFolder)
{
    // A folder whose name holds .pcx decides nothing: each drawing's
    // template goes beside it, and the folder, listed too as find lists it,
    // is refused as no file, the others made.
    std::filesystem::create_directories(dir / "scans.pcx/inner.PCX");
    for (const char* name : {"scans.pcx/a.pcx", "scans.pcx/b.pcx", "scans.pcx/inner.PCX/c.PCX"}) {
        std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / name);
    }
    const bytes expected = tool_template("scans.pcx/a.pcx");
    std::string found;
    for (const char* name : {"./scans.pcx", "./scans.pcx/a.pcx", "./scans.pcx/inner.PCX", "./scans.pcx/b.pcx",
                             "./scans.pcx/inner.PCX/c.PCX"}) {
        found += std::string(name) + '\0';
    }
    const outcome result = batch({"-j", "1", "-0"}, {.input = found});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "./scans.pcx/a.pcx: 5 areas, template ./scans.pcx/a-tpl.pcx\n"
                          "./scans.pcx/b.pcx: 5 areas, template ./scans.pcx/b-tpl.pcx\n"
                          "./scans.pcx/inner.PCX/c.PCX: 5 areas, template ./scans.pcx/inner.PCX/c-tpl.pcx\n"
                          "5 drawings: 3 made, 0 skipped, 2 failed\n");
    EXPECT_EQ(result.err, "./scans.pcx: not a regular file\n./scans.pcx/inner.PCX: not a regular file\n");
    for (const char* name : {"scans.pcx/a-tpl.pcx", "scans.pcx/b-tpl.pcx", "scans.pcx/inner.PCX/c-tpl.pcx"}) {
        EXPECT_EQ(read_file(dir / name), expected) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "scans-tpl.pcx"));
    EXPECT_FALSE(std::filesystem::exists(dir / "scans.pcx/inner-tpl.pcx"));
}

TEST_F(Batch, ANameThatWouldBreakItsLineIsQuoted)
{
    // Every drawing is one line, whatever bytes its name holds: control
    // bytes, and quotes and backslashes beside them, as the shell's $'...'.
    struct naming {
        std::string name;
        std::string shown;
    };
    const naming cases[] = {
        {"plain name é.pcx", "plain name é.pcx"}, {"tab\there.pcx", "$'tab\\there.pcx'"},
        {"it's\\\r.pcx", "$'it\\'s\\\\\\r.pcx'"}, {"\033[31mred.pcx", "$'\\x1b[31mred.pcx'"},
        {"del\177.pcx", "$'del\\x7f.pcx'"},
    };
    std::string names;
    std::string expected;
    for (const naming& c : cases) {
        std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / c.name);
        names += c.name + '\0';
        const std::string shown_template =
            c.shown.substr(0, c.shown.find(".pcx")) + "-tpl.pcx" + (c.shown.ends_with('\'') ? "'" : "");
        expected += c.shown + ": 5 areas, template " + shown_template + "\n";
    }
    names += std::string("gone\n.pcx") + '\0';
    const outcome result = batch({"-j", "1", "-0"}, {.input = names});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, expected + "6 drawings: 5 made, 0 skipped, 1 failed\n");
    EXPECT_EQ(result.err, "$'gone\\n.pcx': cannot be read: No such file or directory\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "tab\there-tpl.pcx"));
}

TEST_F(Batch, ARerunNamesATemplateCutShort)
{
    // A template written in place and killed half-way stands under its
    // name: a rerun never takes it for made.  Cut at every part of the file,
    // a copy of someone's file, or a template whose palette was changed,
    // each is named; only a whole template is skipped.
    std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / "house.pcx");
    const bytes whole = tool_template("house.pcx");
    bytes other_palette = whole;
    other_palette[other_palette.size() - 768 + (5 * 3)] ^= 1;  // colour 5's red
    const std::vector<bytes> broken = {
        {},
        bytes(whole.begin(), whole.begin() + 128),
        bytes(whole.begin(), whole.begin() + 407),
        bytes(whole.begin(), whole.end() - 769),
        bytes(whole.begin(), whole.end() - 1),
        read_file(EXAMPLES + "house.pcx"),
        other_palette,
    };
    for (std::size_t k = 0; k < broken.size(); ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        write_file(dir / "house-tpl.pcx", broken[k]);
        const outcome rerun = batch({"house.pcx"});
        EXPECT_EQ(rerun.status, 1);
        EXPECT_EQ(rerun.err, "house.pcx: house-tpl.pcx exists, but is not a complete template (remove it to have "
                             "it made)\n");
        EXPECT_EQ(read_file(dir / "house-tpl.pcx"), broken[k]);  // someone's file is never touched
    }
    write_file(dir / "house-tpl.pcx", whole);
    const outcome whole_rerun = batch({"house.pcx"});
    EXPECT_EQ(whole_rerun.status, 0);
    EXPECT_EQ(whole_rerun.out, "house.pcx: skipped, house-tpl.pcx exists\n1 drawing: 0 made, 1 skipped, 0 failed\n");
}

namespace {

// For child_setup::before: standard output or error sent to /dev/full, or
// to a pipe whose reader has gone.
std::function<void()> lose_lines(int stream, bool closed_pipe)
{
    return [stream, closed_pipe] {
        if (closed_pipe) {
            int ends[2];
            if (pipe(ends) != 0) {
                _exit(249);
            }
            close(ends[0]);
            dup2(ends[1], stream);
            close(ends[1]);
        } else {
            const int full = open("/dev/full", O_WRONLY);
            dup2(full, stream);
            close(full);
        }
    };
}

}  // namespace

TEST_F(Batch, ALineThatCannotBeWrittenEndsTheBatch)
{
    // Twenty drawings on one job, the first failing: a line lost on either
    // stream stops the starting of drawings and ends with status 1; lost on
    // standard output it is told on standard error, unless its reader closed
    // the pipe, which ends the batch quietly, as it ends any Unix tool.
    std::vector<std::string> drawings = {"-j", "1", "gone.pcx"};
    for (int k = 0; k < 20; ++k) {
        const std::string name = std::to_string(k) + ".pcx";
        std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / name);
        drawings.push_back(name);
    }
    const auto templates_made = [this] {
        std::size_t made = 0;
        for (const auto& [name, contents] : directory_contents(dir.path())) {
            made += name.ends_with("-tpl.pcx") ? 1U : 0U;
        }
        return made;
    };
    struct losing {
        const char* what;
        int stream;
        bool closed_pipe;
        std::size_t made;  // the drawing whose line was lost is made
        std::string err;
    };
    const losing cases[] = {
        {"standard error full", STDERR_FILENO, false, 0, ""},
        {"standard error a closed pipe", STDERR_FILENO, true, 0, ""},
        {"standard output full", STDOUT_FILENO, false, 1,
         "gone.pcx: cannot be read: No such file or directory\n" + std::string(BATCH_LOCATION) +
             ": the report could not be written to standard output: No space left on device\n"},
        {"standard output a closed pipe", STDOUT_FILENO, true, 1,
         "gone.pcx: cannot be read: No such file or directory\n"},
    };
    for (const losing& c : cases) {
        SCOPED_TRACE(c.what);
        const outcome result = batch(drawings, {.before = lose_lines(c.stream, c.closed_pipe)});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(c.stream == STDERR_FILENO ? result.out : result.err,
                  c.stream == STDERR_FILENO ? "21 drawings: 0 made, 0 skipped, 1 failed, 20 not tried\n" : c.err);
        EXPECT_EQ(templates_made(), c.made);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path().string().ends_with("-tpl.pcx")) {
                std::filesystem::remove(entry.path());
            }
        }
    }
}

TEST_F(Batch, MemoryRunningOutFailsDrawingsNotTheBatchUnderAnAddressSpaceLimit)
{
    // 600 drawings on 4 and 8 threads with memory running out at every limit
    // from 16 to 40 MiB: the batch never aborts; every drawing is told on one
    // line or counted as not tried, the count line is printed, and every
    // template there is whole.  A drawing that fails for memory says so.
    // (The small drawing leaves memory enough for the canvases, so that it
    // runs out as often in building a line as in making a template.)
    write_file(dir / "drawing.pcx", read_file(EXAMPLES + "nested.pcx"));
    const bytes expected = tool_template("drawing.pcx");
    std::filesystem::create_directory(dir / "many");
    std::string names;
    for (int k = 0; k < 600; ++k) {
        std::filesystem::create_hard_link(dir / "drawing.pcx", dir / ("many/" + std::to_string(k) + ".pcx"));
        names += std::to_string(k) + ".pcx\n";
    }
    bool memory_ran_out = false;
    for (unsigned long runs = 0; runs < 26; ++runs) {
        const unsigned long mebibytes = 16 + (2 * (runs % 13));
        const std::string jobs = runs < 13 ? "4" : "8";
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB, -j " + jobs);
        const outcome result = batch(
            {"-j", jobs}, {.input = names, .directory = dir / "many", .before = address_space_limit(mebibytes << 10)});
        const std::vector<std::string> out = lines_of(result.out);
        const std::vector<std::string> err = lines_of(result.err);
        ASSERT_FALSE(out.empty()) << result.err.substr(0, 400);
        if (result.status == 1 && out.size() == 1 && err.size() == 1 && err[0].ends_with(": no memory") &&
            out[0].starts_with("0 drawings")) {
            continue;  // memory ran out before any name was taken
        }
        EXPECT_TRUE(result.status == 0 || result.status == 1) << result.status << ": " << result.err.substr(0, 400);
        std::size_t made = 0;
        std::size_t failed = 0;
        std::size_t not_tried = 0;
        const int counted = std::sscanf(out.back().c_str(), "600 drawings: %zu made, 0 skipped, %zu failed, %zu", &made,
                                        &failed, &not_tried);
        EXPECT_GE(counted, 2) << out.back();
        EXPECT_EQ(out.size() - 1, made);
        EXPECT_EQ(err.size(), failed);
        EXPECT_EQ(made + failed + not_tried, 600U);
        EXPECT_EQ(result.status, failed > 0 ? 1 : 0);
        for (const std::string& line : err) {
            memory_ran_out = memory_ran_out || line.ends_with(": no memory") ||
                             line.ends_with(": no memory for the canvas") || line.ends_with("Out of memory!");
        }
        for (const auto& [name, contents] : directory_contents(dir / "many")) {
            if (name.ends_with("-tpl.pcx")) {
                EXPECT_EQ(contents, expected) << name;
            }
        }
        for (int k = 0; k < 600; ++k) {
            std::filesystem::remove(dir / ("many/" + std::to_string(k) + "-tpl.pcx"));
        }
    }
    EXPECT_TRUE(memory_ran_out);
}

TEST_F(Batch, OnARealFatFileSystemARerunAfterSigkillsEndsWithEveryTemplateWhole)
{
    // FAT through the FUSE driver, which has neither unnamed files nor links
    // nor a rename that never replaces, and takes some 80 ms a template.
    // Twenty batches over twenty drawings, each killed by SIGKILL at a random
    // moment of its first 400 ms, then a rerun: it makes what is missing and
    // skips the rest, and every template is the tool's.
    write_file(dir / "drawing.pcx", read_file(EXAMPLES + "colouring-page.pcx"));
    write_file(dir / "expected.pcx", tool_template("drawing.pcx"));
    const std::string batch_program = BATCH_LOCATION;
    std::string script = "for k in $(seq 20); do cp drawing.pcx fat/d$k.pcx; done; ";
    std::string drawings;
    for (int k = 1; k <= 20; ++k) {
        drawings += " d" + std::to_string(k) + ".pcx";
    }
    std::mt19937 moments(39);
    std::uniform_int_distribution<int> milliseconds(0, 399);
    for (int round = 0; round < 20; ++round) {
        script += "(cd fat && exec " + batch_program + " -j 4" + drawings + " > /dev/null 2>&1) & batch=$!; sleep " +
                  std::to_string(milliseconds(moments) / 1000.0) + "; kill -KILL $batch; wait $batch; ";
    }
    script += "(cd fat && exec " + batch_program + drawings +
              " > ../rerun.out 2> ../rerun.err); echo \"rerun $?\"; "
              "for k in $(seq 20); do cmp -s fat/d$k-tpl.pcx expected.pcx && echo whole; done; ";
    const std::optional<outcome> on_fat = run_on_fat(dir.path(), 8192, script, 100, 60);
    if (!on_fat) {
        GTEST_SKIP() << NEEDS_FAT;
    }
    const outcome& result = *on_fat;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_FALSE(lines.empty()) << result.err;
    EXPECT_EQ(lines.front(), "rerun 0") << read_file_text(dir / "rerun.err");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "whole"), 20);
    const std::vector<std::string> told = lines_of(read_file_text(dir / "rerun.out"));
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(told.back().starts_with("20 drawings: ")) << told.back();
}

TEST_F(Batch, EveryTemplatesDescriptorsAreClosedUnderADescriptorLimit)
{
    // Forty drawings on four threads under a limit of 24 open files: a
    // descriptor kept for each template would run out half-way.
    std::vector<std::string> drawings = {"-j", "4"};
    for (int k = 0; k < 40; ++k) {
        const std::string name = std::to_string(k) + ".pcx";
        std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / name);
        drawings.push_back(name);
    }
    const outcome result = batch(drawings, {.before = [] {
                                     rlimit files{};
                                     getrlimit(RLIMIT_NOFILE, &files);
                                     files.rlim_cur = std::min<rlim_t>(files.rlim_cur, 24);
                                     setrlimit(RLIMIT_NOFILE, &files);
                                 }});
    EXPECT_EQ(result.status, 0) << result.err.substr(0, 400);
    EXPECT_EQ(lines_of(result.out).back(), "40 drawings: 40 made, 0 skipped, 0 failed");
}
