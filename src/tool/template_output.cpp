#include "tool/template_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/canvas.h"
#include "image/pcx_writer.h"
#include "tool/exit_status.h"

namespace {

constexpr mode_t TEMPLATE_MODE = 0600;

// A path of the system's longest, with its terminator.
using path_text = char[PATH_MAX];

void say_not_created(const char* name)
{
    std::printf("Cannot create template output file %s\n", name);
    std::printf("If the file already existed, it will NOT be overwritten.\n");
}

// Whether anything stands under the name (a link that leads nowhere
// included), or the name cannot be looked up at all (a missing directory
// aside): such a name is refused before anything is written.
bool name_unusable(const char* name)
{
    struct stat status {};
    return lstat(name, &status) == 0 || errno != ENOENT;
}

// The directory part of `name`, up to and including its last '/'; empty for
// a name in the working directory.  False when it does not fit a path.
bool directory_part(const char* name, path_text& directory)
{
    const char* const slash = std::strrchr(name, '/');
    const std::size_t length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
    if (length >= sizeof directory) {
        return false;
    }
    std::memcpy(directory, name, length);
    directory[length] = '\0';
    return true;
}

exit_status write_contents(int descriptor, const pcx_header& header, const pcx_palette_trailer& trailer,
                           std::span<std::uint8_t> room)
{
    const int header_written = write_all(descriptor, header.data(), PCX_HEADER_SIZE);
    if (header_written != static_cast<int>(PCX_HEADER_SIZE)) {
        std::printf("PCX file header write error %d.\n", header_written);
        return exit_status::write_failed;
    }
    const std::int32_t width = pcx_width(header.data());
    const std::int32_t rows = pcx_height(header.data());
    const std::int32_t stored_row_length = pcx_stored_row_length(header.data());
    const int data_written = pcx_encode_rows(descriptor, width, rows, stored_row_length, room);
    if (data_written < 0) {
        std::printf("PCX file data write error %d.\n", data_written);
        return exit_status::write_failed;
    }
    const int trailer_written = write_all(descriptor, trailer.data(), PCX_PALETTE_SIZE);
    if (trailer_written != static_cast<int>(PCX_PALETTE_SIZE)) {
        std::printf("PCX file palette write error %d.\n", trailer_written);
        return exit_status::write_failed;
    }
    return exit_status::written;
}

// Examines the written file through its descriptor: a regular file with the
// owner-write bit (a umask may have cleared it) and, on success, its size.
// Gives written, or output_failed after saying what must be said: nothing,
// or that an empty file is not kept.  The caller then drops the file.
exit_status examine(int descriptor, off_t& size)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || (status.st_mode & S_IWUSR) == 0 || !S_ISREG(status.st_mode)) {
        return exit_status::output_failed;
    }
    if (status.st_size == 0) {
        std::printf("Deleting empty file again.\n");
        return exit_status::output_failed;
    }
    size = status.st_size;
    return exit_status::written;
}

// Closes the written file; a network file system or a quota may report a
// failed write only here.
exit_status close_written(int descriptor)
{
    const int closed = close(descriptor);
    if (closed != 0) {
        std::printf("PCX file close error %d.\n", closed);
        return exit_status::write_failed;
    }
    return exit_status::written;
}

void say_written(const char* name, off_t size)
{
    std::printf("Template written to %s file, size %d bytes.\n", name, static_cast<int>(size));
}

// The entry of a descriptor in /proc, through which the file it leads to can
// be opened or linked even when it has no name.
void own_entry(int descriptor, path_text& entry)
{
    std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", descriptor);
}

// A second descriptor on the file of `descriptor` that opens nothing for
// reading or writing (O_PATH), so that the file can still be linked once the
// writing descriptor is closed; -1 where /proc is missing.
int hold(int descriptor)
{
    path_text entry;
    own_entry(descriptor, entry);
    return open(entry, O_PATH | O_CLOEXEC);
}

