/*
 * Builds one shell command that makes, mounts, uses and unmounts the image, runs it in a bounded
 * child, and turns two reserved exit statuses into an empty result.
 */
#include "support/fat.h"

#include <sys/wait.h>

#include <cstdlib>

std::optional<outcome> run_on_fat(const std::string& working_directory, unsigned kibibytes, const std::string& script,
                                  unsigned timeout, rlim_t cpu_seconds)
{
    // 65735546: the FUSE file systems' magic number, as stat -f shows it.
    const std::string mounted = "[ \"$(stat -f -c %t fat)\" = 65735546 ]";
    // The driver runs in the background, so the loop polls for its mount up to 100 times, 0.05 s
    // apart (about 5 s). `script` must end with a separator, as the unmount follows on the same
    // line; the last `wait` returns 0, so a script reports failure only by its own `exit`.
    const std::string whole = "set -u; mkfs.vfat -C fat.img " + std::to_string(kibibytes) +
                              " > /dev/null || exit 78; mkdir fat; "
                              "timeout " +
                              std::to_string(timeout) +
                              " fusefat -f -o rw+ fat.img fat > /dev/null 2>&1 & "
                              "for i in $(seq 100); do " +
                              mounted + " && break; sleep 0.05; done; " + mounted + " || exit 77; " + script +
                              " fusermount -u fat; wait";
    outcome result = run_in_child(
        [&whole] {
            // Entered in the child, so the test program's own mounts stay as they are.
            if (!in_own_mount_namespace()) {
                return 77;
            }
            // system() gives a wait status, not an exit code; a shell ended by a signal counts as
            // 1.
            const int status = std::system(whole.c_str());
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        },
        {.directory = working_directory, .timeout = timeout, .cpu_seconds = cpu_seconds});
    // 77 means no namespace or no mount, 78 that mkfs.vfat failed; a script must not exit with
    // either, or its result is dropped.
    if (result.status == 77 || result.status == 78) {
        return std::nullopt;
    }
    return result;
}
