#include "tool/template_output.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "image/write_all.h"

namespace {

constexpr mode_t TEMPLATE_MODE = 0600;

// A path of the system's longest, with its terminator.
using path_text = char[PATH_MAX];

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

// What tells one file from every other while a descriptor keeps it: its
// device and inode number.
struct file_identity {
    dev_t device;
    ino_t inode;
};

// Whether `name` is, right now, the file of `identity`: a regular file, not
// a link to one.
bool leads_to(const char* name, const file_identity& identity)
{
    struct stat status {};
    return lstat(name, &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == identity.device &&
           status.st_ino == identity.inode;
}

// The written file, kept by a descriptor of its own while the writing one is
// closed: to link it by, and so that its inode number cannot pass to another
// file before the tool has told its names by it.  The descriptor opens the
// file for nothing (O_PATH) through its entry in /proc where there is /proc,
// else it is a duplicate of the writing one.
struct kept_file {
    int descriptor = -1;
    bool through_proc = false;
    file_identity identity{};
};

// The entry of a descriptor in /proc, through which the file it leads to can
// be opened or linked even when it has no name.
void own_entry(int descriptor, path_text& entry)
{
    std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", descriptor);
}

// Keeps the file open on `descriptor`; false when no descriptor can be had.
bool keep(int descriptor, kept_file& kept)
{
    path_text entry;
    own_entry(descriptor, entry);
    kept.descriptor = open(entry, O_PATH | O_CLOEXEC);
    kept.through_proc = kept.descriptor >= 0;
    if (!kept.through_proc) {
        kept.descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    }
    struct stat status {};
    if (kept.descriptor < 0 || fstat(kept.descriptor, &status) != 0) {
        if (kept.descriptor >= 0) {
            close(kept.descriptor);
        }
        return false;
    }
    kept.identity = file_identity{status.st_dev, status.st_ino};
    return true;
}

// Links the kept file under `name` from its descriptor, so that what is
// published is the file written and nothing else: through /proc, or without
// it by the descriptor itself (AT_EMPTY_PATH), which the kernel allows to
// some callers only.  Gives 0, or -1 with errno set; ENOENT without /proc
// where the kernel does not allow it.
int link_kept(const kept_file& kept, const char* name)
{
    if (kept.through_proc) {
        path_text entry;
        own_entry(kept.descriptor, entry);
        return linkat(AT_FDCWD, entry, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
    }
    return linkat(kept.descriptor, "", AT_FDCWD, name, AT_EMPTY_PATH);
}

// What the examination of a written file finds.
enum class examination {
    complete,  // a regular file with the owner-write bit, not empty
    empty,     // the same, but empty: it is not kept
    unfit,     // not a regular file, or without the owner-write bit (a umask may have cleared it)
};

// Examines the written file through its descriptor; `size` is its size.
examination examine(int descriptor, off_t& size)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || (status.st_mode & S_IWUSR) == 0 || !S_ISREG(status.st_mode)) {
        return examination::unfit;
    }
    size = status.st_size;
    return size == 0 ? examination::empty : examination::complete;
}

// Examines the written file and, if it passes, closes it as written: a
// network file system or a quota may report a failed write only at the
// close.  The descriptor is closed either way.  Gives written with the file's
// size, or why not; what the examination found is in `found`.
exit_status examine_and_close(int descriptor, off_t& size, examination& found, output_report& report)
{
    found = examine(descriptor, size);
    if (found != examination::complete) {
        close(descriptor);
        if (found == examination::empty) {
            report.empty_removed();
        }
        return exit_status::output_failed;
    }
    const int closed = close(descriptor);
    if (closed != 0) {
        report.close_failed(closed);
        return exit_status::write_failed;
    }
    return exit_status::written;
}

exit_status examine_and_close(int descriptor, off_t& size, output_report& report)
{
    examination found{};
    return examine_and_close(descriptor, size, found, report);
}

// The end of a run whose template was put under its name by a name (a
// hidden one, or its own written in place), which someone may have made
// lead to another file before: reported as written only while the name
// leads to the file written.  (A link made from the tool's own descriptor
// needs no such check: the kernel gives the name that very file.)
exit_status published_by_name(const char* name, const file_identity& identity, off_t size, output_report& report)
{
    if (!leads_to(name, identity)) {
        report.not_created(name);
        return exit_status::output_failed;
    }
    report.written(name, size);
    return exit_status::written;
}

// A name the tool made for a file of its own that is to go if the run ends
// before the template is complete, with the identity of that file: the
// handler of the fatal signals removes it, while it leads to that file,
// before the tool dies.  A handler can reach nothing but such a record, and a
// process writes one template at a time.
struct name_to_remove {
    path_text name;
    file_identity identity;
};

name_to_remove pending;

// Removes the pending name while it still leads to the tool's own file: one
// that someone else has put under it is never removed.
void remove_pending()
{
    if (pending.name[0] != '\0' && leads_to(pending.name, pending.identity)) {
        unlink(pending.name);
    }
}

constexpr int FATAL_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};
constexpr std::size_t FATAL_SIGNAL_COUNT = std::size(FATAL_SIGNALS);

