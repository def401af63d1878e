#pragma once

#include <atomic>
#include <mutex>

// The render lock: a mutex that knows whether a thread is blocked on it, so a
// render ahead holding it can give way to a producer's action within a piece.
// Threads: any but the audio thread, which never takes it.
class RenderLock
{
public:
    void lock()
    {
        if (mutex.try_lock())
            return;
        waiting.fetch_add (1);
        mutex.lock();
        waiting.fetch_sub (1);
    }
    bool try_lock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

    // True while some thread waits in lock().
    bool someoneWaiting() const noexcept { return waiting.load (std::memory_order_relaxed) > 0; }

private:
    std::mutex mutex;
    std::atomic<int> waiting { 0 };
};
