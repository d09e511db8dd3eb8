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

std::size_t entry_offset(std::size_t index)
{
    return 1 + (3 * index);
}

}  // namespace

void prepare_template(const std::uint8_t* input, std::uint32_t length, pcx_header& header, pcx_palette_trailer& trailer)
{
    std::copy_n(input, header.size(), header.begin());
    const std::uint8_t* const input_trailer = input + length - PCX_PALETTE_SIZE;
    if (input_trailer[0] == PCX_PALETTE_MARKER) {
        std::copy_n(input_trailer, trailer.size(), trailer.begin());
    } else {
        for (std::size_t i = 0; i < 256; ++i) {
            std::fill_n(trailer.begin() + static_cast<std::ptrdiff_t>(entry_offset(i)), 3,
                        static_cast<std::uint8_t>(i));
        }
    }
    trailer[0] = PCX_PALETTE_MARKER;
    for (std::size_t i = 0; i < template_palette.size(); ++i) {
        std::copy(template_palette[i].begin(), template_palette[i].end(),
                  trailer.begin() + static_cast<std::ptrdiff_t>(entry_offset(i)));
    }
}

bool create_template_file(const char* name, file_identity& created)
{
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL, TEMPLATE_MODE);
    if (descriptor < 0) {
        std::printf("Cannot create template output file %s\n", name);
        std::printf("If the file already existed, it will NOT be overwritten.\n");
        return false;
    }
    struct stat status {};
    const bool known = fstat(descriptor, &status) == 0;
    created = file_identity{status.st_dev, status.st_ino};
    close(descriptor);
    return known;
}

// Between creating the file and opening it again, whoever may write to the
// directory could put a link or another file in its place; the template is
// appended only to the file that was created.
int reopen_template_file(const char* name, const file_identity& created)
{
    const int descriptor = open(name, O_WRONLY | O_APPEND | O_NOFOLLOW);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || status.st_dev != created.device || status.st_ino != created.inode) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

int write_template_contents(int descriptor, const pcx_header& header, const pcx_palette_trailer& trailer)
{
    int status = STATUS_WRITTEN;
    const int header_written = write_all(descriptor, header.data(), PCX_HEADER_SIZE);
    if (header_written != static_cast<int>(PCX_HEADER_SIZE)) {
        std::printf("PCX file header write error %d.\n", header_written);
        status = STATUS_WRITE_FAILED;
    }
    if (status == STATUS_WRITTEN) {
        const std::int32_t width = pcx_width(header.data());
        const std::int32_t rows = pcx_height(header.data());
        const std::int32_t stored = pcx_stored_row_length(header.data(), canvas.width - CANVAS_ORIGIN);
        const int data_written = pcx_encode_rows(descriptor, width, rows, stored);
        if (data_written < 0) {
            std::printf("PCX file data write error %d.\n", data_written);
            status = STATUS_WRITE_FAILED;
        }
    }
    if (status == STATUS_WRITTEN) {
        const int trailer_written = write_all(descriptor, trailer.data(), PCX_PALETTE_SIZE);
        if (trailer_written != static_cast<int>(PCX_PALETTE_SIZE)) {
            std::printf("PCX file palette write error %d.\n", trailer_written);
            status = STATUS_WRITE_FAILED;
        }
    }
    close(descriptor);
    return status;
}

int examine_template_file(const char* name)
{
    struct stat status {};
    if (stat(name, &status) != 0 || (status.st_mode & S_IWUSR) == 0 || !S_ISREG(status.st_mode)) {
        return STATUS_OUTPUT_FAILED;
    }
    if (status.st_size == 0) {
        std::printf("Deleting empty file again.\n");
        if (unlink(name) != 0) {
            std::printf("... even that failed!?");
        }
        return STATUS_OUTPUT_FAILED;
    }
    std::printf("Template written to %s file, size %d bytes.\n", name, static_cast<int>(status.st_size));
    return STATUS_WRITTEN;
}

int write_template(const char* name, const pcx_header& header, const pcx_palette_trailer& trailer)
{
    file_identity created{};
    if (!create_template_file(name, created)) {
        return STATUS_OUTPUT_FAILED;
    }
    const int descriptor = reopen_template_file(name, created);
    if (descriptor < 0) {
        return STATUS_OUTPUT_FAILED;
    }
    const int status = write_template_contents(descriptor, header, trailer);
    if (status != STATUS_WRITTEN) {
        return status;
    }
    return examine_template_file(name);
}
