/*
 * Passes each call straight to the system and leaves its result and errno untouched for the
 * caller. The leading :: is needed where a member shares the call's name, as the member would
 * otherwise hide it.
 */
#include "output/output_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int output_system::lstat(const char* name, struct stat& status)
{
    return ::lstat(name, &status);
}

int output_system::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int output_system::duplicate(int descriptor)
{
    // Takes the lowest free descriptor from 0 up and sets close-on-exec in the same step, which
    // dup would leave clear.
    return fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

int output_system::fstat(int descriptor, struct stat& status)
{
    return ::fstat(descriptor, &status);
}

int output_system::fstatfs(int descriptor, struct statfs& system)
{
    return ::fstatfs(descriptor, &system);
}

int output_system::close(int descriptor)
{
    return ::close(descriptor);
}

int output_system::linkat(int from_directory, const char* from, int to_directory, const char* to, int flags)
{
    return ::linkat(from_directory, from, to_directory, to, flags);
}

int output_system::renameat2(const char* from, const char* to, unsigned flags)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
