/*
 * Keeps the object itself as a POSIX key's per-thread value, so run can find its call.
 */
#include "image/thread_exit.h"

thread_exit_call::thread_exit_call(call at_exit) : at_exit_(at_exit)
{
    made_ = pthread_key_create(&key_, run) == 0;
}

bool thread_exit_call::arm()
{
    // Non-null, as the key's destructor is skipped for null values.
    return made_ && pthread_setspecific(key_, this) == 0;
}

void thread_exit_call::run(void* armed)
{
    static_cast<thread_exit_call*>(armed)->at_exit_();
}
