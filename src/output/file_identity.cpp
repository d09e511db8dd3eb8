/*
 * Compares a name's own lstat result, links not followed, with a kept identity, and formats
 * descriptors' /proc paths.
 */
#include "output/file_identity.h"

#include <cstdio>

bool leads_to(const char* name, const file_identity& identity)
{
    struct stat status {};
    return lstat(name, &status) == 0 && S_ISREG(status.st_mode) && identity.is(status);
}

descriptor_entry::descriptor_entry(int descriptor) : text_{}
{
    std::snprintf(text_, sizeof text_, "/proc/self/fd/%d", descriptor);
}
