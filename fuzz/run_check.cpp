/*
 * Runs the tool's command line inside this process, in a private temporary directory, and checks
 * its exit status, its printed text and the files it leaves. split turns the input bytes into
 * arguments, typed text and an input file; check_in_place lays out the files, calls run_with and
 * compares what happened with what expected_output, expected_status and expect_run call for.
 * check_run enters the directory before that and leaves it afterwards. The working directory,
 * descriptors 0 and 1, the stdio buffers and the file size limit belong to the whole process, so
 * only one run may be under way at a time. run_bytes goes the other way and builds an input that
 * split takes apart again.
 */
#include "run_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "image/canvas.h"
#include "image/pcx_format.h"
#include "image/pcx_reader.h"
#include "library/template_maker.h"
#include "pipeline_check.h"
#include "tool/run.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Further letters of a word are dropped, not refused. The subdirectory prefix is added later and
// does not count.
constexpr std::size_t LONGEST_WORD = 40;
constexpr std::size_t MOST_WORDS = 3;
// Put under the output name before a run, to see that the tool leaves a file already there alone.
const std::string FOREIGN = "someone else's\n";
const std::string SUBDIRECTORY = "d";
constexpr rlim_t MOST_WRITTEN = rlim_t{16} << 20;  // a few times the largest template

// The fuzzed bytes, taken apart.
struct run_input {
    unsigned arguments = 0;  // words of the command line given to the tool
    bool foreign_output = false;
    bool input_file = true;
    std::vector<std::string> words;
    std::string typed;
    bytes file;
};

// Any byte gives a letter, the remainder wrapping around the alphabet, so no input is wasted on
// names outside it.
char name_letter(std::uint8_t byte)
{
    return NAME_LETTERS[byte % std::strlen(NAME_LETTERS)];
}

// The layout is a byte of flags, words parted by byte 32 up to a byte 10, typed text up to a byte
// 0, then the file to the end. Any part may be missing, and an empty input gives no arguments and
// no names.
run_input split(const std::uint8_t* data, std::size_t size)
{
    run_input input;
    if (size == 0) {
        return input;
    }
    const std::uint8_t flags = data[0];
    // Flags 22 is 16 + 4 + 2: two arguments, a foreign file under the output name, and the words
    // placed in the subdirectory.
    input.arguments = flags & 3U;
    input.foreign_output = (flags & 4U) != 0;
    input.input_file = (flags & 8U) == 0;
    const std::string prefix = (flags & 16U) != 0 ? SUBDIRECTORY + "/" : "";
    std::size_t at = 1;
    std::string word;
    for (; at < size && data[at] != 10; ++at) {
        if (data[at] == 32) {
            // Empty words are skipped, so repeated spaces make no empty arguments.
            if (!word.empty() && input.words.size() < MOST_WORDS) {
                input.words.push_back(prefix + word);
            }
            word.clear();
        } else if (word.size() < LONGEST_WORD) {
            word.push_back(name_letter(data[at]));
        }
    }
    // The last word has no space after it, so it is added here.
    if (!word.empty() && input.words.size() < MOST_WORDS) {
        input.words.push_back(prefix + word);
    }
    // Steps over the byte 10 first. If the words ran to the end of the input, at is now past size
    // and both this loop and the file are skipped.
    for (++at; at < size && data[at] != 0; ++at) {
        const std::uint8_t byte = data[at];
        // The low four bits choose white space, so 16, 17 and 18 stand for space, newline and tab;
        // run_bytes depends on these values.
        input.typed.push_back(byte % 16 == 0 ? ' ' : byte % 16 == 1 ? '\n' : byte % 16 == 2 ? '\t' : name_letter(byte));
    }
    if (at < size) {
        input.file.assign(data + at + 1, data + size);
    }
    // Never more arguments than words, which is what makes words[0] and words[1] valid wherever
    // the count is tested first.
    input.arguments = std::min<unsigned>(input.arguments, static_cast<unsigned>(input.words.size()));
    return input;
}

std::string first_word(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t\n");
    if (start == std::string::npos) {
        return "";
    }
    // When no white space follows, npos - start is still longer than the rest, and substr cuts it
    // to the end of the text.
    return text.substr(start, text.find_first_of(" \t\n", start) - start);
}

