// A shim that the tests load into the tool (LD_PRELOAD) to play the other
// user who may write to the tool's directories, a file system that lacks
// something, or a signal at the worst moment.  The tool itself carries nothing
// for this.  Everything is asked for through the environment:
//
//   PCX_TEST_SWAP       what another user does, one of the actions below
//   PCX_TEST_SWAP_PATH  the name to act on, as the tool passes it
//   PCX_TEST_SWAP_WITH  the target of a link put under the name, or the file
//                       moved over it
//
// Actions on the output, at the first write into a file (any descriptor but
// standard input, output and error: the template's), or at the K-th where
// PCX_TEST_SWAP_AT_WRITE is K:
//   file-at-write       PATH becomes another file, holding "foreign\n"
//   link-at-write       PATH becomes a symbolic link to WITH
//   fifo-at-write       PATH becomes a FIFO
//   replace-at-write    PATH, if it stands, is moved to PATH.moved, and
//                       another file, holding "foreign\n", put under PATH
//   close-fails         the close of the file written to gives -1 (EIO),
//                       after closing it
//   file-at-rename      PATH becomes another file, holding "foreign\n", as a
//                       rename that may replace (renameat2 without flags) is
//                       asked for: after the name was checked free
//
//   PCX_TEST_TAKE_HIDDEN  file or link: as the file written to is closed,
//                       the name it has, if any (the hidden name), is moved
//                       to NAME.moved, and another file holding "foreign\n",
//                       or a symbolic link to PCX_TEST_SWAP_WITH, is put
//                       under it
// and on the input, once the tool has looked PATH up without opening it
// (O_PATH), just before its next open:
//   move-after-examination  WITH is moved over PATH
//   fifo-after-examination  PATH becomes a FIFO
//
//   PCX_TEST_SIGNAL     a signal number, raised ...
//   PCX_TEST_SIGNAL_AT  ... just before: writeK (the K-th write into a file),
//                       close (of the file written to), link (link or linkat);
//                       or just after: linked (a link, linkat or renameat2
//                       that succeeded)
//   PCX_TEST_WRITE_NOTHING_AT  K: the K-th write into a file takes nothing
//                       and gives 0, as a write that makes no progress
//   PCX_TEST_WRITES_LOST_FROM  K: the K-th write into a file and every later
//                       one say that they wrote all, and store nothing, as
//                       a broken driver may
//   PCX_TEST_NO_TMPFILE open with O_TMPFILE fails with EOPNOTSUPP, as on file
//                       systems without unnamed files; with EISDIR where
//                       the value is EISDIR, as on kernels that lack them
//   PCX_TEST_NO_LINK    link and linkat fail with EPERM, as on FAT, or as
//                       the kernel's protection of links answers elsewhere
//   PCX_TEST_NO_PROC    opening anything under /proc, or linking from there,
//                       fails with ENOENT
//   PCX_TEST_NO_EMPTY_PATH  linkat of a descriptor (AT_EMPTY_PATH) fails with
//                       ENOENT, as for callers the kernel does not let
//   PCX_TEST_FS_TYPE    msdos, exfat, fuse, cifs or smb2: fstatfs reports
//                       that file system
//   PCX_TEST_RENAME     EEXIST or EINVAL: renameat2 fails with it (EINVAL as
//                       file systems without renames); NOREPLACE: only a
//                       rename that never replaces fails, with EINVAL, as
//                       on the FUSE FAT driver
//   PCX_TEST_FAKE_STAT  mode, dev, ino, size, ctime or none: fstat of the
//                       file opened by name after an examination reports the
//                       examined status with that one field changed
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

using write_function = ssize_t (*)(int, const void*, size_t);
using open_function = int (*)(const char*, int, ...);
using close_function = int (*)(int);
using fstat_function = int (*)(int, struct stat*);

template <typename Function> Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool asked(const char* variable, const char* value = nullptr)
{
    const char* set = std::getenv(variable);
    return set != nullptr && (value == nullptr || std::strcmp(set, value) == 0);
}

bool acting(const char* action)
{
    return asked("PCX_TEST_SWAP", action) && std::getenv("PCX_TEST_SWAP_PATH") != nullptr;
}

const char* swap_path()
{
    return std::getenv("PCX_TEST_SWAP_PATH");
}

int writes_into_files = 0;
int written_descriptor = -1;
bool output_swapped = false;

int examining_descriptor = -1;
bool input_examined = false;
int reopened_descriptor = -1;
struct stat examined_status {};

void raise_if_at(const std::string& moment)
{
    const char* signal = std::getenv("PCX_TEST_SIGNAL");
    if (signal != nullptr && asked("PCX_TEST_SIGNAL_AT", moment.c_str())) {
        // Raised as it comes, to whatever handler the tool has for it.
        raise(std::atoi(signal));
    }
}

