// The batch program as its users run it: on folders of drawings, from the
// command line and from standard input, on one thread and on all, at a
// terminal and not, and interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/pcx_model.h"
#include "source_location.h"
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
    // Taken before the batch runs and extended by just the two templates it should make. The three
    // bytes of nested-tpl.pcx are in it too, so overwriting them would fail the comparison.
    std::map<std::string, bytes> expected = directory_contents(dir.path());
    for (const char* name : {"house", "colouring-page"}) {
        expected[std::string(name) + "-tpl.pcx"] = tool_template(std::string(name) + ".pcx");
    }

    // The final count adds up from this list: house and colouring-page are made, nested and
    // nested-tpl skipped, and the other seven fail. gone.pcx, drawing.png and house.pcx.old are
    // never created; the last two are to be refused for their names.
    const std::vector<std::string> drawings = {"house.pcx",      "nested.pcx",  "colouring-page.pcx", "planes.pcx",
                                               "short.pcx",      "locked.pcx",  "folder.pcx",         "gone.pcx",
                                               "nested-tpl.pcx", "drawing.png", "house.pcx.old"};
    const outcome first = batch(drawings);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(line_set(first.out),
              (std::multiset<std::string>{"house.pcx: 5 areas, template house-tpl.pcx",
                                          "colouring-page.pcx: 7 areas, template colouring-page-tpl.pcx",
                                          "nested.pcx: skipped, nested-tpl.pcx exists",
                                          "nested-tpl.pcx: skipped, the template of nested.pcx",
                                          "11 drawings: 2 made, 2 skipped, 7 failed"}));
    EXPECT_EQ(lines_of(first.out).back(), "11 drawings: 2 made, 2 skipped, 7 failed");
    const std::string refused = "planes.pcx: PCX file load error -1. Input file must be 1 plane, 8 bits per pixel. "
                                "Maximum size: 1280*800 pixels.";
    EXPECT_EQ(line_set(first.err),
              (std::multiset<std::string>{refused, "short.pcx: Input file too small, probably no 256 color PCX.",
                                          "locked.pcx: not readable (no owner-read permission)",
                                          "folder.pcx: not a regular file",
                                          "gone.pcx: cannot be read: No such file or directory",
                                          "drawing.png: the name holds no .pcx or .PCX, so it has no template name",
                                          "house.pcx.old: its template is that of house.pcx too, which comes first"}));
    EXPECT_EQ(directory_contents(dir.path()), expected);

    // Run again: what was made is skipped, and nothing changes.
    const outcome again = batch(drawings);
    EXPECT_EQ(again.status, 1);
    // The two templates made by the first run now exist, so their drawings join the two skipped
    // before: 0 made, 4 skipped. The seven failures still make the status 1.
    EXPECT_EQ(lines_of(again.out).back(), "11 drawings: 0 made, 4 skipped, 7 failed");
    EXPECT_EQ(line_set(again.err), line_set(first.err));
    EXPECT_EQ(directory_contents(dir.path()), expected);

    // With every drawing made or skipped, the status is 0.
    const outcome good = batch({"house.pcx", "colouring-page.pcx", "nested.pcx", "nested-tpl.pcx"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
}

TEST_F(Batch, AFailedWriteIsToldAndLeavesNothing)
{
    // Under a file-size limit of 1,000 bytes the template's rows cannot be
    // written: the drawing fails, saying so, and nothing is left.
    std::filesystem::copy_file(EXAMPLES + "house.pcx", dir / "house.pcx");
    const auto before = directory_contents(dir.path());
    const outcome result = batch({"house.pcx"}, {.file_size_limit = 1000});
    EXPECT_EQ(result.status, 1);
    // Going over the limit also raises SIGXFSZ, which ends a process by default; the message and
    // the status of 1 show that the program got the error from the write instead.
    EXPECT_EQ(result.err, "house.pcx: cannot write the template's data: File too large\n");
    EXPECT_EQ(result.out, "1 drawing: 0 made, 0 skipped, 1 failed\n");
    EXPECT_EQ(directory_contents(dir.path()), before);
}

TEST_F(Batch, OneJobAndAllJobsMakeTheSameTemplates)
{
    // Drawings of 1 to 70 areas (those of more are refused), the examples
    // among them, in two folders: one job, in the list's order, and as many
    // as there are processors.
    std::vector<std::string> drawings;
    // Each run needs a folder of its own: in a shared one the second would find the first's
    // templates and skip the drawings.
    for (const char* folder : {"one", "all"}) {
        std::filesystem::create_directory(dir / folder);
        // Counts 1, 4, 7 and so on to 70 are 24 drawings, 28 with the four examples. The steps
        // land on 64, the most areas that get a template, and go past it with 67 and 70, the two
        // that fail.
        for (int count = 1; count <= 70; count += 3) {
            write_file(dir / (std::string(folder) + "/dots-" + std::to_string(count) + ".pcx"), pcx_file(dots(count)));
        }
        for (const char* name : {"house", "sixty-four", "odd-width", "colouring-page"}) {
            std::filesystem::copy_file(EXAMPLES + name + ".pcx", dir / (std::string(folder) + "/" + name + ".pcx"));
        }
    }
    // Read before either run, while the folder holds drawings only; the names serve for both
    // folders. Sorting then gives a list that does not depend on the order in which the file
    // system lists them.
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
    // One job tells the drawings in the list's order.
    std::vector<std::string> told;
    for (const std::string& line : lines_of(one.out)) {
        // The name ends at the colon. The closing count line is cut the same way, to "28
        // drawings", and dropped by the pop_back below. Failures go to standard error, so the two
        // refused drawings are not expected here.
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
    // The name's line end is printed as it is, so one drawing's line breaks into three here. c.pcx
    // is skipped because the run before made its template.
    EXPECT_EQ(line_set(nul.out), (std::multiset<std::string>{"line", "break.pcx: 5 areas, template line",
                                                             "break-tpl.pcx", "c.pcx: skipped, c-tpl.pcx exists",
                                                             "2 drawings: 1 made, 1 skipped, 0 failed"}));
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
    // out_start and err_start are prefixes. An empty err_start demands that standard error be
    // empty, while an empty out_start checks nothing.
    struct command_case {
        std::vector<std::string> arguments;
        int status;
        std::string out_start;
        std::string err_start;
    };
    // Status 2 stands for a refused command line, 1 for a failed drawing. The number of jobs is
    // tried just outside its range, with 0 and 1025, and with a letter behind it. The last row
    // names no drawing, so it is a batch of none.
    const command_case cases[] = {
        {{"--help"}, 0, usage_start, ""},
        {{"--version"}, 0, "pcx-template-batch 1.2.0\n", ""},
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
