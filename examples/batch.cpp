// An example of the library in a program of its own: makes the templates of
// every drawing it is given, on all cores, through a pool of threads that each
// keep their canvas from one drawing to the next.
//
//   pcx-template-batch drawing.pcx ...
//
// Each template is written as the tool writes it, beside its drawing
// (drawing-tpl.pcx), never over an existing file, and complete or not at all:
// into a file without a name, linked under its name once written.  A line is
// printed for every drawing that gives no template; the status is 0 when
// every drawing gave one, else 1.
#include <fcntl.h>
#include <pcx_template.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The tool's output name: the part before the first ".pcx" (else ".PCX"),
// then "-tpl.pcx"; empty for a name with neither.
std::string template_name(const std::string& drawing)
{
    std::size_t extension = drawing.find(".pcx");
    if (extension == std::string::npos) {
        extension = drawing.find(".PCX");
    }
    return extension == std::string::npos ? "" : drawing.substr(0, extension) + "-tpl.pcx";
}

bool read_whole(const std::string& name, std::vector<std::uint8_t>& bytes)
{
    const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    bytes.clear();
    std::uint8_t block[1 << 16];
    ssize_t got = 0;
    while ((got = read(descriptor, block, sizeof block)) > 0 && bytes.size() < UINT32_MAX) {
        bytes.insert(bytes.end(), block, block + got);
    }
    close(descriptor);
    return got == 0;
}

bool write_all(int descriptor, const std::uint8_t* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = write(descriptor, bytes, length);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes into an unnamed file in the name's directory and links it under the
// name, which a link never replaces.
bool write_new_file(const std::string& name, const std::uint8_t* bytes, std::size_t length)
{
    const std::size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const int descriptor = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    const std::string entry = "/proc/self/fd/" + std::to_string(descriptor);
    const bool written = write_all(descriptor, bytes, length) &&
                         linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    return close(descriptor) == 0 && written;
}

// What became of one drawing, as a line; empty when its template was written.
std::string make_one(const std::string& drawing)
{
    const std::string name = template_name(drawing);
    std::vector<std::uint8_t> bytes;
    if (name.empty() || !read_whole(drawing, bytes)) {
        return drawing + ": not a readable .pcx file";
    }
    pcx_template_summary summary{};
    std::uint8_t* made = nullptr;
    std::size_t made_length = 0;
    const pcx_template_outcome outcome =
        pcx_template_make(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &summary, &made, &made_length);
    std::string result;
    if (outcome != PCX_TEMPLATE_MADE) {
        char message[256];
        pcx_template_message(outcome, &summary, message, sizeof message);
        result = drawing + ": " + message;
        result.pop_back();  // the message's own line end
    } else if (!write_new_file(name, made, made_length)) {
        result = drawing + ": cannot create " + name + " (it may exist already)";
    }
    pcx_template_free(made);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> drawings(argv + 1, argv + argc);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> all_made{true};
    const unsigned workers = std::max(1U, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < workers; ++i) {
        pool.emplace_back([&] {
            for (std::size_t k = next++; k < drawings.size(); k = next++) {
                const std::string line = make_one(drawings[k]);
                if (!line.empty()) {
                    std::fprintf(stderr, "%s\n", line.c_str());
                    all_made = false;
                }
            }
        });
    }
    for (std::thread& worker : pool) {
        worker.join();
    }
    return all_made ? EXIT_SUCCESS : EXIT_FAILURE;
}