void remove_pending_and_die(int signal)
{
    remove_pending();
    // The signal is blocked while its handler runs: raised again with its
    // default action, it ends the tool as soon as the handler returns.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// The fatal signals' dispositions while a name is pending, and those they
// replaced, restored once it is settled.
class pending_name_guard {
public:
    // Installs the handler for every fatal signal that is not ignored (a
    // signal ignored by whoever started the tool stays ignored).
    pending_name_guard()
    {
        sigemptyset(&fatal_);
        for (const int signal : FATAL_SIGNALS) {
            sigaddset(&fatal_, signal);
        }
        struct sigaction removing {};
        removing.sa_handler = remove_pending_and_die;
        removing.sa_mask = fatal_;
        for (std::size_t i = 0; i < FATAL_SIGNAL_COUNT; ++i) {
            sigaction(FATAL_SIGNALS[i], nullptr, &before_[i]);
            if (before_[i].sa_handler != SIG_IGN) {
                sigaction(FATAL_SIGNALS[i], &removing, nullptr);
            }
        }
    }
    // Drops what is still pending and restores the dispositions.
    ~pending_name_guard()
    {
        settle(true);
        for (std::size_t i = 0; i < FATAL_SIGNAL_COUNT; ++i) {
            sigaction(FATAL_SIGNALS[i], &before_[i], nullptr);
        }
    }
    pending_name_guard(const pending_name_guard&) = delete;
    pending_name_guard& operator=(const pending_name_guard&) = delete;

    // Creates a file exclusively and with mode 0600 under `name`, or under a
    // fresh name from the template `name` (its last six characters XXXXXX)
    // where `fresh`, and makes that name pending.  A fatal signal cannot come
    // between the making of the name and its recording.  Gives the writing
    // descriptor, or -1 with nothing pending.
    int create(const char* name, bool fresh)
    {
        block(true);
        int descriptor = -1;
        const std::size_t length = std::strlen(name);
        if (length >= sizeof pending.name) {
            errno = ENAMETOOLONG;
        } else {
            std::memcpy(pending.name, name, length + 1);
            descriptor = fresh ? mkostemp(pending.name, O_CLOEXEC)
                               : open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, TEMPLATE_MODE);
        }
        struct stat status {};
        if (descriptor >= 0 && fstat(descriptor, &status) == 0) {
            pending.identity = file_identity{status.st_dev, status.st_ino};
        } else {
            pending.name[0] = '\0';
            if (descriptor >= 0) {
                close(descriptor);
                descriptor = -1;
            }
        }
        block(false);
        return descriptor;
    }

    // The pending name; empty when none is.
    static const char* name() { return pending.name; }

    // The pending name is settled: removed where `remove` (while it leads to
    // the tool's file), else kept as it is; nothing is pending afterwards.
    void settle(bool remove)
    {
        block(true);
        if (remove) {
            remove_pending();
        }
        pending.name[0] = '\0';
        block(false);
    }

private:
    // Blocks the fatal signals on this thread, or gives it back the mask it
    // had before, in which a caller may keep them blocked for good.
    void block(bool blocking)
    {
        if (blocking) {
            pthread_sigmask(SIG_BLOCK, &fatal_, &mask_before_);
        } else {
            pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
        }
    }

    struct sigaction before_[FATAL_SIGNAL_COUNT];
    sigset_t fatal_;
    sigset_t mask_before_;
};

// One template at a time has a name pending: the record the signal handler
// reads is one, and the dispositions are the whole process's.  A POSIX mutex,
// as std::mutex would need the C++ runtime loaded for its errors.
pthread_mutex_t pending_names = PTHREAD_MUTEX_INITIALIZER;

// Holds pending_names for its scope.
class pending_names_held {
public:
    pending_names_held() { pthread_mutex_lock(&pending_names); }
    ~pending_names_held() { pthread_mutex_unlock(&pending_names); }
    pending_names_held(const pending_names_held&) = delete;
    pending_names_held& operator=(const pending_names_held&) = delete;
};

