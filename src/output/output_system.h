// The system calls by which the template output reaches the file system,
// behind one interface: the system's own, or in the tests a script that
// answers some of them otherwise (a file system without links or renames, a
// failing close, a name taken between two calls) and passes the rest on, so
// that every way to a name, every failure and every race is tried in
// process.  Each is the call of its name: 0 or a descriptor, or -1 with
// errno set.
//
// The pending name's making and removal are not among them: its removal is
// the signal handler's too, which must stay async-signal-safe, and its
// making must be the same call that the handler's removal answers.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

//
// Never destroyed through the interface, so that it has no virtual
// destructor: one would call the C++ runtime's operator delete, which the
// tool does not load.
class output_system {
public:
    virtual int lstat(const char* name, struct stat& status);
    virtual int open(const char* path, int flags, mode_t mode);
    virtual int duplicate(int descriptor);  // fcntl(F_DUPFD_CLOEXEC)
    virtual int fstat(int descriptor, struct stat& status);
    virtual int fstatfs(int descriptor, struct statfs& system);
    virtual int close(int descriptor);
    virtual int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags);
    virtual int renameat2(const char* from, const char* to, unsigned flags);  // both from the working directory

protected:
    constexpr output_system() = default;
    ~output_system() = default;
    output_system(const output_system&) = delete;
    output_system& operator=(const output_system&) = delete;
};

// The system's own calls.
class system_calls final : public output_system {
public:
    constexpr system_calls() = default;
    ~system_calls() = default;
    system_calls(const system_calls&) = delete;
    system_calls& operator=(const system_calls&) = delete;
};
