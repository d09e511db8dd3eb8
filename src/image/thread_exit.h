// A call made as the calling thread ends, to give back what the thread was
// lent (its canvas, its fill stack, its table of pieces).
//
// Why not a thread_local object with a destructor: the C++ runtime registers
// such a destructor at the object's first use by taking memory for it, and
// where that memory cannot be had the C library ends the whole process
// ("failed to register TLS destructor"), which no caller can catch: a pool
// thread under an address-space limit would take every other thread down.
// A POSIX key's destructor is armed in the thread's own record instead, so
// arming it takes no memory.
#pragma once

#include <pthread.h>

class thread_exit_call {
public:
    using call = void (*)();

    // Meant as an object at namespace scope, made as the program or the
    // library is loaded: a function's static would need the C++ runtime's
    // guard at every first use.  It is never destroyed (its destructor does
    // nothing), as threads may end after the program's statics are.
    explicit thread_exit_call(call at_exit);
    ~thread_exit_call() = default;
    thread_exit_call(const thread_exit_call&) = delete;
    thread_exit_call& operator=(const thread_exit_call&) = delete;

    // Has the call made as the calling thread ends; false when it cannot be,
    // and the caller is then to give back at once what it took.
    [[nodiscard]] bool arm();

private:
    static void run(void* armed);

    call at_exit_;
    pthread_key_t key_{};
    bool made_ = false;
};
