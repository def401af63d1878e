/*
 * Counts heap, mutex, semaphore and sleep calls by defining functions with the C library's names,
 * which take the calls first and then pass them on. The heap functions forward to glibc's __libc_
 * entry points, the others to addresses found through dlsym. Whether a call counts depends on
 * switches kept per thread, while the counters are shared by the whole process. A measurement
 * resets the counters, flags the thread, does the work, unflags it and then reads the totals.
 */
#include "AudioThreadProbe.h"

#include <atomic>
#include <cstddef>
#include <ctime>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define PROBE_INTERPOSES 0
#else
#define PROBE_INTERPOSES 1
#endif

namespace
{
// Plain bools are enough because a thread reads and writes its own copies only, and their constant
// initialisers mean the malloc wrapper can read them without any construction on first use.
thread_local bool flagged = false;
thread_local bool flaggedBlocking = false;
std::atomic<long> allocCount { 0 }, freeCount { 0 }, lockCount { 0 }, blockCount { 0 }, postCount { 0 };

[[maybe_unused]] inline void heapCall() noexcept
{
    if (flagged)
        allocCount.fetch_add (1, std::memory_order_relaxed);
}

[[maybe_unused]] inline void blockingCall (std::atomic<long>& counter) noexcept
{
    if (flagged && flaggedBlocking)
        counter.fetch_add (1, std::memory_order_relaxed);
}

// The library's own entry points, looked up once before main().
template <typename Fn>
Fn next (const char* name) noexcept
{
    // RTLD_NEXT searches the objects after this one. An ordinary lookup could find the wrapper of
    // the same name, which would then call itself without end.
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

using SemWait = int (*) (sem_t*);
using SemTimed = int (*) (sem_t*, const timespec*);
using SemClock = int (*) (sem_t*, clockid_t, const timespec*);
using Nano = int (*) (const timespec*, timespec*);
using ClockNano = int (*) (clockid_t, int, const timespec*, timespec*);
using SemPost = int (*) (sem_t*);

struct Real
{
    SemWait semWait = next<SemWait> ("sem_wait");
    SemTimed semTimedWait = next<SemTimed> ("sem_timedwait");
    SemClock semClockWait = next<SemClock> ("sem_clockwait");
    Nano nanoSleep = next<Nano> ("nanosleep");
    ClockNano clockNanoSleep = next<ClockNano> ("clock_nanosleep");
    SemPost semPost = next<SemPost> ("sem_post");
};

[[maybe_unused]] const Real& real() noexcept
{
    // Built on the first call, so a wrapper that runs before resolvedEarly is initialised still
    // gets its addresses.
    static const Real r;
    return r;
}

// The comma expression exists for its call to real(): dlsym does its work during static
// initialisation, not inside a flagged section.
[[maybe_unused]] const bool resolvedEarly = (real(), true);
} // namespace

#if PROBE_INTERPOSES
extern "C"
{
    // Declared by hand and linked directly. dlsym may itself allocate, so looking up malloc that
    // way could lead back into the wrapper.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t n)
    {
        heapCall();
        return __libc_malloc (n);
    }
    void* calloc (size_t a, size_t b)
    {
        heapCall();
        return __libc_calloc (a, b);
    }
    void* realloc (void* p, size_t n)
    {
        // Counts as one allocation and never as a free, even when the block moves.
        heapCall();
        return __libc_realloc (p, n);
    }
    void* memalign (size_t align, size_t n)
    {
        heapCall();
        return __libc_memalign (align, n);
    }
    void* aligned_alloc (size_t align, size_t n)
    {
        heapCall();
        return __libc_memalign (align, n);
    }
    int posix_memalign (void** out, size_t align, size_t n)
    {
        heapCall();
        *out = __libc_memalign (align, n);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
    void free (void* p)
    {
        // Freeing null releases nothing, so it is not counted.
        if (p != nullptr && flagged)
            freeCount.fetch_add (1, std::memory_order_relaxed);
        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        // Looked up here, not with the others: the loader may lock before
        // any constructor of ours has run.
        using Lock = int (*) (pthread_mutex_t*);
        // Threads that race here look up the same address, so a second store changes nothing.
        static std::atomic<Lock> realLock { nullptr };
        Lock lock = realLock.load (std::memory_order_acquire);
        if (lock == nullptr)
        {
            lock = next<Lock> ("pthread_mutex_lock");
            realLock.store (lock, std::memory_order_release);
        }
        // Each call counts, whether or not the mutex is contended.
        blockingCall (lockCount);
        return lock (m);
    }
    int sem_wait (sem_t* s)
    {
        blockingCall (blockCount);
        return real().semWait (s);
    }
    int sem_timedwait (sem_t* s, const timespec* t)
    {
        blockingCall (blockCount);
        return real().semTimedWait (s, t);
    }
    int sem_clockwait (sem_t* s, clockid_t c, const timespec* t)
    {
        blockingCall (blockCount);
        return real().semClockWait (s, c, t);
    }
    int nanosleep (const timespec* t, timespec* rest)
    {
        blockingCall (blockCount);
        return real().nanoSleep (t, rest);
    }
    int clock_nanosleep (clockid_t c, int flags, const timespec* t, timespec* rest)
    {
        blockingCall (blockCount);
        return real().clockNanoSleep (c, flags, t, rest);
    }
    int sem_post (sem_t* s)
    {
        // Needs only the first switch, so posts also count where blocking is allowed.
        if (flagged)
            postCount.fetch_add (1, std::memory_order_relaxed);
        return real().semPost (s);
    }
}
#endif

namespace probe
{
bool counting() noexcept { return PROBE_INTERPOSES != 0; }

void flagThisThread (bool on, bool blockingToo) noexcept
{
    flagged = on;
    flaggedBlocking = on && blockingToo;
}

long allocations() noexcept { return allocCount.load(); }
long frees() noexcept { return freeCount.load(); }
long locks() noexcept { return lockCount.load(); }
long blockingCalls() noexcept { return blockCount.load(); }
long posts() noexcept { return postCount.load(); }

void reset() noexcept
{
    // The counters are cleared one after another, so a thread still flagged could leave a mixed
    // result.
    for (auto* c : { &allocCount, &freeCount, &lockCount, &blockCount, &postCount })
        c->store (0);
}
} // namespace probe