// Examines the written file and, if it passes, closes it as written; the
// descriptor is closed either way.  Gives written with the file's size, or
// why not.
exit_status examine_and_close(int descriptor, off_t& size)
{
    const exit_status status = examine(descriptor, size);
    if (status != exit_status::written) {
        close(descriptor);
        return status;
    }
    return close_written(descriptor);
}

exit_status examine_close_and_link(const char* name, int descriptor, int holder)
{
    off_t size = 0;
    exit_status status = examine_and_close(descriptor, size);
    if (status == exit_status::written) {
        path_text entry;
        own_entry(holder, entry);
        if (linkat(AT_FDCWD, entry, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) {
            say_not_created(name);
            status = exit_status::output_failed;
        }
    }
    close(holder);  // an unlinked file is gone with its last descriptor
    if (status == exit_status::written) {
        say_written(name, size);
    }
    return status;
}

// The hidden temporary name of a template being written, for the handler of
// the fatal signals to remove before the tool dies.  A handler can reach
// nothing but such a record, and a process writes one template at a time.
path_text hidden_name;

constexpr int FATAL_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};
constexpr std::size_t FATAL_SIGNAL_COUNT = std::size(FATAL_SIGNALS);

void remove_hidden_and_die(int signal)
{
    if (hidden_name[0] != '\0') {
        unlink(hidden_name);
    }
    // The signal is blocked while its handler runs: raised again with its
    // default action, it ends the tool as soon as the handler returns.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// The dispositions the handler replaced, restored once the name is gone.
struct hidden_name_guard {
    struct sigaction before[FATAL_SIGNAL_COUNT];
    sigset_t fatal;
};

void block_fatal(const hidden_name_guard& guard, bool block)
{
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &guard.fatal, nullptr);
}

// Installs the handler for every fatal signal that is not ignored (a signal
// ignored by whoever started the tool stays ignored).
void guard_hidden_name(hidden_name_guard& guard)
{
    sigemptyset(&guard.fatal);
    for (const int signal : FATAL_SIGNALS) {
        sigaddset(&guard.fatal, signal);
    }
    struct sigaction removing {};
    removing.sa_handler = remove_hidden_and_die;
    removing.sa_mask = guard.fatal;
    for (std::size_t i = 0; i < FATAL_SIGNAL_COUNT; ++i) {
        sigaction(FATAL_SIGNALS[i], nullptr, &guard.before[i]);
        if (guard.before[i].sa_handler != SIG_IGN) {
            sigaction(FATAL_SIGNALS[i], &removing, nullptr);
        }
    }
}

// Removes the hidden name, if any, and restores the signals' dispositions.
void drop_hidden_name(const hidden_name_guard& guard)
{
    block_fatal(guard, true);
    if (hidden_name[0] != '\0') {
        unlink(hidden_name);
        hidden_name[0] = '\0';
    }
    for (std::size_t i = 0; i < FATAL_SIGNAL_COUNT; ++i) {
        sigaction(FATAL_SIGNALS[i], &guard.before[i], nullptr);
    }
    block_fatal(guard, false);
}

// Creates a file under a fresh hidden name in `directory`, exclusively and
// with mode 0600; the name is in hidden_name while the file has it.  A fatal
// signal cannot come between the making of the name and its recording.
int create_hidden(const path_text& directory, const hidden_name_guard& guard)
{
    block_fatal(guard, true);
    const int length = std::snprintf(hidden_name, sizeof hidden_name, "%s.pcx-template-XXXXXX", directory);
    int descriptor = -1;
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof hidden_name) {
        errno = ENAMETOOLONG;
    } else {
        descriptor = mkostemp(hidden_name, O_CLOEXEC);
    }
    if (descriptor < 0) {
        hidden_name[0] = '\0';
    }
    block_fatal(guard, false);
    return descriptor;
}