// Whether link() failing with `error` on the file system of `descriptor`
// means that it has no links at all.  FAT and its kin have none, and answer
// EPERM; FUSE and network file systems may lack them and then answer so too.
// The same EPERM elsewhere (a protected link to someone else's file) is a
// refusal like any other.
bool without_links(int error, int descriptor)
{
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) {
        return false;
    }
    constexpr long CIFS_MAGIC = 0xFF534D42;
    constexpr long SMB2_MAGIC = 0xFE534D42;
    struct statfs system {};
    if (fstatfs(descriptor, &system) != 0) {
        return false;
    }
    const auto type = static_cast<long>(system.f_type);
    return type == MSDOS_SUPER_MAGIC || type == EXFAT_SUPER_MAGIC || type == FUSE_SUPER_MAGIC || type == CIFS_MAGIC ||
           type == SMB2_MAGIC;
}

// Whether a rename that never replaces failed because the file system or
// the kernel has none.
bool rename_unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The template created under its name and written there: for file systems
// with neither unnamed files nor links nor a rename that never replaces.
// The name is pending while the template is written, so a failure or a fatal
// signal removes what was written, while the name leads to it; only SIGKILL
// or a crash can leave a half template.
exit_status write_in_place(const char* name, pending_name_guard& guard, const template_contents& contents,
                           output_report& report)
{
    const int descriptor = guard.create(name, false);
    if (descriptor < 0) {
        report.not_created(name);
        return exit_status::output_failed;
    }
    const file_identity identity = pending.identity;
    exit_status status = contents.write(descriptor, report);
    off_t size = 0;
    examination found = examination::unfit;
    if (status == exit_status::written) {
        status = examine_and_close(descriptor, size, found, report);
    } else {
        close(descriptor);
    }
    if (status != exit_status::written) {
        guard.settle(true);
        if (found == examination::empty && leads_to(name, identity)) {
            report.empty_left();
        }
        return status;
    }
    guard.settle(false);
    return published_by_name(name, identity, size, report);
}

// Publishes the hidden file, complete and closed, under `name`: from its
// descriptor where the system allows, else by its hidden name while that
// still leads to it; where the file system has no links, by a rename that
// never replaces, or where there is none, by a rename to a name checked to be
// free.  Sets `in_place` where there are neither links nor renames.
exit_status publish_hidden(const char* name, const char* hidden, const kept_file& kept, off_t size, bool& in_place,
                           output_report& report)
{
    if (link_kept(kept, name) == 0) {
        report.written(name, size);
        return exit_status::written;
    }
    int linked = -1;
    if (!kept.through_proc && errno == ENOENT) {
        if (!leads_to(hidden, kept.identity)) {
            report.not_created(name);
            return exit_status::output_failed;
        }
        linked = link(hidden, name);
    }
    if (linked == 0) {
        return published_by_name(name, kept.identity, size, report);
    }
    if (!without_links(errno, kept.descriptor)) {
        report.not_created(name);
        return exit_status::output_failed;
    }
    if (!leads_to(hidden, kept.identity)) {
        report.not_created(name);
        return exit_status::output_failed;
    }
    if (renameat2(AT_FDCWD, hidden, AT_FDCWD, name, RENAME_NOREPLACE) == 0) {
        return published_by_name(name, kept.identity, size, report);
    }
    if (!rename_unsupported(errno)) {
        report.not_created(name);
        return exit_status::output_failed;
    }
    // No rename that never replaces either (the FUSE FAT driver): a plain
    // rename, the name checked to be free just before.  Between the check
    // and the rename a file put under the name would be replaced; on these
    // file systems, which have no owners, whoever could put it there could
    // as well remove it.  A file half written never stands under the name,
    // as it would written in place, where a SIGKILL or a crash leaves it.
    if (name_unusable(name)) {
        report.not_created(name);
        return exit_status::output_failed;
    }
    if (renameat2(AT_FDCWD, hidden, AT_FDCWD, name, 0) == 0) {
        return published_by_name(name, kept.identity, size, report);
    }
    in_place = rename_unsupported(errno);
    if (!in_place) {
        report.not_created(name);
    }
    return exit_status::output_failed;
}