void put_foreign_file(const char* path)
{
    const int other = ::creat(path, 0644);
    const char foreign[] = "foreign\n";
    if (other < 0 || real<write_function>("write")(other, foreign, sizeof foreign - 1) < 0) {
        _exit(249);
    }
    real<close_function>("close")(other);
}

void swap_output()
{
    output_swapped = true;
    const char* path = swap_path();
    if (acting("replace-at-write")) {
        rename(path, (std::string(path) + ".moved").c_str());
        put_foreign_file(path);
    } else if (acting("file-at-write")) {
        put_foreign_file(path);
    } else if (acting("link-at-write")) {
        const char* target = std::getenv("PCX_TEST_SWAP_WITH");
        if (target == nullptr || symlink(target, path) != 0) {
            _exit(249);
        }
    } else if (acting("fifo-at-write")) {
        mkfifo(path, 0666);
    }
}

void swap_input()
{
    input_examined = false;
    const char* path = swap_path();
    if (acting("move-after-examination")) {
        const char* with = std::getenv("PCX_TEST_SWAP_WITH");
        if (with == nullptr || rename(with, path) != 0) {
            _exit(249);
        }
    } else if (acting("fifo-after-examination")) {
        unlink(path);
        mkfifo(path, 0666);
    }
}

// What another user does to the hidden name of the file on `descriptor`,
// about to be closed.
void take_hidden_name(int descriptor)
{
    const std::string entry = "/proc/self/fd/" + std::to_string(descriptor);
    char name[4096];
    const ssize_t length = readlink(entry.c_str(), name, sizeof name - 1);
    if (length <= 0) {
        return;
    }
    name[length] = '\0';
    if (std::strstr(name, " (deleted)") != nullptr || rename(name, (std::string(name) + ".moved").c_str()) != 0) {
        return;  // an unnamed file
    }
    if (asked("PCX_TEST_TAKE_HIDDEN", "link")) {
        const char* target = std::getenv("PCX_TEST_SWAP_WITH");
        if (target == nullptr || symlink(target, name) != 0) {
            _exit(249);
        }
    } else {
        put_foreign_file(name);
    }
}

int opened(open_function real_open, const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE && asked("PCX_TEST_NO_TMPFILE")) {
        errno = asked("PCX_TEST_NO_TMPFILE", "EISDIR") ? EISDIR : EOPNOTSUPP;
        return -1;
    }
    if (std::strncmp(path, "/proc/", 6) == 0 && asked("PCX_TEST_NO_PROC")) {
        errno = ENOENT;
        return -1;
    }
    const bool examining = (flags & O_PATH) != 0 && swap_path() != nullptr && std::strcmp(path, swap_path()) == 0;
    const bool reopening = input_examined && (flags & O_PATH) == 0;
    if (reopening) {
        swap_input();
    }
    const int descriptor = real_open(path, flags, mode);
    if (examining) {
        examining_descriptor = descriptor;
    } else if (reopening && std::strcmp(path, swap_path()) == 0) {
        reopened_descriptor = descriptor;
    }
    return descriptor;
}

mode_t mode_argument(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, unsigned))
                                                                      : 0;
}

int stat_of(fstat_function real_fstat, int descriptor, struct stat* status)
{
    const int result = real_fstat(descriptor, status);
    if (result == 0 && descriptor == examining_descriptor) {
        examined_status = *status;
        examining_descriptor = -1;
        input_examined = true;
    } else if (result == 0 && descriptor == reopened_descriptor && asked("PCX_TEST_FAKE_STAT")) {
        *status = examined_status;
        if (asked("PCX_TEST_FAKE_STAT", "mode")) {
            status->st_mode = S_IFIFO | (status->st_mode & 07777);
        } else if (asked("PCX_TEST_FAKE_STAT", "dev")) {
            ++status->st_dev;
        } else if (asked("PCX_TEST_FAKE_STAT", "ino")) {
            ++status->st_ino;
        } else if (asked("PCX_TEST_FAKE_STAT", "size")) {
            ++status->st_size;
        } else if (asked("PCX_TEST_FAKE_STAT", "ctime")) {
            status->st_ctim.tv_nsec = (status->st_ctim.tv_nsec + 1) % 1000000000;
        }
    }
    return result;
}

bool link_refused(const char* from, int flags)
{
    raise_if_at("link");
    if (asked("PCX_TEST_NO_LINK")) {
        errno = EPERM;
        return true;
    }
    if ((std::strncmp(from, "/proc/", 6) == 0 && asked("PCX_TEST_NO_PROC")) ||
        ((flags & AT_EMPTY_PATH) != 0 && asked("PCX_TEST_NO_EMPTY_PATH"))) {
        errno = ENOENT;
        return true;
    }
    return false;
}

int file_system_of(int result, struct statfs* system)
{
    // The kernel's numbers (CIFS and SMB2 are not in <linux/magic.h>).
    constexpr std::pair<const char*, long> TYPES[] = {{"msdos", MSDOS_SUPER_MAGIC},
                                                      {"exfat", EXFAT_SUPER_MAGIC},
                                                      {"fuse", FUSE_SUPER_MAGIC},
                                                      {"cifs", 0xFF534D42},
                                                      {"smb2", 0xFE534D42}};
    for (const auto& [name, type] : TYPES) {
        if (result == 0 && asked("PCX_TEST_FS_TYPE", name)) {
            system->f_type = type;
        }
    }
    return result;
}

