#include "input/loader.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "output/file_identity.h"

namespace {

// A typed name has room for the system's longest path; a longer word could
// not be opened anyway.
using typed_name = std::array<char, PATH_MAX>;

enum class answer { name, too_long, none };

// Reads one word from standard input into `word`: white space before it,
// blank lines included, is skipped, and the word ends before the next white
// space, which stays unread.  A word too long for `word` is read to its end
// and dropped, so that its rest is not taken for the next answer.  The end of
// the input before a word begins counts as "none": there is nobody left to
// ask.
answer read_word(typed_name& word)
{
    int next = std::getchar();
    while (next != EOF && std::isspace(next) != 0) {
        next = std::getchar();
    }
    if (next == EOF) {
        return answer::none;
    }
    std::size_t length = 0;
    bool too_long = false;
    for (; next != EOF && std::isspace(next) == 0; next = std::getchar()) {
        if (length + 1 < word.size()) {
            word[length++] = static_cast<char>(next);
        } else {
            too_long = true;
        }
    }
    word[length] = '\0';
    if (next != EOF) {
        std::ungetc(next, stdin);
    }
    return too_long ? answer::too_long : answer::name;
}

answer ask_for_name(const char* kind, typed_name& word)
{
    std::printf("Please enter a %s file name ('none' = abort):\n", kind);
    std::fflush(stdout);
    const answer given = read_word(word);
    return given == answer::name && strcasecmp(word.data(), "none") == 0 ? answer::none : given;
}

// Looks the name up, once, into a descriptor that leads to the file without
// opening it (O_PATH: a FIFO or a device is not opened, nothing blocks, and
// the errors are those of stat), and examines the file through it.  Gives the
// descriptor with the file's length and status when the file is usable; else
// -1 with why not in `failure` (and errno).
int examine(const char* path, std::uint32_t& length, struct stat& status, read_failure& failure)
{
    const int descriptor = open(path, O_PATH | O_CLOEXEC);
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        failure = read_failure::not_found;
        if (descriptor >= 0) {
            const int error = errno;
            close(descriptor);
            errno = error;
        }
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        failure = read_failure::not_regular;
    } else if ((status.st_mode & S_IRUSR) == 0) {
        failure = read_failure::not_readable;
    } else if (status.st_size > off_t{std::numeric_limits<std::uint32_t>::max()}) {
        failure = read_failure::too_long;
    } else if (status.st_size == 0) {
        failure = read_failure::empty;
    } else {
        length = static_cast<std::uint32_t>(status.st_size);
        return descriptor;
    }
    close(descriptor);
    errno = failure == read_failure::too_long ? EFBIG : 0;  // more bytes than a length can hold
    return -1;
}

// Whether two statuses are of one regular file, unchanged between them.
bool same_unchanged_file(const struct stat& examined, const struct stat& opened)
{
    return S_ISREG(opened.st_mode) && file_identity::of(examined).is(opened) && opened.st_size == examined.st_size &&
           opened.st_ctim.tv_sec == examined.st_ctim.tv_sec && opened.st_ctim.tv_nsec == examined.st_ctim.tv_nsec;
}

// Opens the examined file for reading, never waiting (O_NONBLOCK) nor taking
// a terminal (O_NOCTTY).  It is opened through the examining descriptor's own
// entry in /proc, which leads to that very file whatever its name now leads
// to.  Where /proc is missing the name is opened again and the file kept only
// when it is the examined one: the same device and inode, and the same size
// and change time, since a freed inode number may pass to a newcomer.  Gives
// -1 with errno set otherwise.
int open_examined(int examined, const char* path, const struct stat& status)
{
    constexpr int READING = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int descriptor = open(descriptor_entry(examined).path(), READING);
    if (descriptor >= 0 || errno != ENOENT) {
        return descriptor;
    }
    const int by_name = open(path, READING);
    if (by_name < 0) {
        return -1;
    }
    struct stat opened {};
    if (fstat(by_name, &opened) != 0 || !same_unchanged_file(status, opened)) {
        close(by_name);
        errno = ESTALE;  // the name no longer leads to the file examined
        return -1;
    }
    return by_name;
}

