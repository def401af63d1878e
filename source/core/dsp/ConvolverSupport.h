#pragma once

#include <cstdint>
#include <mutex>
#include <sched.h>

// Helpers shared by the live convolution's threads. Called from any thread.
namespace convolver
{
// Serialises FFTW planning and plan destruction among our own threads; FFTW's
// planner is not thread-safe, and the framework's FFT may plan too, so its own
// lock is switched on as well when the library offers it.
std::mutex& plannerMutex();
void makePlannerThreadSafe();

struct ThreadPolicy
{
    int policy = SCHED_OTHER;
    int priority = 0;
};

// Real-time FIFO at priority 40 (below a typical host audio thread) when this
// process may use it, else normal scheduling.
ThreadPolicy tailThreadPolicy();

// The calling thread's real-time priority, 0 when it has none (two system
// calls that never block).
int callerRealtimePriority() noexcept;

// CLOCK_MONOTONIC in nanoseconds (a vDSO read, no system call).
int64_t monotonicNs() noexcept;
} // namespace convolver
