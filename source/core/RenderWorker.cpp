#include "core/RenderWorker.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <semaphore.h>

// A counting semaphore: a wake that comes while the jobs run is not lost, it
// runs them once more.
struct RenderWorker::Wake
{
    sem_t sem;
    Wake() { sem_init (&sem, 0, 0); }
    ~Wake() { sem_destroy (&sem); }

    // Waits for a post (ms < 0: without a time-out); true when one came.
    bool wait (int ms)
    {
        if (ms < 0)
        {
            while (sem_wait (&sem) != 0)
                if (errno != EINTR)
                    return false;
            return true;
        }
        timespec ts {};
        clock_gettime (CLOCK_MONOTONIC, &ts);
        const long long ns = (long long) ts.tv_nsec + (long long) ms * 1000000LL;
        ts.tv_sec += (time_t) (ns / 1000000000LL);
        ts.tv_nsec = (long) (ns % 1000000000LL);
        while (sem_clockwait (&sem, CLOCK_MONOTONIC, &ts) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }

    // Several wakes that piled up run the jobs once.
    void drain()
    {
        while (sem_trywait (&sem) == 0)
        {
        }
    }
};

class RenderWorker::Thread : public juce::Thread
{
public:
    Thread (const Jobs& j, Wake& w)
        : juce::Thread ("RevenantRender"), jobs (j), signal (w) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            if (signal.wait (jobs.idleWaitMs ? jobs.idleWaitMs() : -1))
                signal.drain();
            if (threadShouldExit())
                break;
            if (jobs.run)
                jobs.run();
        }
        if (jobs.onExit)
            jobs.onExit();
    }

private:
    const Jobs& jobs;
    Wake& signal;
};

RenderWorker::RenderWorker (Jobs j)
    : jobs (std::move (j)), signal (std::make_unique<Wake>()) {}

RenderWorker::~RenderWorker() { stop(); }

void RenderWorker::start()
{
    if (thread == nullptr)
    {
        thread = std::make_unique<Thread> (jobs, *signal);
        thread->startThread();
    }
}

void RenderWorker::stop()
{
    if (thread != nullptr)
    {
        thread->signalThreadShouldExit();
        sem_post (&signal->sem);
        thread->stopThread (10000);
        thread.reset();
    }
}

void RenderWorker::wake() noexcept { sem_post (&signal->sem); }

void RenderWorker::pause (int ms, const std::atomic<bool>& until)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (! until.load() && ! shouldExit())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        // A wake that came for another reason only makes us look again; the
        // jobs that follow see whatever it asked for.
        signal->wait ((int) left + 1);
    }
}

bool RenderWorker::isRunning() const { return thread != nullptr && thread->isThreadRunning(); }