// A link's result, after the signal asked for once it succeeded.
int linked(int result)
{
    if (result == 0) {
        raise_if_at("linked");
    }
    return result;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    static const auto real_open = real<open_function>("open");
    return opened(real_open, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    static const auto real_open64 = real<open_function>("open64");
    return opened(real_open64, path, flags, mode);
}

extern "C" int close(int descriptor)
{
    static const auto real_close = real<close_function>("close");
    // A descriptor closed is no longer the input's: its number may come back
    // for another file.
    if (descriptor == reopened_descriptor) {
        reopened_descriptor = -1;
    }
    if (descriptor == examining_descriptor) {
        examining_descriptor = -1;
    }
    if (descriptor != written_descriptor) {
        return real_close(descriptor);
    }
    written_descriptor = -1;
    raise_if_at("close");
    if (asked("PCX_TEST_TAKE_HIDDEN")) {
        take_hidden_name(descriptor);
    }
    const int result = real_close(descriptor);
    if (acting("close-fails")) {
        errno = EIO;
        return -1;
    }
    return result;
}

extern "C" ssize_t write(int descriptor, const void* bytes, size_t length)
{
    static const auto real_write = real<write_function>("write");
    if (descriptor > STDERR_FILENO) {
        written_descriptor = descriptor;
        raise_if_at("write" + std::to_string(++writes_into_files));
        const char* swap_at = std::getenv("PCX_TEST_SWAP_AT_WRITE");
        if (!output_swapped && (swap_at == nullptr || std::atoi(swap_at) == writes_into_files)) {
            swap_output();
        }
        if (asked("PCX_TEST_WRITE_NOTHING_AT", std::to_string(writes_into_files).c_str())) {
            return 0;
        }
        const char* lost_from = std::getenv("PCX_TEST_WRITES_LOST_FROM");
        if (lost_from != nullptr && writes_into_files >= std::atoi(lost_from)) {
            return static_cast<ssize_t>(length);  // said to be written, and never stored
        }
    }
    return real_write(descriptor, bytes, length);
}

extern "C" int fstat(int descriptor, struct stat* status)
{
    static const auto real_fstat = real<fstat_function>("fstat");
    return stat_of(real_fstat, descriptor, status);
}

extern "C" int fstat64(int descriptor, struct stat64* status)
{
    // One layout on this machine: stat and stat64 are the same record.
    static_assert(sizeof(struct stat) == sizeof(struct stat64));
    static const auto real_fstat64 = real<fstat_function>("fstat64");
    return stat_of(real_fstat64, descriptor, reinterpret_cast<struct stat*>(status));
}

extern "C" int link(const char* from, const char* to)
{
    using link_function = int (*)(const char*, const char*);
    static const auto real_link = real<link_function>("link");
    if (link_refused(from, 0)) {
        return -1;
    }
    return linked(real_link(from, to));
}

extern "C" int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags)
{
    using linkat_function = int (*)(int, const char*, int, const char*, int);
    static const auto real_linkat = real<linkat_function>("linkat");
    if (link_refused(from, flags)) {
        return -1;
    }
    return linked(real_linkat(from_directory, from, to_directory, to, flags));
}

extern "C" int renameat2(int from_directory, const char* from, int to_directory, const char* to, unsigned flags)
{
    using renameat2_function = int (*)(int, const char*, int, const char*, unsigned);
    static const auto real_renameat2 = real<renameat2_function>("renameat2");
    if (flags == 0 && acting("file-at-rename")) {
        put_foreign_file(swap_path());
    }
    if (asked("PCX_TEST_RENAME") && (!asked("PCX_TEST_RENAME", "NOREPLACE") || (flags & RENAME_NOREPLACE) != 0)) {
        errno = asked("PCX_TEST_RENAME", "EEXIST") ? EEXIST : EINVAL;
        return -1;
    }
    return linked(real_renameat2(from_directory, from, to_directory, to, flags));
}

extern "C" int fstatfs(int descriptor, struct statfs* system)
{
    using fstatfs_function = int (*)(int, struct statfs*);
    static const auto real_fstatfs = real<fstatfs_function>("fstatfs");
    return file_system_of(real_fstatfs(descriptor, system), system);
}

extern "C" int fstatfs64(int descriptor, struct statfs64* system)
{
    static_assert(sizeof(struct statfs) == sizeof(struct statfs64));
    using fstatfs_function = int (*)(int, struct statfs*);
    static const auto real_fstatfs64 = real<fstatfs_function>("fstatfs64");
    auto* const same = reinterpret_cast<struct statfs*>(system);
    return file_system_of(real_fstatfs64(descriptor, same), same);
}
