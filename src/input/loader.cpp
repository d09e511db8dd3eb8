#include "input/loader.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

enum class answer { name, none };

// Reads one word from standard input: white space before it, blank lines
// included, is skipped, and the word ends before the next white space, which
// stays unread.  Gives false when the input ends before a word begins.
bool read_word(std::string& word)
{
    int next = std::getchar();
    while (next != EOF && std::isspace(next) != 0) {
        next = std::getchar();
    }
    if (next == EOF) {
        return false;
    }
    word.clear();
    while (next != EOF && std::isspace(next) == 0) {
        word.push_back(static_cast<char>(next));
        next = std::getchar();
    }
    if (next != EOF) {
        std::ungetc(next, stdin);
    }
    return true;
}

// Asks for a name and reads it.  The end of the input counts as "none":
// there is nobody left to ask.
answer ask_for_name(const char* kind, std::string& path)
{
    std::printf("Please enter a %s file name ('none' = abort):\n", kind);
    std::fflush(stdout);
    if (!read_word(path)) {
        return answer::none;
    }
    return strcasecmp(path.c_str(), "none") == 0 ? answer::none : answer::name;
}

// The length of a usable file, with its status through `status`; the size is
// saturated to what a length can hold, so that a larger file fails to be read
// whole rather than being taken for a shorter one.  Gives 0 after saying why
// the file is not usable.
std::uint32_t usable_length(const std::string& path, struct stat& status)
{
    if (stat(path.c_str(), &status) != 0) {
        std::perror("Error opening file");
        return 0;
    }
    if (S_ISREG(status.st_mode) && (status.st_mode & S_IRUSR) != 0) {
        constexpr auto longest = std::numeric_limits<std::uint32_t>::max();
        return status.st_size > off_t{longest} ? longest : static_cast<std::uint32_t>(status.st_size);
    }
    std::printf("'%s' is %s. Try again.\n", path.c_str(),
                S_ISREG(status.st_mode) ? "not readable" : "not a regular file");
    return 0;
}

// Opens the examined file for reading.  Between the examination and the
// opening, whoever may write to the directory could put a FIFO, a device or
// another file under the name; opening never waits (O_NONBLOCK) nor takes a
// terminal (O_NOCTTY), and the descriptor is kept only when it leads to the
// regular file that was examined.  Gives -1 with errno set otherwise.
int open_examined(const std::string& path, const struct stat& examined)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        return -1;
    }
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != examined.st_dev ||
        opened.st_ino != examined.st_ino) {
        close(descriptor);
        errno = ESTALE;  // the name no longer leads to the file examined
        return -1;
    }
    return descriptor;
}

// After a failure the loader waits for one keypress, so that a message in a
// window that closes with the program can still be read.
std::uint32_t give_up()
{
    std::fflush(stdout);
    std::getchar();
    return 0;
}

}  // namespace

std::uint32_t load_file(const char* kind, const char* given_name, std::uint8_t*& buffer)
{
    std::string path;
    struct stat status {};
    std::uint32_t length = 0;
    do {
        if (given_name != nullptr) {
            path = given_name;
        } else if (ask_for_name(kind, path) == answer::none) {
            return 0;
        }
        length = usable_length(path, status);
    } while (length == 0 && given_name == nullptr);

    if (length == 0) {
        std::printf("Failed to open file '%s'.\n", path.c_str());
        return give_up();
    }
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(length));
    if (bytes == nullptr) {
        std::perror("Could not allocate buffer to load file\n");
        return give_up();
    }
    const int descriptor = open_examined(path, status);
    if (descriptor < 0) {
        std::perror("Could not open file");
        std::free(bytes);
        return give_up();
    }
    const ssize_t got = read(descriptor, bytes, length);
    close(descriptor);
    if (got < 0 || static_cast<std::size_t>(got) != length) {
        std::perror("Could not read whole file");
        std::free(bytes);
        return give_up();
    }
    buffer = bytes;
    return length;
}
