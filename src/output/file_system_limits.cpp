/*
 * Sorts errno values into what a file system or kernel lacks and plain refusals; only the link
 * test also asks the file system's type.
 */
#include "output/file_system_limits.h"

#include <linux/magic.h>

#include <cerrno>

bool without_links(int error, int descriptor, output_system& system)
{
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) {
        return false;
    }
    constexpr long CIFS_MAGIC = 0xFF534D42;
    constexpr long SMB2_MAGIC = 0xFE534D42;
    struct statfs found {};
    // When the type cannot be had, the error counts as a refusal, so no other way is tried on a
    // guess.
    if (system.fstatfs(descriptor, found) != 0) {
        return false;
    }
    const auto type = static_cast<long>(found.f_type);
    return type == MSDOS_SUPER_MAGIC || type == EXFAT_SUPER_MAGIC || type == FUSE_SUPER_MAGIC || type == CIFS_MAGIC ||
           type == SMB2_MAGIC;
}

bool rename_unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool without_unnamed_files(int error)
{
    return error == EOPNOTSUPP || error == EISDIR;
}
