#pragma once

// What the live convolution benchmarks share: the test kernel, the clock, a
// host-like audio priority, the paced callback loop and the zita-convolver
// baseline set up the textbook way. Used by one benchmark thread at a time.

#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace livebench
{
constexpr double kRate = 48000.0;

using Planar = std::vector<std::vector<float>>;

// A reversed-tail-like stereo kernel: noise rising towards its end.
inline Planar makeKernel (int length, uint32_t seed, float level)
{
    Planar k (2, std::vector<float> ((size_t) length));
    uint32_t s = seed;
    for (auto& ch : k)
        for (int i = 0; i < length; ++i)
        {
            s = s * 1664525u + 1013904223u;
            const float x = (float) i / (float) (length - 1);
            ch[(size_t) i] = ((float) (int32_t) s / 2147483648.0f) * level * std::exp (4.0f * (x - 1.0f));
        }
    return k;
}

inline double now (clockid_t clock)
{
    timespec ts {};
    clock_gettime (clock, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

// A host's audio thread runs at SCHED_FIFO 70 where allowed, above the
// convolvers' workers; restored when it goes out of scope.
struct AudioPriority
{
    bool raised = false;
    int oldPolicy = SCHED_OTHER;
    sched_param oldParam {};

    explicit AudioPriority (bool wanted = true)
    {
        pthread_getschedparam (pthread_self(), &oldPolicy, &oldParam);
        if (! wanted)
            return;
        sched_param p {};
        p.sched_priority = 70;
        raised = pthread_setschedparam (pthread_self(), SCHED_FIFO, &p) == 0;
    }
    ~AudioPriority()
    {
        if (raised)
            pthread_setschedparam (pthread_self(), oldPolicy, &oldParam);
    }
    AudioPriority (const AudioPriority&) = delete;
    AudioPriority& operator= (const AudioPriority&) = delete;
};

// One paced run: each callback's cost and how late it started (both in
// blocks' budgets), and the process's CPU in cores.
struct PacedRun
{
    std::vector<double> cost, lateStart;
    double cpu = 0;
    double budget = 0; // seconds per block
};

// Calls process(b) once per block period, like a host's callback, for
// `blocks` blocks. before(b) and after(b) run just outside the timed call.
template <typename Before, typename Process, typename After>
PacedRun runPaced (int block, double rate, size_t blocks, Before&& before, Process&& process, After&& after)
{
    PacedRun run;
    run.budget = block / rate;
    run.cost.resize (blocks);
    run.lateStart.resize (blocks);
    timespec next {};
    clock_gettime (CLOCK_MONOTONIC, &next);
    const long periodNs = (long) std::llround (run.budget * 1.0e9);
    const double cpu0 = now (CLOCK_PROCESS_CPUTIME_ID), wall0 = now (CLOCK_MONOTONIC);
    double previousEnd = wall0;
    for (size_t b = 0; b < blocks; ++b)
    {
        before (b);
        const double t0 = now (CLOCK_MONOTONIC);
        // After an overrun the sleep returns at once: only a late wake-up counts.
        const double due = (double) next.tv_sec + 1.0e-9 * (double) next.tv_nsec;
        run.lateStart[b] = (t0 - std::max (due, previousEnd)) / run.budget;
        process (b);
        previousEnd = now (CLOCK_MONOTONIC);
        run.cost[b] = (previousEnd - t0) / run.budget;
        after (b);
        next.tv_nsec += periodNs;
        while (next.tv_nsec >= 1000000000L)
        {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    run.cpu = (now (CLOCK_PROCESS_CPUTIME_ID) - cpu0) / (now (CLOCK_MONOTONIC) - wall0);
    return run;
}

// The q-quantile of the costs (0..1).
inline double quantile (std::vector<double> costs, double q)
{
    if (costs.empty())
        return 0.0;
    std::sort (costs.begin(), costs.end());
    return costs[(size_t) (q * (double) (costs.size() - 1))];
}

// Plain zita-convolver the textbook way: 2 in / 2 out, quantum and smallest
// partition = the block, partitions up to the largest it has, its own
// threads at SCHED_FIFO 40 where allowed (it waits forever for a thread it
// could not start, so ask first). Null when it cannot be set up.
inline std::unique_ptr<Convproc> startZita (const Planar& k, int block)
{
    const int length = (int) k[0].size();
    auto conv = std::make_unique<Convproc>();
    conv->set_options (Convproc::OPT_LATE_CONTIN | Convproc::OPT_VECTOR_MODE);
    bool ok = conv->configure (2, 2, (uint32_t) length, (uint32_t) block, (uint32_t) block, Convproc::MAXPART, 0.0f) == 0;
    for (int c = 0; ok && c < 2; ++c)
        ok = conv->impdata_create ((uint32_t) c, (uint32_t) c, 1, const_cast<float*> (k[(size_t) c].data()), 0, length) == 0;
    rlimit rt {};
    const bool fifo = geteuid() == 0 || (getrlimit (RLIMIT_RTPRIO, &rt) == 0 && rt.rlim_cur >= 40);
    ok = ok && conv->start_process (fifo ? 40 : 0, fifo ? SCHED_FIFO : SCHED_OTHER) == 0;
    if (! ok)
        return {};
    return conv;
}

inline void stopZita (std::vector<std::unique_ptr<Convproc>>& convs)
{
    for (auto& conv : convs)
        conv->stop_process();
    for (auto& conv : convs)
    {
        while (! conv->check_stop())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        conv->cleanup();
    }
    convs.clear();
}
} // namespace livebench
