// Stages built for the widest vectors the machine can run.  The growth and
// the labelling's strip scan are plain loops that the compiler turns into
// vector code.  On x86-64 each is built twice, for the 16-byte vectors that
// every such machine has and for the 32-byte vectors of AVX2, which do twice
// the bytes per step.  At each call the copy the machine can run is chosen
// from the C library's record of the processor's usable features, made once
// as the program started.  What they compute is the same either way.  The
// compiler's own clones would choose through a record of its runtime's, which
// asks the processor again at every start: a dozen `cpuid` instructions,
// which a virtual machine traps, 3 to 5 % of a small drawing's whole run.
//
// Each copy is compiled as if it could be called from anywhere, so that the
// two are built alike whatever their callers hand them.  Built by Clang (the
// fuzzers) or for another machine, there is one copy, inlined.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define WIDE_VECTORS_WHERE_USABLE 1
#endif

#ifdef WIDE_VECTORS_WHERE_USABLE
template <auto STAGE, typename... Arguments> [[gnu::noipa]] auto built_narrow(Arguments... arguments)
{
    return STAGE(arguments...);
}

template <auto STAGE, typename... Arguments> [[gnu::noipa, gnu::target("avx2")]] auto built_wide(Arguments... arguments)
{
    return STAGE(arguments...);
}
#endif

// STAGE (always inlined) built for the widest vectors the machine can run.
template <auto STAGE, typename... Arguments> auto on_widest_vectors(Arguments... arguments)
{
#ifdef WIDE_VECTORS_WHERE_USABLE
    return CPU_FEATURE_ACTIVE(AVX2) ? built_wide<STAGE>(arguments...) : built_narrow<STAGE>(arguments...);
#else
    return STAGE(arguments...);
#endif
}
