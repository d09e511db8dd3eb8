// The shim's ways to a named template and its signals, for the tests that
// run the tool or the batch program through each way (see
// support/file_swap_shim.cpp).
#pragma once

#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

// Asks the test shim for `signal` at `moment` (see support/file_swap_shim.cpp).
// A signal that dumps core (SIGQUIT) leaves no core file in the directory.
inline void signal_at(int signal, const char* moment)
{
    setenv("PCX_TEST_SIGNAL", std::to_string(signal).c_str(), 1);
    setenv("PCX_TEST_SIGNAL_AT", moment, 1);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

// The ways to a named template, as file systems and kernels allow them: a
// file without a name linked once complete, through /proc or by its
// descriptor; a hidden temporary name, published from its descriptor or, as
// a last resort, by the name itself, then removed (no unnamed files, or an
// unnamed file that nothing can link); a hidden name renamed onto the name
// without replacing (no links), or where no rename can refuse to replace, to
// the name checked free just before; the name itself, written in place (no
// renames at all).
struct output_path {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
};

inline const output_path OUTPUT_PATHS[] = {
    {"unnamed file", {}},
    {"unnamed file linked by its descriptor", {{"PCX_TEST_NO_PROC", "1"}}},
    {"unnamed file that nothing links", {{"PCX_TEST_NO_PROC", "1"}, {"PCX_TEST_NO_EMPTY_PATH", "1"}}},
    {"hidden name", {{"PCX_TEST_NO_TMPFILE", "1"}}},
    {"hidden name on a kernel without unnamed files", {{"PCX_TEST_NO_TMPFILE", "EISDIR"}}},
    {"hidden name without /proc", {{"PCX_TEST_NO_TMPFILE", "1"}, {"PCX_TEST_NO_PROC", "1"}}},
    {"hidden name linked by its name",
     {{"PCX_TEST_NO_TMPFILE", "1"}, {"PCX_TEST_NO_PROC", "1"}, {"PCX_TEST_NO_EMPTY_PATH", "1"}}},
    {"hidden name renamed", {{"PCX_TEST_NO_TMPFILE", "1"}, {"PCX_TEST_NO_LINK", "1"}, {"PCX_TEST_FS_TYPE", "msdos"}}},
    {"hidden name renamed to a name checked free",
     {{"PCX_TEST_NO_TMPFILE", "1"},
      {"PCX_TEST_NO_LINK", "1"},
      {"PCX_TEST_FS_TYPE", "msdos"},
      {"PCX_TEST_RENAME", "NOREPLACE"}}},
};

inline const output_path IN_PLACE = {"in place",
                                     {{"PCX_TEST_NO_TMPFILE", "1"},
                                      {"PCX_TEST_NO_LINK", "1"},
                                      {"PCX_TEST_FS_TYPE", "exfat"},
                                      {"PCX_TEST_RENAME", "EINVAL"}}};

// Every path, in place included.
inline std::vector<output_path> every_path()
{
    std::vector<output_path> paths(std::begin(OUTPUT_PATHS), std::end(OUTPUT_PATHS));
    paths.push_back(IN_PLACE);
    return paths;
}

// The shim set up for a path, then `then`.
inline std::function<void()> through(const output_path& path, const std::string& action = "",
                                     const std::string& on = "", const std::function<void()>& then = {})
{
    return [=] {
        file_swap(action, on)();
        for (const auto& [variable, value] : path.environment) {
            setenv(variable, value, 1);
        }
        if (then) {
            then();
        }
    };
}
