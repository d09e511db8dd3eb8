// Runs code or the built tool in a child process with a standard input of the
// test's choosing, and collects its standard output, standard error and exit
// status.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/pcx_model.h"
#include "support/bounds.h"

struct outcome {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

struct child_setup {
    std::optional<std::string> input{};        // standard input; none: closed at its end (/dev/null)
    std::string directory{};                   // working directory; empty: unchanged
    std::function<void()> before{};            // runs in the child first (limits, privileges)
    unsigned timeout = 30;                     // seconds before the child is killed (SIGALRM), so nothing hangs
    rlim_t cpu_seconds = CHILD_CPU_SECONDS;    // processor time (RLIMIT_CPU), so nothing spins
    rlim_t file_size_limit = FILE_SIZE_LIMIT;  // RLIMIT_FSIZE, so nothing fills the disk
};

// Runs body in a forked child; its result is the exit status.  The child runs
// under the child bounds of setup, lowered before `before` runs; the tool runs
// under TOOL_ADDRESS_SPACE too where no sanitizer is built in.  A child that
// runs away (killed at its timeout or processor limit, or past its file-size
// limit) fails the test with a message that says so.
outcome run_in_child(const std::function<int()>& body, const child_setup& setup = {});

// Runs the built tool with these arguments (argument 0 included).
outcome run_tool_process(const std::vector<std::string>& arguments, const child_setup& setup = {});

// Runs a program (argument 0 its path) with these arguments.
outcome run_program(const std::vector<std::string>& arguments, const child_setup& setup = {});

// The path of the built tool.
std::string tool_path();

// A fresh directory, removed with everything in it at the end of its scope.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// What a directory holds, below it too: every name with a file's bytes, a
// link's target after "-> ", or "fifo" or "directory".
std::map<std::string, bytes> directory_contents(const std::string& directory);

// Whether a directory holds what it held `before` and `name` with exactly
// `contents` besides: one file written, and nothing else left behind.
testing::AssertionResult holds_one_more(const std::string& directory, const std::map<std::string, bytes>& before,
                                        const std::string& name, const bytes& contents);

// Makes a sparse file of `length` bytes that begins with `start`, past the
// file-size limit the tests run under.  False when it cannot be made.
bool sparse_file(const std::string& path, off_t length, const bytes& start);

// Puts the calling (child) process into a mount namespace of its own, as a
// user namespace's root where it is not root, so that what it mounts is seen
// by it and its children alone.  False where that is not allowed.
bool in_own_mount_namespace();

// For child_setup::before: limits the child's address space to `kibibytes`,
// so that memory runs short for real.  Tests that do so end in
// UnderAnAddressSpaceLimit: the sanitizers' shadow memory cannot be mapped
// under such a limit, and their build leaves them out by that label.
std::function<void()> address_space_limit(unsigned long kibibytes);

// For child_setup::before: has the tool run with the file-swapping shim
// loaded (tests/support/file_swap_shim.cpp tells the actions; the tool is then
// its dynamically linked twin, since a static program loads nothing), acting on
// `path`; `with` is the target of a link that the action puts there.
std::function<void()> file_swap(const std::string& action, const std::string& path, const std::string& with = "");

// Drops root privileges to an ordinary user in the calling (child) process.
void become_ordinary_user();

// Whether this process may run a child as another user; a test that needs to
// skips with NEEDS_ROOT otherwise.
bool can_become_another_user();
constexpr const char* NEEDS_ROOT = "needs root, to run a child as an ordinary user who does not own the files";