// The output name, derived as the tool promises; empty when the input name
// has no extension (the tool prints its usage then).
std::string expected_output(const run_input& input)
{
    if (input.arguments == 0) {
        return "template.pcx";
    }
    if (input.arguments >= 2) {
        return input.words[1];
    }
    const std::string& name = input.words[0];
    // The first match anywhere in the name counts, not only one at its end, and lower case is
    // tried first: a.pcx.pcx gives a-tpl.pcx.
    std::size_t extension = name.find(".pcx");
    if (extension == std::string::npos) {
        extension = name.find(".PCX");
    }
    return extension == std::string::npos ? "" : name.substr(0, extension) + "-tpl.pcx";
}

bool has_extension(const std::string& name)
{
    // Must accept the same names as expected_output, or the usage and status tests would disagree
    // with the derived name.
    return name.find(".pcx") != std::string::npos || name.find(".PCX") != std::string::npos;
}

bool exists(const std::string& name)
{
    struct stat status {};
    // lstat does not follow links, so a dangling link also counts as a name that is taken.
    return lstat(name.c_str(), &status) == 0;
}

bool write_whole(const std::string& name, const void* contents, std::size_t size)
{
    // O_EXCL makes this fail on an existing name, so setting up a run cannot overwrite a file
    // already laid out.
    const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (descriptor < 0) {
        return false;
    }
    const bool whole = write(descriptor, contents, size) == static_cast<ssize_t>(size);
    close(descriptor);
    return whole;
}

bytes read_whole(const std::string& name)
{
    // A file that cannot be opened reads as empty, so callers who must tell the two apart ask
    // exists first.
    bytes contents;
    const int descriptor = open(name.c_str(), O_RDONLY);
    if (descriptor < 0) {
        return contents;
    }
    std::uint8_t block[65536];
    ssize_t got = 0;
    while ((got = read(descriptor, block, sizeof block)) > 0) {
        contents.insert(contents.end(), block, block + got);
    }
    close(descriptor);
    return contents;
}

// Every name in the directory and below, relative to it.
std::set<std::string> names_in(const std::string& directory, const std::string& prefix = "")
{
    std::set<std::string> names;
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        names.insert(prefix + name);
        if (entry->d_type == DT_DIR) {
            // Entries below come back as d/name, next to d itself, so they compare directly with
            // the names given to the tool.
            const std::set<std::string> below = names_in(directory + "/" + name, prefix + name + "/");
            names.insert(below.begin(), below.end());
        }
    }
    closedir(listing);
    return names;
}

// The run's own directory, inside one that must stay empty but for it.
struct run_place {
    std::string outer;
    std::string inner;
};

