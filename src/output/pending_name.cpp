#include "output/pending_name.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// The pending name and the identity of its file: all that the handler of
// the fatal signals can reach, and the one template at a time may have.
struct name_to_remove {
    char name[PATH_MAX];
    file_identity identity;
};

name_to_remove pending;

// One template at a time has a name pending.  A POSIX mutex, as std::mutex
// would need the C++ runtime loaded for its errors.
pthread_mutex_t pending_names = PTHREAD_MUTEX_INITIALIZER;

constexpr int FATAL_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

// Removes the pending name while it still leads to the tool's own file: one
// that someone else has put under it is never removed.
void remove_pending()
{
    if (pending.name[0] != '\0' && leads_to(pending.name, pending.identity)) {
        unlink(pending.name);
    }
}

void remove_pending_and_die(int signal)
{
    remove_pending();
    // The signal is blocked while its handler runs: raised again with its
    // default action, it ends the tool as soon as the handler returns.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

pending_name::pending_name()
{
    static_assert(std::size(FATAL_SIGNALS) == FATAL_SIGNAL_COUNT);
    pthread_mutex_lock(&pending_names);
    sigemptyset(&fatal_);
    for (const int signal : FATAL_SIGNALS) {
        sigaddset(&fatal_, signal);
    }
    struct sigaction removing {};
    removing.sa_handler = remove_pending_and_die;
    removing.sa_mask = fatal_;
    for (std::size_t i = 0; i < FATAL_SIGNAL_COUNT; ++i) {
        sigaction(FATAL_SIGNALS[i], nullptr, &before_[i]);
        if (before_[i].sa_handler != SIG_IGN) {
            sigaction(FATAL_SIGNALS[i], &removing, nullptr);
        }
    }
}

pending_name::~pending_name()
{
    remove();
    for (std::size_t i = 0; i < FATAL_SIGNAL_COUNT; ++i) {
        sigaction(FATAL_SIGNALS[i], &before_[i], nullptr);
    }
    pthread_mutex_unlock(&pending_names);
}

int pending_name::create(const char* name, bool fresh)
{
    block(true);
    int descriptor = -1;
    const std::size_t length = std::strlen(name);
    if (length >= sizeof pending.name) {
        errno = ENAMETOOLONG;
    } else {
        std::memcpy(pending.name, name, length + 1);
        descriptor = fresh ? mkostemp(pending.name, O_CLOEXEC)
                           : open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, OWN_FILE_MODE);
    }
    struct stat status {};
    if (descriptor >= 0 && fstat(descriptor, &status) == 0) {
        pending.identity = file_identity::of(status);
    } else {
        pending.name[0] = '\0';
        if (descriptor >= 0) {
            close(descriptor);
            descriptor = -1;
        }
    }
    block(false);
    return descriptor;
}

const char* pending_name::name() const  // NOLINT(readability-convert-member-functions-to-static)
{
    return pending.name;
}

const file_identity& pending_name::identity() const  // NOLINT(readability-convert-member-functions-to-static)
{
    return pending.identity;
}

void pending_name::remove()
{
    block(true);
    remove_pending();
    pending.name[0] = '\0';
    block(false);
}

void pending_name::keep()
{
    block(true);
    pending.name[0] = '\0';
    block(false);
}

void pending_name::block(bool blocking)
{
    if (blocking) {
        pthread_sigmask(SIG_BLOCK, &fatal_, &mask_before_);
    } else {
        pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
    }
}
