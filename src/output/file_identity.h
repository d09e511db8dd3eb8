// Which file a name or a descriptor leads to.  A name may be made to lead
// to another file at any moment (a time-of-check to time-of-use race): the
// loader reads the very file it examined, and the template output publishes
// the very file it wrote, by keeping the file open and reaching it through
// its descriptor, and by checking a name against the kept file's identity
// where only a name will do.
#pragma once

#include <sys/stat.h>

// What tells one file from every other while a descriptor keeps it: its
// device and inode number.  (Once no descriptor keeps it, its inode number
// may pass to another file.)
struct file_identity {
    dev_t device;
    ino_t inode;

    static file_identity of(const struct stat& status) { return {status.st_dev, status.st_ino}; }
    bool is(const struct stat& status) const { return status.st_dev == device && status.st_ino == inode; }
};

// Whether `name` is, right now, the file of `identity`: a regular file, not
// a link to one.
bool leads_to(const char* name, const file_identity& identity);

// The entry of a descriptor in /proc: a path through which the file it keeps
// can be opened or linked, even when the file has no name.
class descriptor_entry {
public:
    explicit descriptor_entry(int descriptor);
    const char* path() const { return text_; }

private:
    char text_[32];  // "/proc/self/fd/" and the widest int
};
