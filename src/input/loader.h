// Reads a drawing's file whole, from the very file whose status was
// examined: the name is looked up once, into a descriptor that opens nothing
// for reading and never blocks (O_PATH), and that file is then opened through
// the descriptor itself, so nothing put under the name after the examination
// is read.  A file is usable when it is a regular file with the owner-read
// permission bit set, is not empty, and is no longer than a length can hold
// (4,294,967,295 bytes).  Names are taken whole: a given name however long,
// a typed one up to the system's longest path; the system refuses the names
// it cannot take, in its own words.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

// Frees loaded bytes unless they are borrowed: read into the caller's room.
struct loaded_bytes_release {
    bool borrowed = false;
    void operator()(std::uint8_t* bytes) const;
};

// The one owner of a file's bytes, whichever memory holds them; the loader
// alone decides, once, whether they are to be freed.
using loaded_bytes = std::unique_ptr<std::uint8_t, loaded_bytes_release>;

// A file loaded whole: `length` bytes (at least 1) at `bytes`; no bytes and
// a length of 0 when nothing was loaded.
struct loaded_file {
    loaded_bytes bytes;
    std::uint32_t length = 0;
};

// Why a file was not read; the system's error number, where it gave one,
// goes with it.
enum class read_failure {
    none,          // read whole
    not_found,     // the name could not be looked up (errno)
    not_regular,   // not a regular file
    not_readable,  // without the owner-read permission bit
    too_long,      // longer than a length can hold (EFBIG)
    empty,         // a file of no bytes
    no_memory,     // no buffer for the bytes (errno)
    cannot_open,   // examined but not opened for reading (errno)
    cannot_read,   // opened but not read whole (errno; 0 when it ended early)
};

// Whether a failure is the examination's (the file is not one the tool
// takes), rather than the reading's of a file it took.
bool examination_failure(read_failure failure);

struct read_result {
    loaded_file file;
    read_failure failure = read_failure::none;
    int error = 0;
};

// Reads the file at `path` whole, saying nothing: into `room` when it fits
// there (the bytes are then borrowed), else into a buffer from malloc.
// Memory is the file's length and a fixed amount.
read_result read_file(const char* path, std::span<std::uint8_t> room);

// Decides the input file's name and reads it, as read_file does, saying why
// a file was not read.  With a given name the file is tried once; without
// one the user is asked at standard input until a usable file is named,
// "none" is answered (in any letter case) or the input ends.  `kind` names
// the kind of file in the prompt; `given_name` is null to ask.  After a
// failure that ends the asking, one character is read from standard input:
// the user's keypress before a window that the tool ran in closes.
// Memory is the file's length and a fixed amount, whatever is typed.
loaded_file load_file(const char* kind, const char* given_name, std::span<std::uint8_t> room);
