#include "core/RenderWorker.h"

class RenderWorker::Thread : public juce::Thread
{
public:
    explicit Thread (const Jobs& j) : juce::Thread ("RevenantRender"), jobs (j) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            wait (jobs.idleWaitMs ? jobs.idleWaitMs() : -1);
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
};

RenderWorker::RenderWorker (Jobs j) : jobs (std::move (j)) {}

RenderWorker::~RenderWorker() { stop(); }

void RenderWorker::start()
{
    if (thread == nullptr)
    {
        thread = std::make_unique<Thread> (jobs);
        thread->startThread();
    }
}

void RenderWorker::stop()
{
    if (thread != nullptr)
    {
        thread->signalThreadShouldExit();
        thread->notify();
        thread->stopThread (10000);
        thread.reset();
    }
}

void RenderWorker::wake()
{
    if (thread != nullptr)
        thread->notify();
}

bool RenderWorker::isRunning() const { return thread != nullptr && thread->isThreadRunning(); }
