// Settles the input file's name and reads the whole file into one heap buffer.
// With a given name the file is tried once; without one the user is asked at
// standard input until a usable file is named, "none" is answered (in any
// letter case) or the input ends.  A file is usable when it is a regular file
// with the owner-read permission bit set, is not empty, and is no longer than
// a length can hold (4,294,967,295 bytes).  Names are taken whole: a given
// name however long, a typed one up to the system's longest path; the system
// refuses the names it cannot take, in its own words.
#pragma once

#include <cstdint>
#include <span>

// Gives the number of bytes loaded, which is the whole file, and hands the
// buffer through `buffer`; gives 0 when nothing was loaded, after printing its
// own messages.  `kind` names the kind of file in the prompt; `given_name` is
// null to ask.  A file that fits `room` is read there, and `buffer` is then
// room's first byte; a longer one (or any, with an empty room) is read into
// a buffer from malloc, the caller's to keep and free.
//
// The bytes are read from the very file whose status was examined: the name
// is looked up once, into a descriptor that opens nothing for reading and
// never blocks (O_PATH), and that file is then opened through the descriptor
// itself, so nothing put under the name after the examination is read.
// Memory is the file's length and a fixed amount, whatever is typed.
std::uint32_t load_file(const char* kind, const char* given_name, std::uint8_t*& buffer, std::span<std::uint8_t> room);
