#include "batch/batch_run.h"

#include <fcntl.h>
#include <pcx_template.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "input/loader.h"
#include "library/library_bytes.h"
#include "library/template_maker.h"
#include "output/output_name.h"
#include "output/template_output.h"

namespace {

// Why a drawing fails whose work ran out of memory.
constexpr const char* NO_MEMORY = "no memory";

drawing_outcome failed(const std::string& drawing, const std::string& why)
{
    return {drawing_end::failed, shown_name(drawing) + ": " + why};
}

// Why a drawing's file was not read, in the system's words where it gave
// them.
std::string unread_because(const read_result& read)
{
    switch (read.failure) {
    case read_failure::not_regular: return "not a regular file";
    case read_failure::not_readable: return "not readable (no owner-read permission)";
    case read_failure::empty: return "an empty file";
    case read_failure::cannot_read:
        if (read.error == 0) {
            return "cannot be read: it ended early";
        }
        return std::string("cannot be read: ") + std::strerror(read.error);
    case read_failure::no_memory: return NO_MEMORY;
    case read_failure::none:
    case read_failure::not_found:
    case read_failure::too_long:
    case read_failure::cannot_open: break;
    }
    return std::string("cannot be read: ") + std::strerror(read.error);
}

// The library's message for an outcome, its lines run together.
std::string library_text(pcx_template_outcome outcome, const pcx_template_summary& summary)
{
    if (outcome == PCX_TEMPLATE_NO_CANVAS) {
        return "no memory for the canvas";
    }
    char message[256];
    pcx_template_message(outcome, &summary, message, sizeof message);
    std::string text = message;
    // Line ends at the end go first, or the replacement below would turn them into trailing
    // spaces: "a\nb\n" becomes "a b".
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// What the writing of one template told, as the reason on its drawing's line.
class gathered_report final : public output_report {
public:
    void not_created(const char* name, int error) override
    {
        struct stat status {};
        if (lstat(name, &status) == 0) {
            why = shown_name(name) + " exists already";
        } else if (error == 0) {
            why = "cannot create " + shown_name(name) + ": another file took the template's place";
        } else {
            why = "cannot create " + shown_name(name) + ": " + std::strerror(error);
        }
    }
    void written(const char* /*name*/, off_t /*size*/) override {}
    void write_failed(template_part part, int /*result*/, int error) override
    {
        static constexpr const char* PART_NAMES[] = {"header", "data", "palette"};
        why = std::string("cannot write the template's ") + PART_NAMES[static_cast<int>(part)] + ": " +
              std::strerror(error);
    }
    void close_failed(int /*result*/, int error) override
    {
        why = std::string("cannot close the template: ") + std::strerror(error);
    }
    void empty_removed() override { why = "the template written was found empty, and removed"; }
    void empty_left() override { why += " (its removal failed)"; }

    std::string why;
};

// Whether the file under a template's name is a template that was written to
// its end: a regular file of a template's size at least, opening as a PCX
// file does and ending in the palette trailer every template has, its first
// 64 colours the template's.  A template cut short (written in place and
// killed, where nothing else could be had) ends elsewhere; so does a file of
// someone else's, and neither is taken for a template made.
bool complete_template(const std::string& name)
{
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < off_t{PCX_HEADER_SIZE} + off_t{PCX_PALETTE_SIZE}) {
        return false;
    }
    const int descriptor = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    std::uint8_t manufacturer = 0;
    pcx_palette_trailer trailer{};
    const bool read = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                      pread(descriptor, &manufacturer, 1, PCX_MANUFACTURER) == 1 &&
                      pread(descriptor, trailer.data(), trailer.size(), status.st_size - PCX_PALETTE_SIZE) ==
                          static_cast<ssize_t>(trailer.size());
    close(descriptor);
    if (!read || manufacturer != PCX_MANUFACTURER_ID || trailer[0] != PCX_PALETTE_MARKER) {
        return false;
    }
    for (std::size_t colour = 0; colour < template_palette.size(); ++colour) {
        if (!std::equal(template_palette[colour].begin(), template_palette[colour].end(),
                        trailer.begin() + static_cast<std::ptrdiff_t>(pcx_palette_entry(colour)))) {
            return false;
        }
    }
    return true;
}

}  // namespace

