// What a test may use at most, so that a slip that makes the tool or a codec
// run away fails its test within seconds instead of filling the disk or
// holding the machine.  Every test program runs under the test bounds (its
// main sets them), and every child that a test starts under the child bounds
// (support/process.h).  A test that needs more sets its own.
#pragma once

#include <sys/resource.h>

// The largest file a test or its children may write: a few times the
// largest template (about 1 MiB).
constexpr rlim_t FILE_SIZE_LIMIT = rlim_t{16} << 20;

// Processor time of a test program, and of one child: a run of the tool
// takes milliseconds, tens of them in the sanitizers' builds.  The longest
// test program takes a few seconds, the whole unit suite on an emulated
// processor about ten; under the sanitizers several times as long.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr rlim_t TEST_CPU_SECONDS = 60;
#else
constexpr rlim_t TEST_CPU_SECONDS = 30;
#endif
constexpr rlim_t CHILD_CPU_SECONDS = 2;

// The address space of one run of the tool, where no sanitizer needs its
// shadow memory: the canvas and an input of hundreds of megabytes.
constexpr rlim_t TOOL_ADDRESS_SPACE = rlim_t{1} << 30;

// Lowers the soft limits of the calling process to these, where they are
// higher (the hard limits stay, so that a test may raise its own); a write
// past the file-size limit then fails (SIGXFSZ ignored), and the processor
// limit ends the process with a message that says what ran away.
void bound_this_process(rlim_t file_size, rlim_t cpu_seconds);

// Lowers a soft limit to `most`, where it is higher.
void lower_soft_limit(int resource, rlim_t most);

// Lowers the address space's soft limit to what the process has mapped now and
// `spare` bytes more; false, with nothing changed, where the mapping cannot be
// read.
bool leave_address_space(rlim_t spare);

// Sets the soft limit on processor time to `seconds`, for a test whose
// threads share it (the limit counts the time of all of them).
void set_cpu_limit(rlim_t seconds);
