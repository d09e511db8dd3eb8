// What a file system may lack, told from the errors of the system calls that
// need it: the template output then takes the next way to a name.
#pragma once

#include "output/output_system.h"

// Whether link() failing with `error` on the file system of `descriptor`
// (as `system` tells it) means that it has no links at all.  FAT and its kin have none, and answer
// EPERM; FUSE and network file systems may lack them and then answer so too.
// The same EPERM elsewhere (a protected link to someone else's file) is a
// refusal like any other.
bool without_links(int error, int descriptor, output_system& system);

// Whether a rename failed because the file system or the kernel has no
// such rename (one that never replaces, or any at all).
bool rename_unsupported(int error);

// Whether open(O_TMPFILE) failed because there are no files without a name:
// the file system has none (EOPNOTSUPP), or the kernel does not know them
// (EISDIR).
bool without_unnamed_files(int error);
