// Settles the input file's name and reads the whole file into one heap buffer.
// With a given name the file is tried once; without one the user is asked at
// standard input until a usable file is named, "none" is answered (in any
// letter case) or the input ends.  A file is usable when it is a regular file
// with the owner-read permission bit set and is not empty.  Names are taken
// whole, however long; the system refuses those it cannot take.
#pragma once

#include <cstdint>

// Gives the number of bytes loaded, which is the whole file, and hands the
// buffer (from malloc, the caller's to keep) through `buffer`; gives 0 when
// nothing was loaded, after printing its own messages.  `kind` names the kind
// of file in the prompt; `given_name` is null to ask.  The bytes are read from
// the very file whose status was examined: a file put in its place between the
// examination and the opening is not read.
std::uint32_t load_file(const char* kind, const char* given_name, std::uint8_t*& buffer);
