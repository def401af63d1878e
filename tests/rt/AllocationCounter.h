#pragma once

#include <atomic>
#include <cstddef>

// Counts heap allocations made by the thread that armed the counter. The test
// binary replaces the global operator new/delete with counting versions.
namespace rvtest
{
struct AllocationScope
{
    AllocationScope();
    ~AllocationScope();
    long long allocations() const;
    long long frees() const;
};
} // namespace rvtest

namespace rvtest
{
// Mutex locks taken by the armed thread (pthread_mutex_lock is interposed).
long long locksTaken();
} // namespace rvtest
