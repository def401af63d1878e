/*
 * Independent helpers for the convolution threads: locking around FFTW's planner, choosing and
 * reading real-time scheduling, and a monotonic clock.
 */
#include "core/dsp/ConvolverSupport.h"

#include <ctime>
#include <dlfcn.h>
#include <pthread.h>

namespace convolver
{
namespace
{
constexpr int kTailThreadPriority = 40;
}

std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

void makePlannerThreadSafe()
{
    static std::once_flag once;
    // The library is looked up at run time, so its absence merely skips this step. The handle
    // stays open because the planner goes on using the lock code inside it.
    std::call_once (once, []
        {
        if (void* lib = dlopen ("libfftw3f_threads.so.3", RTLD_NOW | RTLD_GLOBAL))
            if (auto* fn = reinterpret_cast<void (*)()> (dlsym (lib, "fftwf_make_planner_thread_safe")))
                fn(); });
}

ThreadPolicy tailThreadPolicy()
{
    // Try the policy on a throw-away thread: a convolver that waits for a
    // thread that could not be created would wait forever.
    pthread_attr_t attr;
    if (pthread_attr_init (&attr) != 0)
        return {};

    sched_param param {};
    param.sched_priority = kTailThreadPriority;
    pthread_attr_setschedpolicy (&attr, SCHED_FIFO);
    pthread_attr_setschedparam (&attr, &param);
    // Without this the probe would inherit its creator's scheduling and ignore the attributes
    // above, proving nothing about FIFO.
    pthread_attr_setinheritsched (&attr, PTHREAD_EXPLICIT_SCHED);

    pthread_t probe {};
    const int rc = pthread_create (
        &probe, &attr, [] (void*) -> void*
        { return nullptr; },
        nullptr);
    pthread_attr_destroy (&attr);
    if (rc != 0)
        return {};

    pthread_join (probe, nullptr);
    return { SCHED_FIFO, kTailThreadPriority };
}

int callerRealtimePriority() noexcept
{
    // A failed query returns -1, which also ends as priority 0.
    const int policy = sched_getscheduler (0);
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return 0;
    sched_param p {};
    return sched_getparam (0, &p) == 0 ? p.sched_priority : 0;
}

int64_t monotonicNs() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    // Widened before multiplying, so that a 32-bit time_t cannot overflow.
    return (int64_t) ts.tv_sec * 1000000000 + ts.tv_nsec;
}
} // namespace convolver
