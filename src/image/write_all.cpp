/*
 * Moves a cursor through the buffer over repeated write() calls until one takes all that remains,
 * fails or takes nothing.
 */
#include "image/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

int write_all(int descriptor, const std::uint8_t* bytes, std::uint32_t length)
{
    std::size_t remaining = length;
    const std::uint8_t* position = bytes;
    while (true) {
        const ssize_t written = write(descriptor, position, remaining);
        if (written < 0) {
            return static_cast<int>(written);
        }
        // Tested before the zero check, so that a length of 0 gives 0, not ENOSPC.
        if (static_cast<std::size_t>(written) == remaining) {
            return static_cast<int>(length);
        }
        if (written == 0) {
            errno = ENOSPC;  // no progress: the descriptor takes nothing more
            return -1;
        }
        // If 6 of 10 bytes went, the next call starts at offset 6 with 4 remaining.
        position += written;
        remaining -= static_cast<std::size_t>(written);
    }
}
