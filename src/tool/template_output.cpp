#include "tool/template_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "image/canvas.h"
#include "image/pcx_writer.h"
#include "tool/exit_status.h"

namespace {

constexpr mode_t TEMPLATE_MODE = 0600;

}  // namespace

void prepare_template(const std::uint8_t* input, std::uint32_t length, pcx_header& header, pcx_palette_trailer& trailer)
{
    std::copy_n(input, header.size(), header.begin());
    const std::uint8_t* const input_trailer = input + length - PCX_PALETTE_SIZE;
    if (input_trailer[0] == PCX_PALETTE_MARKER) {
        std::copy_n(input_trailer, trailer.size(), trailer.begin());
    } else {
        for (std::size_t i = 0; i < PCX_PALETTE_ENTRIES; ++i) {
            std::fill_n(trailer.begin() + static_cast<std::ptrdiff_t>(pcx_palette_entry(i)), 3,
                        static_cast<std::uint8_t>(i));
        }
    }
    trailer[0] = PCX_PALETTE_MARKER;
    for (std::size_t i = 0; i < template_palette.size(); ++i) {
        std::copy(template_palette[i].begin(), template_palette[i].end(),
                  trailer.begin() + static_cast<std::ptrdiff_t>(pcx_palette_entry(i)));
    }
}

int create_template_file(const char* name)
{
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL, TEMPLATE_MODE);
    if (descriptor < 0) {
        std::printf("Cannot create template output file %s\n", name);
        std::printf("If the file already existed, it will NOT be overwritten.\n");
    }
    return descriptor;
}

exit_status write_template_contents(int descriptor, const pcx_header& header, const pcx_palette_trailer& trailer)
{
    const int header_written = write_all(descriptor, header.data(), PCX_HEADER_SIZE);
    if (header_written != static_cast<int>(PCX_HEADER_SIZE)) {
        std::printf("PCX file header write error %d.\n", header_written);
        return exit_status::write_failed;
    }
    const std::int32_t width = pcx_width(header.data());
    const std::int32_t rows = pcx_height(header.data());
    const std::int32_t stored_row_length = pcx_stored_row_length(header.data());
    const int data_written = pcx_encode_rows(descriptor, width, rows, stored_row_length);
    if (data_written < 0) {
        std::printf("PCX file data write error %d.\n", data_written);
        return exit_status::write_failed;
    }
    const int trailer_written = write_all(descriptor, trailer.data(), PCX_PALETTE_SIZE);
    if (trailer_written != static_cast<int>(PCX_PALETTE_SIZE)) {
        std::printf("PCX file palette write error %d.\n", trailer_written);
        return exit_status::write_failed;
    }
    return exit_status::written;
}

namespace {

// Whether the name leads, itself and not through a link, to the open file of
// this status.  While the descriptor is open its inode number cannot pass to
// another file, so the same device and inode mean the same file.
bool name_leads_to(const char* name, const struct stat& file)
{
    struct stat named {};
    return lstat(name, &named) == 0 && !S_ISLNK(named.st_mode) && named.st_dev == file.st_dev &&
           named.st_ino == file.st_ino;
}

}  // namespace

exit_status finish_template_file(const char* name, int descriptor)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || (status.st_mode & S_IWUSR) == 0 || !S_ISREG(status.st_mode) ||
        !name_leads_to(name, status)) {
        close(descriptor);
        return exit_status::output_failed;
    }
    if (status.st_size == 0) {
        // Removed while still open, so that the name is known to lead to it.
        std::printf("Deleting empty file again.\n");
        if (unlink(name) != 0) {
            std::printf("... even that failed!?");
        }
        close(descriptor);
        return exit_status::output_failed;
    }
    // A network file system or a quota may report a failed write only here.
    const int closed = close(descriptor);
    if (closed != 0) {
        std::printf("PCX file close error %d.\n", closed);
        return exit_status::write_failed;
    }
    std::printf("Template written to %s file, size %d bytes.\n", name, static_cast<int>(status.st_size));
    return exit_status::written;
}

exit_status write_template(const char* name, const pcx_header& header, const pcx_palette_trailer& trailer)
{
    const int descriptor = create_template_file(name);
    if (descriptor < 0) {
        return exit_status::output_failed;
    }
    const exit_status status = write_template_contents(descriptor, header, trailer);
    if (status != exit_status::written) {
        close(descriptor);  // the file stays as far as it was written
        return status;
    }
    return finish_template_file(name, descriptor);
}
