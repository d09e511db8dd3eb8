#include "input/loader.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

enum class answer { name, none };

// Reads one word of at most INPUT_PATH_MAX characters after the prompt.  The
// end of the input counts as "none": there is nobody left to ask.
answer ask_for_name(const char* kind, char (&path)[INPUT_PATH_MAX + 1])
{
    std::printf("Please enter a %s file name ('none' = abort):\n", kind);
    std::fflush(stdout);
    if (std::scanf("%160s", path) != 1) {
        return answer::none;
    }
    return strcasecmp(path, "none") == 0 ? answer::none : answer::name;
}

// The length of a usable file, or 0 after saying why the file is not usable.
// A size beyond what the length can hold saturates, so that such a file fails
// to be read whole rather than being taken for a shorter one.
std::uint32_t usable_length(const char* path)
{
    struct stat status {};
    if (stat(path, &status) != 0) {
        std::perror("Error opening file");
        return 0;
    }
    if (S_ISREG(status.st_mode) && (status.st_mode & S_IRUSR) != 0) {
        constexpr auto longest = std::numeric_limits<std::uint32_t>::max();
        return status.st_size > off_t{longest} ? longest : static_cast<std::uint32_t>(status.st_size);
    }
    std::printf("'%s' is %s. Try again.\n", path, S_ISREG(status.st_mode) ? "not readable" : "not a regular file");
    return 0;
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
    char path[INPUT_PATH_MAX + 1] = {};
    std::uint32_t length = 0;
    do {
        if (given_name != nullptr) {
            std::strncpy(path, given_name, INPUT_PATH_MAX);
            path[INPUT_PATH_MAX] = '\0';
        } else if (ask_for_name(kind, path) == answer::none) {
            return 0;
        }
        length = usable_length(path);
    } while (length == 0 && given_name == nullptr);

    if (length == 0) {
        std::printf("Failed to open file '%s'.\n", path);
        return give_up();
    }
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(length));
    if (bytes == nullptr) {
        std::perror("Could not allocate buffer to load file\n");
        return give_up();
    }
    const int descriptor = open(path, O_RDONLY);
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