// Reads until `length` bytes are in, since one read gives at most about
// 2 GiB.  Gives whether all came; errno tells why not (0 when the file ended
// early).
bool read_whole(int descriptor, std::uint8_t* bytes, std::uint32_t length)
{
    errno = 0;
    std::size_t got = 0;
    while (got < length) {
        const ssize_t step = read(descriptor, bytes + got, length - got);
        if (step <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(step);
    }
    return true;
}

// After a failure the loader waits for one keypress, so that a message in a
// window that closes with the program can still be read.
loaded_file give_up()
{
    std::fflush(stdout);
    std::getchar();
    return {};
}

// Says why a file was not read, as the tool always has.
void say_why(const char* path, const read_result& result)
{
    errno = result.error;
    switch (result.failure) {
    case read_failure::none:
    case read_failure::empty: break;
    case read_failure::not_found:
    case read_failure::too_long: std::perror("Error opening file"); break;
    case read_failure::not_regular:
    case read_failure::not_readable:
        std::printf("'%s' is %s. Try again.\n", path,
                    result.failure == read_failure::not_regular ? "not a regular file" : "not readable");
        break;
    case read_failure::no_memory: std::perror("Could not allocate buffer to load file\n"); break;
    case read_failure::cannot_open: std::perror("Could not open file"); break;
    case read_failure::cannot_read: std::perror("Could not read whole file"); break;
    }
}

}  // namespace

void loaded_bytes_release::operator()(std::uint8_t* bytes) const
{
    if (!borrowed) {
        std::free(bytes);
    }
}

bool examination_failure(read_failure failure)
{
    return failure != read_failure::none && failure != read_failure::no_memory &&
           failure != read_failure::cannot_open && failure != read_failure::cannot_read;
}

read_result read_file(const char* path, std::span<std::uint8_t> room)
{
    read_result result;
    std::uint32_t length = 0;
    struct stat status {};
    const int examined = examine(path, length, status, result.failure);
    if (examined < 0) {
        result.error = errno;
        return result;
    }
    const bool borrowed = length <= room.size();
    loaded_bytes bytes(borrowed ? room.data() : static_cast<std::uint8_t*>(std::malloc(length)),
                       loaded_bytes_release{borrowed});
    if (bytes == nullptr) {
        result = {{}, read_failure::no_memory, errno};
        close(examined);
        return result;
    }
    const int descriptor = open_examined(examined, path, status);
    const int open_error = errno;
    close(examined);
    if (descriptor < 0) {
        result = {{}, read_failure::cannot_open, open_error};
        return result;
    }
    const bool whole = read_whole(descriptor, bytes.get(), length);
    const int read_error = errno;
    close(descriptor);
    if (!whole) {
        result = {{}, read_failure::cannot_read, read_error};
        return result;
    }
    result.file = {std::move(bytes), length};
    return result;
}

loaded_file load_file(const char* kind, const char* given_name, std::span<std::uint8_t> room)
{
    typed_name typed{};
    const char* path = given_name != nullptr ? given_name : typed.data();
    for (;;) {
        if (given_name == nullptr) {
            const answer given = ask_for_name(kind, typed);
            if (given == answer::none) {
                return {};
            }
            if (given == answer::too_long) {
                errno = ENAMETOOLONG;
                std::perror("Error opening file");
                continue;
            }
        }
        read_result result = read_file(path, room);
        if (result.failure == read_failure::none) {
            return std::move(result.file);
        }
        say_why(path, result);
        if (!examination_failure(result.failure)) {
            return give_up();
        }
        if (given_name != nullptr) {
            std::printf("Failed to open file '%s'.\n", path);
            return give_up();
        }
    }
}
