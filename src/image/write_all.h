// Writing a whole buffer to a descriptor, for the encoder and for the
// programs that write templates already made.
#pragma once

#include <cstdint>

// Writes all of `bytes`, repeating write() as the system takes less.  Gives
// length, or the negative result of the first write that fails, errno its
// error; a write that takes nothing while bytes remain gives -1, with errno
// ENOSPC.
int write_all(int descriptor, const std::uint8_t* bytes, std::uint32_t length);