const run_place& place()
{
    // Made on the first call and kept, so all runs share one directory and check_in_place has to
    // empty it each time.
    static const run_place made = [] {
        // What a run writes, into files or memory files, is bounded as a test
        // is: a runaway writer fails its write.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit size{};
        // Only the soft limit is lowered, and it stays so for the rest of the process. With the
        // signal ignored, a write past it returns an error instead of ending the process.
        if (getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur > MOST_WRITTEN) {
            size.rlim_cur = MOST_WRITTEN;
            setrlimit(RLIMIT_FSIZE, &size);
        }
        // mkdtemp replaces the six X characters in place, so outer holds the real name afterwards.
        std::string outer = (std::filesystem::temp_directory_path() / "pcx-template-run-XXXXXX").string();
        if (mkdtemp(outer.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        const std::string inner = outer + "/run";
        mkdir(inner.c_str(), 0755);
        return run_place{outer, inner};
    }();
    // Registered once, after made is built. Exit handlers and static destructors run in reverse
    // order, so the path still exists when the handler uses it.
    static const bool cleaned_at_exit = std::atexit([] { std::filesystem::remove_all(place().outer); }) == 0;
    (void)cleaned_at_exit;
    return made;
}

// A file in memory holding `contents`, read from its start.  Without one the
// run cannot be set up at all, and the check stops there.
int memory_file(const char* name, const std::string& contents)
{
    const int descriptor = memfd_create(name, 0);
    if (descriptor < 0 ||
        write(descriptor, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()) ||
        lseek(descriptor, 0, SEEK_SET) != 0) {
        std::perror("memory file for the run");
        std::abort();
    }
    return descriptor;
}

// Runs the tool with standard input from `typed` and standard output into a
// memory file, and gives its status and what it printed.
int run_with(const std::vector<std::string>& arguments, const std::string& typed, std::string& printed)
{
    // The pointers borrow from arguments, which must outlive the run. The closing null is not
    // counted in the number passed to run_tool.
    std::vector<const char*> argv{"pcx-template"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    // Text still buffered from before must reach the real output, or it would be taken for the
    // tool's.
    std::fflush(stdout);
    const int saved_in = dup(0);
    const int saved_out = dup(1);
    const int in = memory_file("typed", typed);
    const int out = memory_file("printed", "");
    dup2(in, 0);
    dup2(out, 1);
    // An earlier run may have left the end-of-file mark or unread characters in stdin, and this
    // run would see those instead of its own typed text.
    clearerr(stdin);
    __fpurge(stdin);

    pcx_template_context* const context = pcx_template_context_new();
    const exit_status status = run_tool(context, static_cast<int>(argv.size() - 1), argv.data());
    pcx_template_context_free(context);

    // Has to come before descriptor 1 is restored; otherwise the buffered end of the tool's text
    // would go to the real output and be missing from printed.
    std::fflush(stdout);
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    // Drops what the tool left unread, so that typed text does not leak into later reads of the
    // real input.
    clearerr(stdin);
    __fpurge(stdin);
    close(in);
    const off_t length = lseek(out, 0, SEEK_END);
    printed.assign(static_cast<std::size_t>(std::max<off_t>(length, 0)), '\0');
    if (length > 0 && pread(out, printed.data(), printed.size(), 0) != length) {
        printed.clear();
    }
    close(out);
    return static_cast<int>(status);
}

// The status a named input file must give, when nothing else decides it
// first; `expected` is what its picture makes, for a file of at least
// PCX_MIN_FILE_SIZE bytes.
int expected_status(const bytes& file, const expected_run& expected, bool output_taken)
{
    // The order of the tests is the order in which the tool must give up: size, decoding, number
    // of areas, and only then the output. A blank picture therefore gives bad_area_count even
    // where the output name is taken.
    if (file.size() < PCX_MIN_FILE_SIZE) {
        return static_cast<int>(exit_status::no_input);
    }
    if (expected.decoded != decode_result::decoded) {
        // What the plain reading's refusal means for the run.
        return static_cast<int>(expected.decoded == decode_result::too_large ? exit_status::too_large
                                                                             : exit_status::refused);
    }
    if (expected.areas == 0 || expected.areas > MAX_AREAS) {
        return static_cast<int>(exit_status::bad_area_count);
    }
    return static_cast<int>(output_taken ? exit_status::output_failed : exit_status::written);
}

std::string check_in_place(const run_input& input)
{
    // The set holds directories as well as what is in them; removing a path that went with its
    // directory does nothing.
    for (const std::string& name : names_in(".")) {  // what the last run left
        std::filesystem::remove_all(name);
    }
    mkdir(SUBDIRECTORY.c_str(), 0755);

    // Without arguments the tool asks for the name, so the first typed word is where the input
    // file has to lie.
    const std::string input_name = input.arguments > 0 ? input.words[0] : first_word(input.typed);
    const bool input_written =
        input.input_file && !input_name.empty() && write_whole(input_name, input.file.data(), input.file.size());
    const std::string output = expected_output(input);
    // The exists test matters when input and output share a name: the input file then stays and
    // itself counts as the taken output.
    if (input.foreign_output && !output.empty() && !exists(output)) {
        write_whole(output, FOREIGN.data(), FOREIGN.size());
    }
    // An empty name means that no output may be made at all, so it is treated like one that is
    // taken.
    const bool output_taken = output.empty() || exists(output);
    const bytes output_before = output_taken ? read_whole(output) : bytes{};
    // Listed after the setup and just before the run, so whatever is new later came from the tool.
    const std::set<std::string> before = names_in(".");

    std::vector<std::string> arguments(input.words.begin(),
                                       input.words.begin() + static_cast<std::ptrdiff_t>(input.arguments));
    std::string printed;
    const int status = run_with(arguments, input.typed, printed);

    const std::set<int> statuses{0, 1, 2, 3, 126, 127, 128};
    if (!statuses.contains(status)) {
        return "status " + std::to_string(status) + " is none of the tool's";
    }
    for (const std::string& name : names_in(place().outer)) {
        // Catches names that climb out of the run's directory: the outer one may hold only run and
        // what lies below it.
        if (name != "run" && name.rfind("run/", 0) != 0) {
            return "something was written outside the run's directory: " + name;
        }
    }
    for (const std::string& name : names_in(".")) {
        if (!before.contains(name) && name != output) {
            return "a file was written under a name never given: " + name;
        }
    }
    if (input_written && input_name != output && read_whole(input_name) != input.file) {
        return "the input file changed";
    }
    if (output_taken && !output.empty() && read_whole(output) != output_before) {
        return "the file already under the output name changed";
    }
    // A run that fails must not leave a partial template behind.
    if (!output_taken && status != 0 && exists(output)) {
        return "a file was left under the output name after status " + std::to_string(status);
    }
    // What the input's picture makes, found once, for a file the tool may load.
    const bool loadable = input_written && input.file.size() >= PCX_MIN_FILE_SIZE;
    const expected_run expected =
        loadable ? expect_run(input.file.data(), static_cast<std::uint32_t>(input.file.size())) : expected_run{};
    if (status == 0) {
        const bytes made = read_whole(output);
        const std::string summary =
            "Template written to " + output + " file, size " + std::to_string(made.size()) + " bytes.\n";
        // Only the end of the text is compared, since other output may come before the summary.
        if (printed.size() < summary.size() ||
            printed.compare(printed.size() - summary.size(), summary.size(), summary) != 0) {
            return "the last line does not name the template and its size";
        }
        if (!loadable || made != expected.template_file) {
            return "the template is not the one its picture makes";
        }
    }
    // An exact status is due only for a named input that was really written and has an extension;
    // in other cases the name or the missing file may decide first.
    if (input.arguments > 0 && input_written && has_extension(input_name)) {
        const int due = expected_status(input.file, expected, output_taken);
        if (status != due) {
            return "status " + std::to_string(status) + " where " + std::to_string(due) + " was due";
        }
    }
    if (input.arguments > 0 && !has_extension(input.words[0]) && status != 1) {
        return "an input name without extension did not end with the usage";
    }
    return "";
}

}  // namespace

std::string check_run(const std::uint8_t* data, std::size_t size)
{
    const run_input input = split(data, size);
    // Held open so that fchdir can come back even though the run works with relative names in
    // another directory.
    const int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(place().inner.c_str()) != 0) {
        return "cannot enter the run's directory";
    }
    std::string failure = check_in_place(input);
    if (fchdir(home) != 0) {
        return "cannot leave the run's directory";
    }
    close(home);
    return failure;
}

// The words go in without the subdirectory, which split adds when flag 16 is set. Each letter must
// occur in NAME_LETTERS, apart from the white space allowed in typed.
std::vector<std::uint8_t> run_bytes(std::uint8_t flags, const std::vector<std::string>& words, const std::string& typed,
                                    const std::vector<std::uint8_t>& file)
{
    const auto letter_byte = [](char letter, bool typing) {
        if (typing && (letter == ' ' || letter == '\n' || letter == '\t')) {
            return static_cast<std::uint8_t>(letter == ' ' ? 16 : letter == '\n' ? 17 : 18);
        }
        const auto index = static_cast<unsigned>(std::strchr(NAME_LETTERS, letter) - NAME_LETTERS);
        const unsigned count = static_cast<unsigned>(std::strlen(NAME_LETTERS));
        // Looks for a byte with the right remainder that split will not read as a separator or as
        // white space. With 27 letters and index 5, byte 32 is passed over and 59 is taken, as 59
        // % 27 is 5 too.
        for (unsigned byte = index + count;; byte += count) {
            if (byte != 32 && (!typing || byte % 16 > 2)) {
                return static_cast<std::uint8_t>(byte);
            }
        }
    };
    std::vector<std::uint8_t> data{flags};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            data.push_back(32);
        }
        for (const char letter : words[i]) {
            data.push_back(letter_byte(letter, false));
        }
    }
    data.push_back(10);
    for (const char letter : typed) {
        data.push_back(letter_byte(letter, true));
    }
    // Both end marks are written even after empty parts, so split finds the file at the right
    // place. The file itself may hold any bytes, zeros included.
    data.push_back(0);
    data.insert(data.end(), file.begin(), file.end());
    return data;
}
