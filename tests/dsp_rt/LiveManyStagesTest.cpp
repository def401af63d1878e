// Eight live stages in one process, played in real time at 256-sample blocks
// while one stage's far jobs keep their worker 1.5 fragments longer now and
// then (a machine holding a worker up). What a producer would hear: no block
// of digital silence where the offline render has sound, on any track; the
// tracks nobody slowed exact; and the audio thread never allocating, locking
// or blocking, so its calls cannot grow long on our account.
#include "AudioThreadProbe.h"

#include "core/dsp/ConvolverSupport.h"
#include "core/dsp/FarWorkerPool.h"
#include "core/dsp/LiveSwitcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kStages = 8;
constexpr int kLength = 24000; // a half-second swell
constexpr int kSeconds = 3;
constexpr int kTotal = kSeconds * (int) kRate / kBlock * kBlock;
constexpr int kCheck = 64; // silence is looked for in runs of this many samples

using Planar = std::vector<std::vector<float>>;

// Noise rising towards the kernel's end, as a reversed tail does.
Planar swellKernel (uint32_t seed)
{
    Planar k (2, std::vector<float> ((size_t) kLength));
    for (auto& ch : k)
        for (int i = 0; i < kLength; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            ch[(size_t) i] = ((float) (int32_t) seed / 2147483648.0f) * 0.02f * std::exp (4.0f * ((float) i / kLength - 1.0f));
        }
    return k;
}

// A hit every 0.31 s, each track at its own phase: between hits only the far
// part sounds.
Planar hits (int track)
{
    Planar x (2, std::vector<float> ((size_t) kTotal, 0.0f));
    const int period = (int) (0.31 * kRate);
    for (int i = (track * 1733) % period; i < kTotal; i += period)
        x[0][(size_t) i] = x[1][(size_t) i] = 0.5f;
    return x;
}

struct Track
{
    Planar kernel, input, reference, live;
    std::unique_ptr<LiveSwitcher> stage;
};

bool prepareStage (LiveSwitcher& sw, const Planar& kernel)
{
    const float* k[2] = { kernel[0].data(), kernel[1].data() };
    sw.prepare (kRate, kBlock, 2);
    return sw.install (k, 2, kLength, kLength + 2047) == LiveSwitcher::InstallResult::newLength;
}

void play (LiveSwitcher& sw, const Planar& input, Planar& out, int from, int n)
{
    for (int c = 0; c < 2; ++c)
        std::copy_n (input[(size_t) c].begin() + from, n, out[(size_t) c].begin() + from);
    float* io[2] = { out[0].data() + from, out[1].data() + from };
    sw.process (io, 2, n, 1.0f, 0.0f, nullptr);
}
} // namespace

TEST (LiveManyStages, SlowedWorkerLeavesNoSilentBlockAndTheAudioThreadNeverBlocks)
{
    std::vector<Track> tracks (kStages);
    for (int t = 0; t < kStages; ++t)
    {
        auto& tr = tracks[(size_t) t];
        tr.kernel = swellKernel (100u + (uint32_t) t);
        tr.input = hits (t);
        tr.reference = tr.live = tr.input;
    }

    // The offline render, exact by construction (every result waited for).
    for (auto& tr : tracks)
    {
        LiveSwitcher sw;
        ASSERT_TRUE (prepareStage (sw, tr.kernel));
        sw.setNonRealtime (true);
        for (int pos = 0; pos < kTotal; pos += kBlock)
            play (sw, tr.input, tr.reference, pos, kBlock);
    }

    for (auto& tr : tracks)
    {
        tr.stage = std::make_unique<LiveSwitcher>();
        ASSERT_TRUE (prepareStage (*tr.stage, tr.kernel));
    }
    // More stages than cores, fewer workers than stages.
    EXPECT_LE (FarWorkerPool::instance().workerCount(), std::min (kStages, FarWorkerPool::coreCount()));
    constexpr int kSlowed = 3;
    const int fragment = tracks[kSlowed].stage->farConvolver().fragmentSize();
    // Held up for half a fragment more than the slack its results have.
    const auto slowNs = (int64_t) ((FarConvolver::kSlackFragments + 0.5) * 1.0e9 * fragment / kRate);
    tracks[kSlowed].stage->farConvolver().slowWorkerForTesting (7, slowNs);

    // Real time: one callback per block period, every stage in turn, on a
    // thread with a host's real-time priority where the system allows it.
    // After a stall of the machine the callbacks resume on time rather than
    // catching up (as a device does after a drop-out): a burst of callbacks
    // after a long gap is what a host running ahead of real time sends, and
    // that one may be waited for.
    sched_param audioPriority {};
    audioPriority.sched_priority = 70;
    const bool raised = pthread_setschedparam (pthread_self(), SCHED_FIFO, &audioPriority) == 0;
    probe::reset();
    timespec next {};
    clock_gettime (CLOCK_MONOTONIC, &next);
    const auto period = (int64_t) (1.0e9 * kBlock / kRate);
    for (int pos = 0; pos < kTotal; pos += kBlock)
    {
        probe::flagThisThread (true);
        for (auto& tr : tracks)
        {
            tr.stage->hostPace().beginBlock (convolver::monotonicNs(), kBlock);
            play (*tr.stage, tr.input, tr.live, pos, kBlock);
        }
        probe::flagThisThread (false);
        int64_t due = (int64_t) next.tv_sec * 1000000000 + next.tv_nsec + period;
        due = std::max (due, convolver::monotonicNs() - 2 * period);
        next = { (time_t) (due / 1000000000), (long) (due % 1000000000) };
        clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    if (raised)
    {
        sched_param normal {};
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &normal);
    }
    const long allocations = probe::allocations(), frees = probe::frees(), locks = probe::locks(), blocking = probe::blockingCalls();

    // The slowing must have made the stage late, or this proves nothing.
    EXPECT_GT (tracks[kSlowed].stage->lateCycles(), 0u);

    const int settle = kLength + 4 * fragment;
    for (int t = 0; t < kStages; ++t)
    {
        const auto& tr = tracks[(size_t) t];
        int silentWhereSound = 0, differing = 0;
        for (int from = settle; from + kCheck <= kTotal; from += kCheck)
            for (int c = 0; c < 2; ++c)
            {
                const float* ref = tr.reference[(size_t) c].data() + from;
                const float* out = tr.live[(size_t) c].data() + from;
                const bool sound = std::any_of (ref, ref + kCheck, [] (float v)
                    { return std::abs (v) > 1.0e-5f; });
                const bool silent = std::all_of (out, out + kCheck, [] (float v)
                    { return v == 0.0f; });
                silentWhereSound += sound && silent ? 1 : 0;
                for (int i = 0; i < kCheck; ++i)
                    if (std::abs (out[i] - ref[i]) > 1.0e-5f)
                    {
                        ++differing;
                        break;
                    }
            }
        EXPECT_EQ (silentWhereSound, 0) << "track " << t;
        // A stage whose results all came in time is the offline render.
        if (tr.stage->lateCycles() == 0)
        {
            EXPECT_EQ (differing, 0) << "track " << t;
        }
        EXPECT_EQ (tr.stage->farConvolver().waits(), 0u) << "track " << t;
        RecordProperty ("late" + std::to_string (t), (int) tr.stage->lateCycles());
    }

    if (probe::counting())
    {
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        EXPECT_EQ (locks, 0);
        EXPECT_EQ (blocking, 0);
    }
    RecordProperty ("semaphorePosts", (int) probe::posts());
}
