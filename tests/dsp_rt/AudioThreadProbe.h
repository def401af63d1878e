#pragma once

// Watches what a flagged thread does by interposing the C library: heap
// traffic (malloc and friends, so operator new/delete and any library
// allocation is seen), mutex locks, and calls that block (semaphore waits and
// sleeps). Sanitizers own the allocator: under them nothing is counted and
// counting() is false.
//
// Threads: a thread flags itself; the counters are atomics read by any thread.
namespace probe
{
bool counting() noexcept;

// Heap calls of this thread are counted while it is flagged; locks and
// blocking calls while it is flagged and `blockingToo` (an offline bounce may
// wait, real time may not).
void flagThisThread (bool on, bool blockingToo = true) noexcept;

long allocations() noexcept;
long frees() noexcept;
long locks() noexcept;
long blockingCalls() noexcept;
// Semaphore posts (a wake-up: a system call, but not a wait).
long posts() noexcept;
void reset() noexcept;
} // namespace probe