// What link() says on file systems that have no hard links.
bool links_unsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// The template created under its name and written there: for file systems
// with neither unnamed files nor links.  What a failure leaves stays; an
// empty file is removed, while the name still leads to it.
exit_status write_in_place(const char* name, const pcx_header& header, const pcx_palette_trailer& trailer,
                           std::span<std::uint8_t> room)
{
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, TEMPLATE_MODE);
    if (descriptor < 0) {
        say_not_created(name);
        return exit_status::output_failed;
    }
    exit_status status = write_contents(descriptor, header, trailer, room);
    struct stat written {};
    struct stat named {};
    if (status == exit_status::written &&
        (fstat(descriptor, &written) != 0 || (written.st_mode & S_IWUSR) == 0 || !S_ISREG(written.st_mode) ||
         lstat(name, &named) != 0 || named.st_dev != written.st_dev || named.st_ino != written.st_ino)) {
        status = exit_status::output_failed;
    } else if (status == exit_status::written && written.st_size == 0) {
        std::printf("Deleting empty file again.\n");
        if (unlink(name) != 0) {
            std::printf("... even that failed!?");
        }
        status = exit_status::output_failed;
    }
    if (status != exit_status::written) {
        close(descriptor);
        return status;
    }
    status = close_written(descriptor);
    if (status == exit_status::written) {
        say_written(name, written.st_size);
    }
    return status;
}

// The template under a hidden name beside its own, linked to its own name
// once complete; or written in place where links are not to be had.
exit_status write_under_hidden_name(const char* name, const path_text& directory, const pcx_header& header,
                                    const pcx_palette_trailer& trailer, std::span<std::uint8_t> room)
{
    hidden_name_guard guard{};
    guard_hidden_name(guard);
    const int descriptor = create_hidden(directory, guard);
    if (descriptor < 0) {
        drop_hidden_name(guard);
        say_not_created(name);
        return exit_status::output_failed;
    }
    off_t size = 0;
    exit_status status = write_contents(descriptor, header, trailer, room);
    if (status == exit_status::written) {
        status = examine_and_close(descriptor, size);
    } else {
        close(descriptor);
    }
    bool in_place = false;
    if (status == exit_status::written && link(hidden_name, name) != 0) {
        in_place = links_unsupported(errno);
        if (!in_place) {
            say_not_created(name);
        }
        status = exit_status::output_failed;
    }
    drop_hidden_name(guard);
    if (in_place) {
        return write_in_place(name, header, trailer, room);
    }
    if (status == exit_status::written) {
        say_written(name, size);
    }
    return status;
}

}  // namespace

exit_status name_template(const char* name, int descriptor)
{
    const int holder = hold(descriptor);
    if (holder < 0) {
        close(descriptor);
        say_not_created(name);
        return exit_status::output_failed;
    }
    return examine_close_and_link(name, descriptor, holder);
}

exit_status write_template(const char* name, const pcx_header& header, const pcx_palette_trailer& trailer,
                           std::span<std::uint8_t> room)
{
    path_text directory;
    if (name_unusable(name) || !directory_part(name, directory)) {
        say_not_created(name);
        return exit_status::output_failed;
    }
    const int descriptor =
        open(directory[0] != '\0' ? directory : ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, TEMPLATE_MODE);
    if (descriptor < 0) {
        // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the
        // kernel does not know them.
        if (errno != EOPNOTSUPP && errno != EISDIR) {
            say_not_created(name);
            return exit_status::output_failed;
        }
        return write_under_hidden_name(name, directory, header, trailer, room);
    }
    // The unnamed file can be linked after its close only through /proc.
    const int holder = hold(descriptor);
    if (holder < 0) {
        close(descriptor);
        return write_under_hidden_name(name, directory, header, trailer, room);
    }
    const exit_status status = write_contents(descriptor, header, trailer, room);
    if (status != exit_status::written) {
        close(descriptor);
        close(holder);
        return status;
    }
    return examine_close_and_link(name, descriptor, holder);
}