drawing_outcome make_drawing_template(const std::string& drawing)
{
    const std::optional<std::string> named = drawing_template_name(drawing);
    if (!named) {
        return failed(drawing, "the name holds no .pcx or .PCX, so it has no template name");
    }
    const std::string& name = *named;
    struct stat status {};
    // A folder is no drawing, whatever stands under its template's name.
    if (stat(drawing.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return failed(drawing, "not a regular file");
    }
    if (lstat(name.c_str(), &status) == 0) {
        if (!complete_template(name)) {
            return failed(drawing,
                          shown_name(name) + " exists, but is not a complete template (remove it to have it made)");
        }
        return {drawing_end::skipped, shown_name(drawing) + ": skipped, " + shown_name(name) + " exists"};
    }
    pcx_template_summary summary{};
    std::uint8_t* made = nullptr;
    std::size_t made_length = 0;
    pcx_template_outcome outcome = PCX_TEMPLATE_MADE;
    {
        const read_result read = read_file(drawing.c_str(), {});
        if (read.failure != read_failure::none) {
            return failed(drawing, unread_because(read));
        }
        outcome = pcx_template_make(read.file.bytes.get(), read.file.length, &summary, &made, &made_length);
    }
    const library_bytes made_bytes(made);
    if (outcome != PCX_TEMPLATE_MADE) {
        return failed(drawing, library_text(outcome, summary));
    }
    gathered_report report;
    if (write_template(name.c_str(), made_contents({made, made_length}), report) != output_result::written) {
        return failed(drawing, report.why);
    }
    return {drawing_end::made, shown_name(drawing) + ": " + std::to_string(summary.areas) +
                                   (summary.areas == 1 ? " area" : " areas") + ", template " + shown_name(name)};
}

namespace {

// Fills both the set that batch polls and the set that run_batch_program blocks. The two must
// agree: a signal polled for but not blocked would take its default action instead of waiting.
constexpr int STOPPING_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

}  // namespace

std::vector<drawing_outcome> decided_by_the_list(const std::vector<std::string>& drawings)
{
    std::vector<drawing_outcome> decided(drawings.size());  // an empty line: left to its job
    std::vector<std::optional<std::string>> templates;
    templates.reserve(drawings.size());
    std::unordered_map<std::string, std::size_t> template_of;
    for (std::size_t k = 0; k < drawings.size(); ++k) {
        templates.push_back(drawing_template_name(drawings[k]));
        if (templates[k]) {
            template_of.emplace(*templates[k], k);
        }
    }
    for (std::size_t k = 0; k < drawings.size(); ++k) {
        const std::string& drawing = drawings[k];
        if (const auto found = template_of.find(drawing); found != template_of.end() && found->second != k) {
            decided[k] = {drawing_end::skipped,
                          shown_name(drawing) + ": skipped, the template of " + shown_name(drawings[found->second])};
        } else if (templates[k]) {
            const std::size_t first = template_of.at(*templates[k]);
            if (first != k) {
                decided[k] = failed(drawing, "its template is that of " + shown_name(drawings[first]) +
                                                 " too, which comes first");
            }
        }
    }
    return decided;
}

namespace {

// The drawings and what became of them, shared by the pool's threads.
class batch {
public:
    batch(const char* program, std::vector<std::string> drawings)
        : program_(program), drawings_(std::move(drawings)), progress_shown_(isatty(STDERR_FILENO) == 1)
    {
        sigemptyset(&stopping_);
        for (const int signal : STOPPING_SIGNALS) {
            sigaddset(&stopping_, signal);
        }
        decided_ = decided_by_the_list(drawings_);
    }

    // Makes templates until none is left or the batch is stopped.  No
    // exception leaves it: a drawing whose work runs out of memory fails on
    // a line of its own, which takes none, and the others go on.
    void work()
    {
        for (;;) {
            take_signal();
            const std::size_t k = next_++;
            if (stop_signal_ != 0 || lines_lost_ || k >= drawings_.size()) {
                return;
            }
            try {
                tell(decided_[k].line.empty() ? make_drawing_template(drawings_[k]) : decided_[k]);
            } catch (const std::bad_alloc&) {
                tell_no_memory(drawings_[k]);
            }
        }
    }

    // The closing line; false when the lines could not all be written.  Lost
    // lines are told on standard error, unless it is standard error that
    // lost them or standard output is a pipe its reader closed (as head
    // does), which a Unix tool takes as the end of its run, quietly.
    bool close()
    {
        take_signal();  // one that came after the last drawing ends the program all the same
        const std::lock_guard<std::mutex> telling(telling_);
        clear_progress();
        const std::size_t done = made_ + skipped_ + failed_;
        std::printf("%zu %s: %zu made, %zu skipped, %zu failed", drawings_.size(),
                    drawings_.size() == 1 ? "drawing" : "drawings", made_, skipped_, failed_);
        if (done < drawings_.size()) {
            std::printf(", %zu not tried", drawings_.size() - done);
        }
        std::printf("\n");
        const bool closing_told = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
        if (!closing_told && lost_.stream == nullptr) {
            lost_ = {stdout, errno};
        }
        if (lost_.stream == stdout && lost_.error != EPIPE) {
            std::fprintf(stderr, "%s: the report could not be written to standard output: %s\n", program_,
                         std::strerror(lost_.error));
        }
        return closing_told && lost_.stream == nullptr;
    }

    std::size_t count() const { return drawings_.size(); }
    // Reads failed_ without the lock, so it is for use after the helpers are joined.
    bool any_failed() const { return failed_ > 0; }
    int stop_signal() const { return stop_signal_; }

private:
    // What the list itself decides.  A drawing named that is the template of
    // another drawing named (a second run over "*.pcx") is skipped: its
    // template would be a template's.  A later drawing whose template name
    // is an earlier one's would race it for the name: the first in the list
    // has it, whatever the timing.
    // Takes a stopping signal sent to the program, if one waits: the pool's
    // threads keep them blocked, and take them between drawings.
    void take_signal()
    {
        // A zero timeout makes this a poll: sigtimedwait returns a pending signal or fails at
        // once. Taking the signal removes it, so stop_signal_ is what tells the other threads.
        const timespec now{};
        const int signal = sigtimedwait(&stopping_, nullptr, &now);
        if (signal > 0) {
            stop_signal_ = signal;
        }
    }

    void tell(const drawing_outcome& outcome)
    {
        const std::lock_guard<std::mutex> telling(telling_);
        clear_progress();
        std::FILE* stream = outcome.end == drawing_end::failed ? stderr : stdout;
        std::fputs(outcome.line.c_str(), stream);
        std::fputc('\n', stream);
        told_on(stream);
        ++(outcome.end == drawing_end::made ? made_ : outcome.end == drawing_end::skipped ? skipped_ : failed_);
        show_progress();
    }

    // A drawing's failure for want of memory, told without taking any.
    void tell_no_memory(const std::string& drawing)
    {
        const std::lock_guard<std::mutex> telling(telling_);
        clear_progress();
        print_shown_name(stderr, drawing);
        std::fprintf(stderr, ": %s\n", NO_MEMORY);
        told_on(stderr);
        ++failed_;
        show_progress();
    }

    // Notes whether the line just told on `stream` reached it: a write that
    // fails sets the stream's error, which a flush of an unbuffered stream
    // (standard error) does not report.  A lost line ends the starting of
    // drawings, as a failed write ends any Unix tool's output.
    void told_on(std::FILE* stream)
    {
        if (std::fflush(stream) == 0 && std::ferror(stream) == 0) {
            return;
        }
        if (lost_.stream == nullptr) {
            lost_ = {stream, errno};
        }
        lines_lost_ = true;
    }

    // Called with telling_ held, as it reads the counts. No line end is printed, so that
    // clear_progress can return to the line's start and erase it.
    void show_progress()
    {
        if (progress_shown_) {
            std::fprintf(stderr, "%zu of %zu: %zu made, %zu skipped, %zu failed", made_ + skipped_ + failed_,
                         drawings_.size(), made_, skipped_, failed_);
            std::fflush(stderr);
        }
    }

    void clear_progress() const
    {
        if (progress_shown_) {
            std::fputs("\r\033[K", stderr);
        }
    }

    // The first stream that lost a line, and the system's word on it.
    struct lost_line {
        std::FILE* stream = nullptr;
        int error = 0;
    };

    const char* const program_;
    const std::vector<std::string> drawings_;
    std::vector<drawing_outcome> decided_;  // what the list decides; an empty line where it decides nothing
    const bool progress_shown_;
    sigset_t stopping_;
    std::atomic<std::size_t> next_{0};
    std::atomic<int> stop_signal_{0};
    std::atomic<bool> lines_lost_{false};
    std::mutex telling_;
    lost_line lost_;  // written under telling_
    // These three counts are plain integers because they change only under telling_.
    std::size_t made_ = 0;
    std::size_t skipped_ = 0;
    std::size_t failed_ = 0;
};

// Counts the processors in the affinity mask, not the machine's: confined to 4 of 16, the program
// gets 4. hardware_concurrency may give 0, hence the lower bound of 1.
unsigned processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

// Reads all of standard input.
bool read_input(std::string& text)
{
    char block[1 << 16];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, block, sizeof block);
        if (got == 0) {
            return true;
        }
        // An interrupted read passes both this test and the next, and the loop reads again. On
        // false, errno still holds the reason for the caller.
        if (got < 0 && errno != EINTR) {
            return false;
        }
        if (got > 0) {
            text.append(block, static_cast<std::size_t>(got));
        }
    }
}

