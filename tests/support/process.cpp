/*
 * Runs code or programs in a forked child under limits and gathers their output and end status,
 * with helpers to prepare the child and to check what it left on disk. run_tool_process and
 * run_program both go through run_in_child with a body that replaces the child by exec. Limits,
 * environment and user changes belong in the child, mostly as setup.before, so that the test
 * program keeps its own. The child's statuses 250 to 253 mean that a redirection, chdir, exec or
 * change of user failed.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "shim_location.h"
#include "tool_location.h"

namespace {

void redirect(const std::string& path, int target, int flags)
{
    const int descriptor = open(path.c_str(), flags, 0600);
    if (descriptor < 0 || dup2(descriptor, target) < 0) {
        _exit(250);
    }
    close(descriptor);
}

}  // namespace

// Standard output and error come back through pipes, not files, so that a
// file-size limit set in the child does not reach them.
outcome run_in_child(const std::function<int()>& body, const child_setup& setup)
{
    // Lives in the parent until the child has ended, so the input file stays in place for the
    // whole run.
    const temp_dir scratch;
    const std::string in_path = scratch / "stdin";
    {
        std::ofstream in(in_path, std::ios::binary);
        in << setup.input.value_or("");
    }
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Text still buffered here would be copied by fork and written a second time at the child's
    // own flush.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        redirect(setup.input ? in_path : "/dev/null", STDIN_FILENO, O_RDONLY);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        // The copies made by dup2 stay open; the original ends would otherwise be inherited by the
        // program that is executed.
        for (const int end : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(end);
        }
        if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) {
            _exit(251);
        }
        // These come before setup.before, so that a test can replace them with limits of its own.
        lower_soft_limit(RLIMIT_FSIZE, setup.file_size_limit);
        lower_soft_limit(RLIMIT_CPU, setup.cpu_seconds);
        if (setup.before) {
            setup.before();
        }
        alarm(setup.timeout);  // kept across exec
        const int status = body();
        std::fflush(nullptr);
        // Leaves without running destructors or exit handlers copied from the test program; the
        // scratch directory is thus removed by the parent alone.
        _exit(status);
    }
    // While the parent held a write end itself, read would never report the end of the output and
    // the loop below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    outcome result;
    std::string* const sinks[] = {&result.out, &result.err};
    pollfd ends[] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_ends = 2;
    while (open_ends > 0) {
        // Both pipes are watched together: a child that fills one while the parent waited on the
        // other would block for good.
        poll(ends, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd >= 0 && ends[i].revents != 0) {
                char chunk[4096];
                const ssize_t got = read(ends[i].fd, chunk, sizeof chunk);
                if (got > 0) {
                    sinks[i]->append(chunk, static_cast<std::size_t>(got));
                } else {
                    close(ends[i].fd);
                    // poll skips negative descriptors, so the entry can stay in the array and the
                    // indices still match the sinks.
                    ends[i].fd = -1;
                    --open_ends;
                }
            }
        }
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    // An exit status is kept as it is and a signal is added to 128, as shells do: a child killed
    // by signal 9 gives 137.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // Running out of processor time shows in two ways. A program started by exec has the default
    // action back and dies of SIGXCPU, while a body that stays in the forked child may still have
    // the handler of the test program, which prints its message and exits with 124. The failure is
    // recorded, yet the outcome is still returned.
    if (WIFSIGNALED(raw) && WTERMSIG(raw) == SIGALRM) {
        ADD_FAILURE() << "the child ran away: it ran for more than " << setup.timeout << " s and was killed";
    } else if ((WIFSIGNALED(raw) && WTERMSIG(raw) == SIGXCPU) ||
               (result.status == 124 && result.err.find("ran away") != std::string::npos)) {
        ADD_FAILURE() << "the child ran away: it used up its " << setup.cpu_seconds << " s of processor time";
    } else if (WIFSIGNALED(raw) && WTERMSIG(raw) == SIGXFSZ) {
        ADD_FAILURE() << "the child ran away: it wrote past its file-size limit of " << setup.file_size_limit
                      << " bytes";
    }
    return result;
}

std::string tool_path()
{
    return TOOL_LOCATION;
}

namespace {

// Runs the program with these arguments in place of the calling (child)
// process; gives what the child ends with when it cannot.
int replace_with(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // Holds pointers into the strings of `arguments`, which execv needs only until it succeeds;
    // the list must end in a null pointer.
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails, since on success it does not return.
    return 252;
}

}  // namespace

outcome run_tool_process(const std::vector<std::string>& arguments, const child_setup& setup)
{
    // The body runs after setup.before, so an LD_PRELOAD set there by file_swap is already visible
    // when the program is chosen.
    return run_in_child(
        [&arguments] {
            if (!TOOL_SANITIZED) {
                // Only lowers, so a smaller limit from address_space_limit still holds.
                lower_soft_limit(RLIMIT_AS, TOOL_ADDRESS_SPACE);
            }
            // The tool itself is linked statically, so a library to preload
            // (the file-swapping shim) needs its dynamically linked twin.
            return replace_with(std::getenv("LD_PRELOAD") != nullptr ? PRELOADABLE_TOOL_LOCATION : tool_path(),
                                arguments);
        },
        setup);
}

outcome run_program(const std::vector<std::string>& arguments, const child_setup& setup)
{
    // The first argument is both the file to execute and the program's name, so the list must not
    // be empty; execv does not search PATH for it.
    return run_in_child([&arguments] { return replace_with(arguments[0], arguments); }, setup);
}

temp_dir::temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pcx-template-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in the string itself.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

temp_dir::~temp_dir()
{
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::function<void()> address_space_limit(unsigned long kibibytes)
{
    return [kibibytes] {
        const rlim_t limit_bytes = static_cast<rlim_t>(kibibytes) << 10;
        // The hard limit goes down too, so an ordinary process cannot raise it again; 65536 KiB
        // gives 67108864 bytes.
        const rlimit limit{limit_bytes, limit_bytes};
        setrlimit(RLIMIT_AS, &limit);
    };
}

std::function<void()> file_swap(const std::string& action, const std::string& path, const std::string& with)
{
    // Captures copies of the strings, since it runs later, in the child. An empty action still
    // sets the variable but equals none of the shim's action names, so nothing is swapped.
    return [=] {
        setenv("LD_PRELOAD", SHIM_LOCATION, 1);
        // In the sanitizer build the shim comes before the sanitizers' runtime.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        setenv("PCX_TEST_SWAP", action.c_str(), 1);
        setenv("PCX_TEST_SWAP_PATH", path.c_str(), 1);
        setenv("PCX_TEST_SWAP_WITH", with.c_str(), 1);
    };
}

std::map<std::string, bytes> directory_contents(const std::string& directory)
{
    std::map<std::string, bytes> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        // Lexically: relative() would follow a symbolic link and name its target.
        const std::string name = entry.path().lexically_relative(directory).string();
        // The link test comes first because the others follow links. A FIFO is recorded by its
        // kind, as opening it to read would wait for a writer.
        const std::string kind = entry.is_symlink()     ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                                 : entry.is_fifo()      ? "fifo"
                                 : entry.is_directory() ? "directory"
                                                        : "";
        contents[name] = kind.empty() ? read_file(entry.path().string()) : bytes(kind.begin(), kind.end());
    }
    return contents;
}

// `name` must be new: had it been in `before`, erasing it from `after` would make the two maps
// differ.
testing::AssertionResult holds_one_more(const std::string& directory, const std::map<std::string, bytes>& before,
                                        const std::string& name, const bytes& contents)
{
    auto after = directory_contents(directory);
    const auto written = after.find(name);
    if (written == after.end()) {
        return testing::AssertionFailure() << name << " is not there";
    }
    if (written->second != contents) {
        return testing::AssertionFailure() << name << " holds " << written->second.size() << " other bytes";
    }
    after.erase(written);
    if (after != before) {
        return testing::AssertionFailure() << "the directory holds more, or less, than before besides " << name;
    }
    return testing::AssertionSuccess();
}

bool sparse_file(const std::string& path, off_t length, const bytes& start)
{
    write_file(path, start);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // The soft limit goes up to the hard one for the truncate alone, which counts the full length
    // even though the added part is a hole.
    const rlimit raised{before.rlim_max, before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &raised);
    const bool made = truncate(path.c_str(), length) == 0;
    setrlimit(RLIMIT_FSIZE, &before);
    return made;
}

bool in_own_mount_namespace()
{
    // Read before unshare, as in a new user namespace the ids show as the overflow id until they
    // are mapped.
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (user == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            return false;
        }
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        // The order matters: an unprivileged process may write gid_map only after setgroups is
        // denied. For user 1000 the line "0 1000 1" makes that one id appear as 0 inside.
        const std::pair<const char*, std::string> maps[] = {
            {"/proc/self/setgroups", "deny"},
            {"/proc/self/uid_map", "0 " + std::to_string(user) + " 1"},
            {"/proc/self/gid_map", "0 " + std::to_string(group) + " 1"},
        };
        for (const auto& [file, line] : maps) {
            std::ofstream map(file);
            map << line;
            // The stream is buffered, so a map that the kernel refuses shows up only at the flush.
            if (!map.flush()) {
                return false;
            }
        }
    }
    // Nothing mounted here may reach the namespace the test runs in.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool can_become_another_user()
{
    return geteuid() == 0;
}

void become_ordinary_user()
{
    constexpr uid_t NOBODY = 65534;
    // Groups go first and the user last, because after setuid the process no longer has the right
    // to change its groups.
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
        _exit(253);
    }
}