// The template under a hidden name beside its own, published under its own
// once complete; or written in place where neither links nor a rename that
// never replaces are to be had.  The hidden name is removed on every path, on
// the fatal signals too, while it leads to the tool's file.
exit_status write_under_hidden_name(const char* name, const path_text& directory, const template_contents& contents,
                                    output_report& report)
{
    const pending_names_held one_at_a_time;
    pending_name_guard guard;
    path_text hidden;
    const int length = std::snprintf(hidden, sizeof hidden, "%s.pcx-template-XXXXXX", directory);
    const int descriptor =
        length < 0 || static_cast<std::size_t>(length) >= sizeof hidden ? -1 : guard.create(hidden, true);
    kept_file kept;
    if (descriptor < 0 || !keep(descriptor, kept)) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        report.not_created(name);
        return exit_status::output_failed;
    }
    off_t size = 0;
    exit_status status = contents.write(descriptor, report);
    if (status == exit_status::written) {
        status = examine_and_close(descriptor, size, report);
    } else {
        close(descriptor);
    }
    bool in_place = false;
    if (status == exit_status::written) {
        status = publish_hidden(name, pending_name_guard::name(), kept, size, in_place, report);
    }
    guard.settle(true);
    close(kept.descriptor);
    if (in_place) {
        return write_in_place(name, guard, contents, report);
    }
    return status;
}

}  // namespace

std::optional<exit_status> name_template(const char* name, int descriptor, output_report& report)
{
    kept_file kept;
    if (!keep(descriptor, kept)) {
        close(descriptor);
        report.not_created(name);
        return exit_status::output_failed;
    }
    off_t size = 0;
    std::optional<exit_status> status = examine_and_close(descriptor, size, report);
    if (status == exit_status::written) {
        if (link_kept(kept, name) == 0) {
            report.written(name, size);
        } else if (!kept.through_proc && errno == ENOENT) {
            status = std::nullopt;
        } else {
            report.not_created(name);
            status = exit_status::output_failed;
        }
    }
    close(kept.descriptor);  // an unlinked file is gone with its last descriptor
    return status;
}

exit_status write_template(const char* name, const template_contents& contents, output_report& report)
{
    path_text directory;
    if (name_unusable(name) || !directory_part(name, directory)) {
        report.not_created(name);
        return exit_status::output_failed;
    }
    const int descriptor =
        open(directory[0] != '\0' ? directory : ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, TEMPLATE_MODE);
    if (descriptor < 0) {
        // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the
        // kernel does not know them.
        if (errno != EOPNOTSUPP && errno != EISDIR) {
            report.not_created(name);
            return exit_status::output_failed;
        }
        return write_under_hidden_name(name, directory, contents, report);
    }
    const exit_status status = contents.write(descriptor, report);
    if (status != exit_status::written) {
        close(descriptor);
        return status;
    }
    const std::optional<exit_status> named = name_template(name, descriptor, report);
    if (!named) {
        // Neither /proc nor the kernel's leave to link a descriptor: the
        // unnamed file cannot be given a name, and a file with one is
        // written instead.
        return write_under_hidden_name(name, directory, contents, report);
    }
    return *named;
}

bool write_template_part(int descriptor, std::span<const std::uint8_t> part, template_part which, output_report& report)
{
    const int written = write_all(descriptor, part.data(), static_cast<std::uint32_t>(part.size()));
    if (written < 0 || static_cast<std::size_t>(written) != part.size()) {
        report.write_failed(which, written);
        return false;
    }
    return true;
}

exit_status made_contents::write(int descriptor, output_report& report) const
{
    const std::size_t data_length = bytes_.size() - PCX_HEADER_SIZE - PCX_PALETTE_SIZE;
    const bool whole =
        write_template_part(descriptor, bytes_.first(PCX_HEADER_SIZE), template_part::header, report) &&
        write_template_part(descriptor, bytes_.subspan(PCX_HEADER_SIZE, data_length), template_part::data, report) &&
        write_template_part(descriptor, bytes_.last(PCX_PALETTE_SIZE), template_part::palette, report);
    return whole ? exit_status::written : exit_status::write_failed;
}

void printed_report::not_created(const char* name)
{
    std::printf("Cannot create template output file %s\n", name);
    std::printf("If the file already existed, it will NOT be overwritten.\n");
}

void printed_report::written(const char* name, off_t size)
{
    std::printf("Template written to %s file, size %d bytes.\n", name, static_cast<int>(size));
}

void printed_report::write_failed(template_part part, int result)
{
    static constexpr const char* PART_NAMES[] = {"header", "data", "palette"};
    std::printf("PCX file %s write error %d.\n", PART_NAMES[static_cast<int>(part)], result);
}

void printed_report::close_failed(int result)
{
    std::printf("PCX file close error %d.\n", result);
}

void printed_report::empty_removed()
{
    std::printf("Deleting empty file again.\n");
}

void printed_report::empty_left()
{
    std::printf("... even that failed!?");
}
