#include "output/template_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "image/write_all.h"
#include "output/file_identity.h"
#include "output/file_system_limits.h"
#include "output/pending_name.h"

namespace {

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

// Keeps the file open on `descriptor`; false when no descriptor can be had.
bool keep(int descriptor, kept_file& kept)
{
    kept.descriptor = open(descriptor_entry(descriptor).path(), O_PATH | O_CLOEXEC);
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
    kept.identity = file_identity::of(status);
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
        return linkat(AT_FDCWD, descriptor_entry(kept.descriptor).path(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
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
output_result examine_and_close(int descriptor, off_t& size, examination& found, output_report& report)
{
    found = examine(descriptor, size);
    if (found != examination::complete) {
        close(descriptor);
        if (found == examination::empty) {
            report.empty_removed();
        }
        return output_result::not_created;
    }
    const int closed = close(descriptor);
    if (closed != 0) {
        report.close_failed(closed);
        return output_result::write_failed;
    }
    return output_result::written;
}

output_result examine_and_close(int descriptor, off_t& size, output_report& report)
{
    examination found{};
    return examine_and_close(descriptor, size, found, report);
}

// The end of a run whose template was put under its name by a name (a
// hidden one, or its own written in place), which someone may have made
// lead to another file before: reported as written only while the name
// leads to the file written.  (A link made from the tool's own descriptor
// needs no such check: the kernel gives the name that very file.)
output_result published_by_name(const char* name, const file_identity& identity, off_t size, output_report& report)
{
    if (!leads_to(name, identity)) {
        report.not_created(name);
        return output_result::not_created;
    }
    report.written(name, size);
    return output_result::written;
}

// The template created under its name and written there: for file systems
// with neither unnamed files nor links nor a rename that never replaces.
// The name is pending while the template is written, so a failure or a fatal
// signal removes what was written, while the name leads to it; only SIGKILL
// or a crash can leave a half template.
output_result write_in_place(const char* name, pending_name& guard, const template_contents& contents,
                             output_report& report)
{
    const int descriptor = guard.create(name, false);
    if (descriptor < 0) {
        report.not_created(name);
        return output_result::not_created;
    }
    const file_identity identity = guard.identity();
    output_result status = contents.write(descriptor, report);
    off_t size = 0;
    examination found = examination::unfit;
    if (status == output_result::written) {
        status = examine_and_close(descriptor, size, found, report);
    } else {
        close(descriptor);
    }
    if (status != output_result::written) {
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
output_result publish_hidden(const char* name, const char* hidden, const kept_file& kept, off_t size, bool& in_place,
                             output_report& report)
{
    if (link_kept(kept, name) == 0) {
        report.written(name, size);
        return output_result::written;
    }
    int linked = -1;
    if (!kept.through_proc && errno == ENOENT) {
        if (!leads_to(hidden, kept.identity)) {
            report.not_created(name);
            return output_result::not_created;
        }
        linked = link(hidden, name);
    }
    if (linked == 0) {
        return published_by_name(name, kept.identity, size, report);
    }
    if (!without_links(errno, kept.descriptor)) {
        report.not_created(name);
        return output_result::not_created;
    }
    if (!leads_to(hidden, kept.identity)) {
        report.not_created(name);
        return output_result::not_created;
    }
    if (renameat2(AT_FDCWD, hidden, AT_FDCWD, name, RENAME_NOREPLACE) == 0) {
        return published_by_name(name, kept.identity, size, report);
    }
    if (!rename_unsupported(errno)) {
        report.not_created(name);
        return output_result::not_created;
    }
    // No rename that never replaces either (the FUSE FAT driver): a plain
    // rename, the name checked to be free just before.  Between the check
    // and the rename a file put under the name would be replaced; on these
    // file systems, which have no owners, whoever could put it there could
    // as well remove it.  A file half written never stands under the name,
    // as it would written in place, where a SIGKILL or a crash leaves it.
    if (name_unusable(name)) {
        report.not_created(name);
        return output_result::not_created;
    }
    if (renameat2(AT_FDCWD, hidden, AT_FDCWD, name, 0) == 0) {
        return published_by_name(name, kept.identity, size, report);
    }
    in_place = rename_unsupported(errno);
    if (!in_place) {
        report.not_created(name);
    }
    return output_result::not_created;
}

// The template under a hidden name beside its own, published under its own
// once complete; or written in place where neither links nor a rename that
// never replaces are to be had.  The hidden name is removed on every path, on
// the fatal signals too, while it leads to the tool's file.
output_result write_under_hidden_name(const char* name, const path_text& directory, const template_contents& contents,
                                      output_report& report)
{
    pending_name guard;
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
        return output_result::not_created;
    }
    off_t size = 0;
    output_result status = contents.write(descriptor, report);
    if (status == output_result::written) {
        status = examine_and_close(descriptor, size, report);
    } else {
        close(descriptor);
    }
    bool in_place = false;
    if (status == output_result::written) {
        status = publish_hidden(name, guard.name(), kept, size, in_place, report);
    }
    guard.settle(true);
    close(kept.descriptor);
    if (in_place) {
        return write_in_place(name, guard, contents, report);
    }
    return status;
}

}  // namespace

std::optional<output_result> name_template(const char* name, int descriptor, output_report& report)
{
    kept_file kept;
    if (!keep(descriptor, kept)) {
        close(descriptor);
        report.not_created(name);
        return output_result::not_created;
    }
    off_t size = 0;
    std::optional<output_result> status = examine_and_close(descriptor, size, report);
    if (status == output_result::written) {
        if (link_kept(kept, name) == 0) {
            report.written(name, size);
        } else if (!kept.through_proc && errno == ENOENT) {
            status = std::nullopt;
        } else {
            report.not_created(name);
            status = output_result::not_created;
        }
    }
    close(kept.descriptor);  // an unlinked file is gone with its last descriptor
    return status;
}

output_result write_template(const char* name, const template_contents& contents, output_report& report)
{
    path_text directory;
    if (name_unusable(name) || !directory_part(name, directory)) {
        report.not_created(name);
        return output_result::not_created;
    }
    const int descriptor =
        open(directory[0] != '\0' ? directory : ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, OWN_FILE_MODE);
    if (descriptor < 0) {
        if (!without_unnamed_files(errno)) {
            report.not_created(name);
            return output_result::not_created;
        }
        return write_under_hidden_name(name, directory, contents, report);
    }
    const output_result status = contents.write(descriptor, report);
    if (status != output_result::written) {
        close(descriptor);
        return status;
    }
    const std::optional<output_result> named = name_template(name, descriptor, report);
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

output_result made_contents::write(int descriptor, output_report& report) const
{
    if (bytes_.size() < PCX_HEADER_SIZE + PCX_PALETTE_SIZE) {
        // No template is that short: nothing of it is written.
        report.write_failed(template_part::header, -1);
        return output_result::write_failed;
    }
    const std::size_t data_length = bytes_.size() - PCX_HEADER_SIZE - PCX_PALETTE_SIZE;
    const bool whole =
        write_template_part(descriptor, bytes_.first(PCX_HEADER_SIZE), template_part::header, report) &&
        write_template_part(descriptor, bytes_.subspan(PCX_HEADER_SIZE, data_length), template_part::data, report) &&
        write_template_part(descriptor, bytes_.last(PCX_PALETTE_SIZE), template_part::palette, report);
    return whole ? output_result::written : output_result::write_failed;
}