batch_status usage_error(const char* program, const std::string& complaint)
{
    std::fprintf(stderr, "%s: %s\n%s", program, complaint.c_str(), batch_usage(program).c_str());
    return batch_status::usage_error;
}

}  // namespace

batch_status run_batch_program(int argc, const char* const* argv)
{
    const char* program = argc > 0 ? argv[0] : "pcx-template-batch";
    batch_command command = parse_batch_command(argc, argv);
    switch (command.request) {
    case batch_request::help: std::fputs(batch_usage(program).c_str(), stdout); return batch_status::done;
    case batch_request::version:
        std::printf("pcx-template-batch %s\n", PCX_TEMPLATE_VERSION);
        return batch_status::done;
    case batch_request::bad_command_line: return usage_error(program, command.complaint);
    case batch_request::run: break;
    }
    if (!command.names_given) {
        std::string text;
        if (!read_input(text)) {
            return usage_error(program,
                               std::string("cannot read the names from standard input: ") + std::strerror(errno));
        }
        std::string complaint;
        if (!split_names(text, command.null_separated, command.drawings, complaint)) {
            return usage_error(program, complaint);
        }
    }

    // As for the tool, a file-size limit is a failed write, not a death.
    std::signal(SIGXFSZ, SIG_IGN);
    // The stopping signals are taken by the pool between drawings, and a
    // closed output is a failed write: blocked here, on every thread.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : STOPPING_SIGNALS) {
        sigaddset(&blocked, signal);
    }
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    batch drawings(program, std::move(command.drawings));
    const unsigned jobs = command.jobs == 0 ? processors() : command.jobs;
    const auto helpers =
        static_cast<std::size_t>(std::min<std::size_t>(jobs, std::max<std::size_t>(drawings.count(), 1)) - 1);
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            pool.emplace_back([&drawings] { drawings.work(); });
        } catch (const std::exception&) {
            break;  // no thread or no memory for one: fewer at once, then
        }
    }
    drawings.work();
    for (std::thread& helper : pool) {
        helper.join();
    }
    const bool told = drawings.close();
    if (const int signal = drawings.stop_signal(); signal != 0) {
        std::signal(signal, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
        raise(signal);
    }
    return !told || drawings.any_failed() ? batch_status::some_failed : batch_status::done;
}
