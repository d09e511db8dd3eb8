// A real FAT file system for a test: an image made by mkfs.vfat and mounted
// through the FUSE driver (fusefat), in a mount namespace of the test's own,
// so that nothing mounted reaches the rest of the machine.  The kernel's own
// FAT driver may be missing (as in containers); the FUSE one has no links
// and no rename that never replaces, the hardest case for the output.
#pragma once

#include <optional>
#include <string>

#include "support/process.h"

constexpr const char* NEEDS_FAT =
    "needs mkfs.vfat (dosfstools) and fusefat, and a FUSE mount of its own, which this user cannot make here";

// Runs the shell lines `script` in `working_directory` with a FAT file system of
// `kibibytes` mounted at ./fat (unmounted after them), as a child under
// these bounds.  Nothing where FAT cannot be had here: the test skips with
// NEEDS_FAT.
std::optional<outcome> run_on_fat(const std::string& working_directory, unsigned kibibytes, const std::string& script,
                                  unsigned timeout, rlim_t cpu_seconds);
