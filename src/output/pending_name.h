// A name the tool made for a file of its own, pending while the template is
// not yet published: removed if the run ends first, on the fatal signals
// too (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE), and only while it still
// leads to the tool's own file.  The signal handler, the only
// async-signal-safe code of the tool, lives here alone: it reaches nothing
// but the one record of the pending name, which is the process's only
// global.  A signal that whoever started the tool ignores stays ignored.
#pragma once

#include <csignal>
#include <cstddef>

#include "output/file_identity.h"

// The mode of every file the output makes: read and write for its owner
// alone, mkostemp's own.
constexpr mode_t OWN_FILE_MODE = 0600;

class pending_name {
public:
    // Waits until no other thread has a name pending (the record and the
    // signals' dispositions are the whole process's), then installs the
    // handler for every fatal signal that is not ignored.
    pending_name();
    // Removes what is still pending, restores the dispositions and lets the
    // next thread have its turn.
    ~pending_name();
    pending_name(const pending_name&) = delete;
    pending_name& operator=(const pending_name&) = delete;

    // Creates a file exclusively and with mode 0600 under `name`, or under a
    // fresh name from the template `name` (its last six characters XXXXXX)
    // where `fresh`, and makes that name pending.  A fatal signal cannot come
    // between the making of the name and its recording.  Gives the writing
    // descriptor, or -1 with nothing pending.
    int create(const char* name, bool fresh);

    // The pending name (empty when none is) and the identity of its file,
    // reached through the object that holds the turn, not without it.
    const char* name() const;               // NOLINT(readability-convert-member-functions-to-static)
    const file_identity& identity() const;  // NOLINT(readability-convert-member-functions-to-static)

    // The pending name is removed (while it leads to the tool's file), or
    // kept as it is, published; either way nothing is pending afterwards.
    void remove();
    void keep();

private:
    // Blocks the fatal signals on this thread, or gives it back the mask it
    // had before, in which a caller may keep them blocked for good.
    void block(bool blocking);

    static constexpr std::size_t FATAL_SIGNAL_COUNT = 5;
    struct sigaction before_[FATAL_SIGNAL_COUNT];
    sigset_t fatal_;
    sigset_t mask_before_;
};
