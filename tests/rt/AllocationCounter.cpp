/*
 * Replaces the global operator new and delete and pthread_mutex_lock so that heap and mutex use
 * can be counted per thread. The operators end in one of three helpers, which count and pass the
 * work to the C heap. The counters and the armed flag are thread_local, so building an
 * AllocationScope zeroes and arms only its own thread, and its destructor must run on that same
 * thread to disarm it. The counts stay readable after the scope ends, until the next one resets
 * them.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local long long lockCount = 0;
thread_local bool armed = false;
thread_local long long allocCount = 0;
thread_local long long freeCount = 0;

void* countedAlloc (std::size_t n)
{
    // Counted before the attempt, so a request that then throws is included.
    if (armed)
        ++allocCount;
    // malloc (0) may return null, which operator new must not, so an empty request takes one byte.
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t n, std::size_t align)
{
    if (armed)
        ++allocCount;
    void* p = nullptr;
    // posix_memalign refuses alignments below pointer size: with 8-byte pointers, 4 is raised to
    // 8.
    if (posix_memalign (&p, align < sizeof (void*) ? sizeof (void*) : align, n == 0 ? 1 : n) != 0)
        throw std::bad_alloc();
    return p;
}

// free accepts blocks from both malloc and posix_memalign, so every delete can end here. Deleting
// null is not counted.
void countedFree (void* p) noexcept
{
    if (p != nullptr && armed)
        ++freeCount;
    std::free (p);
}
} // namespace

void* operator new (std::size_t n) { return countedAlloc (n); }
void* operator new[] (std::size_t n) { return countedAlloc (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (n);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (n);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t n, std::align_val_t a) { return countedAlignedAlloc (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return countedAlignedAlloc (n, (std::size_t) a); }
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }

namespace rvtest
{
AllocationScope::AllocationScope()
{
    lockCount = 0;
    allocCount = 0;
    freeCount = 0;
    armed = true;
}
AllocationScope::~AllocationScope() { armed = false; }
long long AllocationScope::allocations() const { return allocCount; }
long long AllocationScope::frees() const { return freeCount; }
} // namespace rvtest

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
using LockFn = int (*) (pthread_mutex_t*);
std::atomic<LockFn> realMutexLock { nullptr };
} // namespace

// std::mutex, juce::CriticalSection and condition variables all end here.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    // Threads racing through the first call look up the same function and store the same pointer.
    auto fn = realMutexLock.load (std::memory_order_acquire);
    if (fn == nullptr)
    {
        fn = reinterpret_cast<LockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        realMutexLock.store (fn, std::memory_order_release);
    }
    if (armed)
        ++lockCount;
    return fn (m);
}

namespace rvtest
{
long long locksTaken() { return lockCount; }
} // namespace rvtest
