/*
 * Changes the calling process's resource limits, each time reading the pair, altering only the
 * soft value and writing it back. bound_this_process sets what the two signals do before it lowers
 * the limits, and leave_address_space ends in the same lowering step.
 */
#include "support/bounds.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

void lower_soft_limit(int resource, rlim_t most)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > most)) {
        limit.rlim_cur = most;
        setrlimit(resource, &limit);
    }
}

bool leave_address_space(rlim_t spare)
{
    long mapped_pages = 0;
    std::FILE* const statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return false;
    }
    const bool read = std::fscanf(statm, "%ld", &mapped_pages) == 1;
    std::fclose(statm);
    if (!read) {
        return false;
    }
    const auto mapped = static_cast<rlim_t>(mapped_pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    lower_soft_limit(RLIMIT_AS, mapped + spare);
    return true;
}

void set_cpu_limit(rlim_t seconds)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_CPU, &limit) == 0) {
        // May raise the limit too, but not past the hard one: with a hard limit of 40, asking for
        // 60 gives 40.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || seconds < limit.rlim_max ? seconds : limit.rlim_max;
        setrlimit(RLIMIT_CPU, &limit);
    }
}

namespace {

// Keeps to write and _exit, which a signal handler may call; run_in_child looks for the 124 and
// the words.
void ran_away(int)
{
    const char message[] = "\nran away: used up its processor time limit (tests/support/bounds.h)\n";
    const ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(124);
}

}  // namespace

void bound_this_process(rlim_t file_size, rlim_t cpu_seconds)
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGXCPU, ran_away);
    lower_soft_limit(RLIMIT_FSIZE, file_size);
    lower_soft_limit(RLIMIT_CPU, cpu_seconds);
}
