#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// The render thread "RevenantRender": sleeps until woken (or for the idle
// period its owner asks for), then runs the owner's jobs. wake() may be called
// from any thread, the audio thread included: it is a semaphore post, which
// neither locks nor allocates. start() and stop() from the owner's constructor
// and destructor only. stop() asks the jobs to end (they poll shouldExit()),
// wakes the thread and waits up to 10 s, so no job outlives the objects it uses.
class RenderWorker
{
public:
    struct Jobs
    {
        // Milliseconds to sleep when not woken; -1 sleeps until woken.
        std::function<int()> idleWaitMs;
        // Runs on each wake; polls shouldExit() between steps.
        std::function<void()> run;
        // Runs once when the thread ends.
        std::function<void()> onExit;
    };

    explicit RenderWorker (Jobs jobs);
    ~RenderWorker();

    void start();
    void stop();
    void wake() noexcept;
    bool isRunning() const;

    // Render thread: sleeps for up to ms milliseconds, returning early once
    // `until` is true (checked on every wake) or the thread must exit.
    void pause (int ms, const std::atomic<bool>& until);

    // True on the render thread once stop() was asked (or on any thread when
    // the current juce::Thread was asked to exit).
    static bool shouldExit() { return juce::Thread::currentThreadShouldExit(); }

private:
    class Thread;
    struct Wake;
    Jobs jobs;
    std::unique_ptr<Wake> signal;
    std::unique_ptr<Thread> thread;
};
