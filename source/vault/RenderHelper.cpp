/*
 * Passes jobs to one thread through a single slot: run() fills `pending` and sets `busy`, loop()
 * takes the job out and clears `busy` once it has returned, and wait() sleeps until then.
 */
#include "vault/RenderHelper.h"

RenderHelper::~RenderHelper()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void RenderHelper::run (std::function<void()> job)
{
    wait();
    std::lock_guard<std::mutex> guard (lock);
    if (! thread.joinable())
        thread = std::thread ([this]
            { loop(); });
    pending = std::move (job);
    busy = true;
    changed.notify_all();
}

void RenderHelper::wait()
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this]
        { return ! busy; });
}

void RenderHelper::loop()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        changed.wait (guard, [this]
            { return quit || pending != nullptr; });
        if (pending == nullptr)
            return; // quit with nothing left to run
        auto job = std::move (pending);
        pending = nullptr;
        // The job runs unlocked, so the destructor can set `quit` meanwhile; `busy` stays true,
        // which keeps wait() blocked until the job is done.
        guard.unlock();
        job();
        guard.lock();
        busy = false;
        changed.notify_all();
    }
}
