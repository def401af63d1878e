#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One helper thread that runs one job at a time beside the thread that
// renders, so independent engine passes of a swell render can run side by
// side. The thread starts on first use and ends with the owner.
// Threads: run() and wait() are called by the render's own thread only; `lock`
// guards the job slot shared with the helper thread.
class RenderHelper
{
public:
    RenderHelper() = default;
    ~RenderHelper();

    // Starts `job` on the helper thread; a job still running is waited for first.
    void run (std::function<void()> job);
    // Returns once the last job has finished.
    void wait();

private:
    void loop();

    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> pending;
    bool busy = false, quit = false;
    std::thread thread;

    RenderHelper (const RenderHelper&) = delete;
    RenderHelper& operator= (const RenderHelper&) = delete;
};
