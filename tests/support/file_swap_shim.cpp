// A shim that the tests load into the tool (LD_PRELOAD) to play the other
// user who may write to the tool's directories: at the one moment a test
// names, it puts something else under a file's name, or makes a close fail as
// a network file system or a quota would.  The tool itself carries nothing
// for this.
//
//   PCX_TEST_SWAP       what to do, one of the actions below
//   PCX_TEST_SWAP_PATH  the name to act on, as the tool passes it
//   PCX_TEST_SWAP_WITH  the target of a link put under the name
//
// Actions, once the tool has created PATH exclusively, at its first write or
// close of the new file (after a close, the inode number is free for the
// newcomer to take):
//   file-after-create   PATH becomes another file, holding "foreign\n"
//   link-after-create   PATH becomes a symbolic link to WITH
//   fifo-after-create   PATH becomes a FIFO
//   close-fails         the close of the created file gives -1 (EIO)
// and just before the tool opens PATH without creating it:
//   fifo-before-open    PATH becomes a FIFO
//   link-before-open    PATH becomes a symbolic link to WITH
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int created_descriptor = -1;
std::string created_path;
bool swap_pending = false;

bool acting(const char* action, const char* path)
{
    const char* wanted = std::getenv("PCX_TEST_SWAP");
    const char* wanted_path = std::getenv("PCX_TEST_SWAP_PATH");
    return wanted != nullptr && wanted_path != nullptr && std::strcmp(wanted, action) == 0 &&
           (path == nullptr || std::strcmp(wanted_path, path) == 0);
}

void replace(const char* path, const char* with)
{
    unlink(path);
    if (std::strcmp(with, "file") == 0) {
        const int other = ::creat(path, 0644);
        const char foreign[] = "foreign\n";
        if (other >= 0 && write(other, foreign, sizeof foreign - 1) < 0) {
            _exit(249);
        }
        close(other);
    } else if (std::strcmp(with, "fifo") == 0) {
        mkfifo(path, 0666);
    } else {
        const char* target = std::getenv("PCX_TEST_SWAP_WITH");
        if (target == nullptr || symlink(target, path) != 0) {
            _exit(249);
        }
    }
}

using open_function = int (*)(const char*, int, ...);

int opened(open_function real, const char* path, int flags, mode_t mode)
{
    const bool creating = (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0;
    if (!creating) {
        if (acting("fifo-before-open", path)) {
            replace(path, "fifo");
        } else if (acting("link-before-open", path)) {
            replace(path, "link");
        }
    }
    const int descriptor = real(path, flags, mode);
    if (creating && descriptor >= 0) {
        created_descriptor = descriptor;
        created_path = path;
        swap_pending = true;
    }
    return descriptor;
}

void swap_created()
{
    swap_pending = false;
    for (const char* with : {"file", "link", "fifo"}) {
        const std::string action = std::string(with) + "-after-create";
        if (acting(action.c_str(), created_path.c_str())) {
            replace(created_path.c_str(), with);
        }
    }
}

mode_t mode_argument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    static const auto real_open = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, "open"));
    return opened(real_open, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    static const auto real_open64 = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, "open64"));
    return opened(real_open64, path, flags, mode);
}

extern "C" int close(int descriptor)
{
    using close_function = int (*)(int);
    static const auto real_close = reinterpret_cast<close_function>(dlsym(RTLD_NEXT, "close"));
    const int result = real_close(descriptor);
    if (descriptor != created_descriptor) {
        return result;
    }
    created_descriptor = -1;
    if (swap_pending) {
        swap_created();
    }
    if (acting("close-fails", nullptr)) {
        errno = EIO;
        return -1;
    }
    return result;
}

extern "C" ssize_t write(int descriptor, const void* bytes, size_t length)
{
    using write_function = ssize_t (*)(int, const void*, size_t);
    static const auto real_write = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
    if (descriptor == created_descriptor && swap_pending) {
        swap_created();
    }
    return real_write(descriptor, bytes, length);
}
