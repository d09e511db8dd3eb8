/*
 * Prints one plain message for each event in the writing of a template; the error numbers handed
 * in are left out of the text.
 */
#include "tool/printed_report.h"

#include <cstdio>

void printed_report::not_created(const char* name, int /*error*/)
{
    std::printf("Cannot create template output file %s\n", name);
    std::printf("If the file already existed, it will NOT be overwritten.\n");
}

void printed_report::written(const char* name, off_t size)
{
    std::printf("Template written to %s file, size %d bytes.\n", name, static_cast<int>(size));
}

void printed_report::write_failed(template_part part, int result, int /*error*/)
{
    // Indexed by the part's enumerator value, so the names must stand in template_part's order,
    // with one added for each new part.
    static constexpr const char* PART_NAMES[] = {"header", "data", "palette"};
    std::printf("PCX file %s write error %d.\n", PART_NAMES[static_cast<int>(part)], result);
}

void printed_report::close_failed(int result, int /*error*/)
{
    std::printf("PCX file close error %d.\n", result);
}

void printed_report::empty_removed()
{
    std::printf("Deleting empty file again.\n");
}

void printed_report::empty_left()
{
    std::printf("... even that failed!?");
}
