// Counts the working runs a fill enters, in a program whose fill (and only
// its fill) is built with every function entry reported to the compiler's
// hooks (-finstrument-functions): the hooks are defined here, so one file of
// such a program includes this.
#pragma once

#include "areas/fill.h"

// The working runs entered since the program started, or since a caller
// last set it to 0.
inline long working_run_entries = 0;

// cppcheck-suppress constParameter ; the compiler's hook, its signature fixed
extern "C" __attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* function, void*)
{
    for (const void* working_run : {reinterpret_cast<void*>(&fill_working_run<fill_direction::up>),
                                    reinterpret_cast<void*>(&fill_working_run<fill_direction::right>),
                                    reinterpret_cast<void*>(&fill_working_run<fill_direction::down>),
                                    reinterpret_cast<void*>(&fill_working_run<fill_direction::left>)}) {
        if (function == working_run) {
            ++working_run_entries;
        }
    }
}

extern "C" __attribute__((no_instrument_function)) void __cyg_profile_func_exit(void*, void*) {}
