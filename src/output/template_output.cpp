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

// How one way to a name ended: done, with its result, or not supported
// where the template is going (its file system or the kernel lacks what the
// way needs), and the next way is taken.
using way_end = std::optional<output_result>;
constexpr way_end NOT_SUPPORTED = std::nullopt;

// Tries the ways in their order, each told `context`, until one is done:
// gives its end, or NOT_SUPPORTED where none was.
template <typename Context, std::size_t COUNT>
way_end first_way_done(way_end (*const (&ways)[COUNT])(Context&), Context& context)
{
    way_end end = NOT_SUPPORTED;
    for (std::size_t way = 0; way < COUNT && !end; ++way) {
        end = ways[way](context);
    }
    return end;
}

// Why `name` cannot be a new file's: EEXIST where anything stands under it
// (a link that leads nowhere included), the error of its look-up where it
// cannot be looked up at all; 0 where it is free (a missing directory aside).
// Such a name is refused before anything is written.
int name_unusable(output_system& system, const char* name)
{
    struct stat status {};
    if (system.lstat(name, status) == 0) {
        return EEXIST;
    }
    return errno == ENOENT ? 0 : errno;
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
bool keep(output_system& system, int descriptor, kept_file& kept)
{
    kept.descriptor = system.open(descriptor_entry(descriptor).path(), O_PATH | O_CLOEXEC, 0);
    kept.through_proc = kept.descriptor >= 0;
    if (!kept.through_proc) {
        kept.descriptor = system.duplicate(descriptor);
    }
    struct stat status {};
    if (kept.descriptor < 0 || system.fstat(kept.descriptor, status) != 0) {
        if (kept.descriptor >= 0) {
            system.close(kept.descriptor);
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
int link_kept(output_system& system, const kept_file& kept, const char* name)
{
    if (kept.through_proc) {
        return system.linkat(AT_FDCWD, descriptor_entry(kept.descriptor).path(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
    }
    return system.linkat(kept.descriptor, "", AT_FDCWD, name, AT_EMPTY_PATH);
}

// What the examination of a written file finds.
enum class examination {
    complete,  // a regular file with the owner-write bit, not empty
    empty,     // the same, but empty: it is not kept
    unfit,     // not a regular file, or without the owner-write bit (a umask may have cleared it)
};

// Examines the written file through its descriptor; `size` is its size.
examination examine(output_system& system, int descriptor, off_t& size)
{
    struct stat status {};
    if (system.fstat(descriptor, status) != 0 || (status.st_mode & S_IWUSR) == 0 || !S_ISREG(status.st_mode)) {
        return examination::unfit;
    }
    size = status.st_size;
    return size == 0 ? examination::empty : examination::complete;
}

// Examines the written file and, if it passes, closes it as written: a
// network file system or a quota may report a failed write only at the
// close.  The descriptor is closed either way.  Gives written with the file's
// size, or why not; what the examination found is in `found`.
output_result examine_and_close(output_system& system, int descriptor, off_t& size, examination& found,
                                output_report& report)
{
    found = examine(system, descriptor, size);
    if (found != examination::complete) {
        system.close(descriptor);
        if (found == examination::empty) {
            report.empty_removed();
        }
        return output_result::not_created;
    }
    const int closed = system.close(descriptor);
    if (closed != 0) {
        report.close_failed(closed, errno);
        return output_result::write_failed;
    }
    return output_result::written;
}

output_result examine_and_close(output_system& system, int descriptor, off_t& size, output_report& report)
{
    examination found{};
    return examine_and_close(system, descriptor, size, found, report);
}

output_result not_created(const char* name, int error, output_report& report)
{
    report.not_created(name, error);
    return output_result::not_created;
}

// The end of a run whose template was put under its name by a name (a
// hidden one, or its own written in place), which someone may have made
// lead to another file before: reported as written only while the name
// leads to the file written.  (A link made from the tool's own descriptor
// needs no such check: the kernel gives the name that very file.)
output_result published_by_name(const char* name, const file_identity& identity, off_t size, output_report& report)
{
    if (!leads_to(name, identity)) {
        return not_created(name, 0, report);
    }
    report.written(name, size);
    return output_result::written;
}

// A template on its way to its name: what every way is told.
struct template_writing {
    output_system& system;
    output_report& report;
    const char* name;
    const path_text& directory;
    const template_contents& contents;
};

// The hidden file, complete and closed, on its way to its name: what every
// way of publishing it is told, and the error of the last way that was not
// supported.
struct hidden_publishing {
    output_system& system;
    output_report& report;
    const char* name;
    const char* hidden;
    const kept_file& kept;
    off_t size;
    int error;
};

// A link from the kept descriptor.  Not supported where the file system has
// no links, or where the kernel lets the descriptor be linked neither
// through /proc nor by itself.
way_end link_from_descriptor(hidden_publishing& publishing)
{
    if (link_kept(publishing.system, publishing.kept, publishing.name) == 0) {
        publishing.report.written(publishing.name, publishing.size);
        return output_result::written;
    }
    publishing.error = errno;
    if ((!publishing.kept.through_proc && publishing.error == ENOENT) ||
        without_links(publishing.error, publishing.kept.descriptor, publishing.system)) {
        return NOT_SUPPORTED;
    }
    return not_created(publishing.name, publishing.error, publishing.report);
}

// A link from the hidden name while it leads to the file written: where the
// descriptor could not be linked for want of /proc and the kernel's leave.
// Not supported where the file system has no links.
way_end link_from_hidden_name(hidden_publishing& publishing)
{
    if (publishing.kept.through_proc || publishing.error != ENOENT) {
        return NOT_SUPPORTED;  // the file system has no links
    }
    if (!leads_to(publishing.hidden, publishing.kept.identity)) {
        return not_created(publishing.name, 0, publishing.report);
    }
    if (publishing.system.linkat(AT_FDCWD, publishing.hidden, AT_FDCWD, publishing.name, 0) == 0) {
        return published_by_name(publishing.name, publishing.kept.identity, publishing.size, publishing.report);
    }
    publishing.error = errno;
    if (without_links(publishing.error, publishing.kept.descriptor, publishing.system)) {
        return NOT_SUPPORTED;
    }
    return not_created(publishing.name, publishing.error, publishing.report);
}

// A rename that never replaces (FAT and its kin have no links), while the
// hidden name leads to the file written.
way_end rename_never_replacing(hidden_publishing& publishing)
{
    if (!leads_to(publishing.hidden, publishing.kept.identity)) {
        return not_created(publishing.name, 0, publishing.report);
    }
    if (publishing.system.renameat2(publishing.hidden, publishing.name, RENAME_NOREPLACE) == 0) {
        return published_by_name(publishing.name, publishing.kept.identity, publishing.size, publishing.report);
    }
    publishing.error = errno;
    return rename_unsupported(publishing.error) ? NOT_SUPPORTED
                                                : not_created(publishing.name, publishing.error, publishing.report);
}

// No rename that never replaces either (the FUSE FAT driver): a plain rename,
// the name checked to be free just before.  Between the check and the
// rename a file put under the name would be replaced; on these file systems,
// which have no owners, whoever could put it there could as well remove it.
// A file half written never stands under the name, as it would written in
// place, where a SIGKILL or a crash leaves it.
way_end rename_to_a_free_name(hidden_publishing& publishing)
{
    if (const int unusable = name_unusable(publishing.system, publishing.name)) {
        return not_created(publishing.name, unusable, publishing.report);
    }
    if (publishing.system.renameat2(publishing.hidden, publishing.name, 0) == 0) {
        return published_by_name(publishing.name, publishing.kept.identity, publishing.size, publishing.report);
    }
    publishing.error = errno;
    return rename_unsupported(publishing.error) ? NOT_SUPPORTED
                                                : not_created(publishing.name, publishing.error, publishing.report);
}

// The ways of publishing the hidden file, in the order they are tried.
constexpr way_end (*const WAYS_TO_PUBLISH_A_HIDDEN_FILE[])(hidden_publishing&) = {
    link_from_descriptor,
    link_from_hidden_name,
    rename_never_replacing,
    rename_to_a_free_name,
};

// The template in a file without a name (O_TMPFILE), in the output's own
// directory, linked under its name from its descriptor once examined and
// closed.  Not supported where the file system has no such files, or where
// the system lets no descriptor be linked.
way_end write_unnamed(template_writing& writing)
{
    const char* const directory = writing.directory[0] != '\0' ? writing.directory : ".";
    const int descriptor = writing.system.open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, OWN_FILE_MODE);
    if (descriptor < 0) {
        return without_unnamed_files(errno) ? NOT_SUPPORTED : not_created(writing.name, errno, writing.report);
    }
    const output_result status = writing.contents.write(descriptor, writing.report);
    if (status != output_result::written) {
        writing.system.close(descriptor);
        return status;
    }
    return name_template(writing.name, descriptor, writing.report, writing.system);
}

// The template under a hidden name beside its own, published under its own
// once complete.  Not supported where neither links nor renames are to be
// had.  The hidden name is removed on every way, on the fatal signals too,
// while it leads to the tool's file.
way_end write_under_hidden_name(template_writing& writing)
{
    pending_name guard;
    path_text hidden;
    const int length = std::snprintf(hidden, sizeof hidden, "%s.pcx-template-XXXXXX", writing.directory);
    const bool fits = length >= 0 && static_cast<std::size_t>(length) < sizeof hidden;
    const int descriptor = fits ? guard.create(hidden, true) : -1;
    kept_file kept;
    if (descriptor < 0 || !keep(writing.system, descriptor, kept)) {
        const int error = fits ? errno : ENAMETOOLONG;
        if (descriptor >= 0) {
            writing.system.close(descriptor);
        }
        return not_created(writing.name, error, writing.report);
    }
    off_t size = 0;
    way_end end = writing.contents.write(descriptor, writing.report);
    if (end == output_result::written) {
        end = examine_and_close(writing.system, descriptor, size, writing.report);
    } else {
        writing.system.close(descriptor);
    }
    if (end == output_result::written) {
        hidden_publishing publishing{writing.system, writing.report, writing.name, guard.name(), kept, size, 0};
        end = first_way_done(WAYS_TO_PUBLISH_A_HIDDEN_FILE, publishing);
    }
    guard.remove();
    writing.system.close(kept.descriptor);
    return end;
}

// The template created under its name and written there: for file systems
// with neither unnamed files nor links nor renames.  The name is pending
// while the template is written, so a failure or a fatal signal removes what
// was written, while the name leads to it; only SIGKILL or a crash can leave
// a half template.  Always done.
way_end write_in_place(template_writing& writing)
{
    pending_name guard;
    const int descriptor = guard.create(writing.name, false);
    if (descriptor < 0) {
        return not_created(writing.name, errno, writing.report);
    }
    const file_identity identity = guard.identity();
    output_result status = writing.contents.write(descriptor, writing.report);
    off_t size = 0;
    examination found = examination::unfit;
    if (status == output_result::written) {
        status = examine_and_close(writing.system, descriptor, size, found, writing.report);
    } else {
        writing.system.close(descriptor);
    }
    if (status != output_result::written) {
        guard.remove();
        if (found == examination::empty && leads_to(writing.name, identity)) {
            writing.report.empty_left();
        }
        return status;
    }
    guard.keep();
    return published_by_name(writing.name, identity, size, writing.report);
}

// The ways to a name, in the order they are tried: the last is always done.
constexpr way_end (*const WAYS_TO_A_NAME[])(template_writing&) = {
    write_unnamed,
    write_under_hidden_name,
    write_in_place,
};

}  // namespace

std::optional<output_result> name_template(const char* name, int descriptor, output_report& report,
                                           output_system& system)
{
    kept_file kept;
    if (!keep(system, descriptor, kept)) {
        const int error = errno;
        system.close(descriptor);
        return not_created(name, error, report);
    }
    off_t size = 0;
    std::optional<output_result> status = examine_and_close(system, descriptor, size, report);
    if (status == output_result::written) {
        if (link_kept(system, kept, name) == 0) {
            report.written(name, size);
        } else if (!kept.through_proc && errno == ENOENT) {
            status = std::nullopt;
        } else {
            status = not_created(name, errno, report);
        }
    }
    system.close(kept.descriptor);  // an unlinked file is gone with its last descriptor
    return status;
}

std::optional<output_result> name_template(const char* name, int descriptor, output_report& report)
{
    system_calls system;
    return name_template(name, descriptor, report, system);
}

output_result write_template(const char* name, const template_contents& contents, output_report& report,
                             output_system& system)
{
    path_text directory;
    if (const int unusable = name_unusable(system, name)) {
        return not_created(name, unusable, report);
    }
    if (!directory_part(name, directory)) {
        return not_created(name, ENAMETOOLONG, report);
    }
    template_writing writing{system, report, name, directory, contents};
    const way_end end = first_way_done(WAYS_TO_A_NAME, writing);
    return end ? *end : not_created(name, 0, report);  // the last way is always done
}

output_result write_template(const char* name, const template_contents& contents, output_report& report)
{
    system_calls system;
    return write_template(name, contents, report, system);
}

bool write_template_part(int descriptor, std::span<const std::uint8_t> part, template_part which, output_report& report)
{
    const int written = write_all(descriptor, part.data(), static_cast<std::uint32_t>(part.size()));
    if (written < 0 || static_cast<std::size_t>(written) != part.size()) {
        report.write_failed(which, written, errno);
        return false;
    }
    return true;
}

output_result made_contents::write(int descriptor, output_report& report) const
{
    if (bytes_.size() < PCX_HEADER_SIZE + PCX_PALETTE_SIZE) {
        // No template is that short: nothing of it is written.
        report.write_failed(template_part::header, -1, EINVAL);
        return output_result::write_failed;
    }
    const std::size_t data_length = bytes_.size() - PCX_HEADER_SIZE - PCX_PALETTE_SIZE;
    const bool whole =
        write_template_part(descriptor, bytes_.first(PCX_HEADER_SIZE), template_part::header, report) &&
        write_template_part(descriptor, bytes_.subspan(PCX_HEADER_SIZE, data_length), template_part::data, report) &&
        write_template_part(descriptor, bytes_.last(PCX_PALETTE_SIZE), template_part::palette, report);
    return whole ? output_result::written : output_result::write_failed;
}
