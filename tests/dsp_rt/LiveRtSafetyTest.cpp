// The audio side of the live stage never allocates, frees, locks or blocks
// in real time, while kernels change beside it (AudioThreadProbe watches the
// C library). Sanitizers own the allocator: under them only the threading
// part runs.
#include "AudioThreadProbe.h"

#include "core/dsp/LiveSwitcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Makes two channels of repeatable noise from one running generator, so the channels differ from
// each other. The cast to int32_t and the division give values from -1 up to 1; the envelope then
// falls from 0.02 at the start to about 0.00037 (0.02 times e^-4) at the end.
std::vector<std::vector<float>> decayingKernel (int length, uint32_t seed)
{
    std::vector<std::vector<float>> k (2, std::vector<float> ((size_t) length));
    uint32_t s = seed;
    for (auto& ch : k)
        for (int i = 0; i < length; ++i)
        {
            s = s * 1664525u + 1013904223u;
            ch[(size_t) i] = ((float) (int32_t) s / 2147483648.0f) * 0.02f * std::exp (-4.0f * (float) i / (float) length);
        }
    return k;
}
} // namespace

TEST (LiveRealtimeSafety, AudioSideNeverAllocatesLocksOrBlocksWhileKernelsChange)
{
    if (probe::counting())
    {
        // The probe must see each kind of call on a flagged thread, or the test proves nothing.
        probe::flagThisThread (true);
        // The volatile pointer keeps the compiler from dropping the malloc and free pair as
        // unused.
        void* volatile p = std::malloc (64);
        std::free (p);
        std::mutex m;
        m.lock();
        m.unlock();
        std::this_thread::sleep_for (std::chrono::microseconds (1));
        probe::flagThisThread (false);
        ASSERT_EQ (probe::allocations(), 1);
        ASSERT_EQ (probe::frees(), 1);
        ASSERT_EQ (probe::locks(), 1);
        ASSERT_EQ (probe::blockingCalls(), 1);
        // Clears the four deliberate calls, which would otherwise fail the zero checks at the end.
        probe::reset();
    }

    constexpr int kBlock = 128;
    LiveSwitcher sw;
    sw.prepare (48000.0, kBlock, 2);

    std::atomic<bool> stop { false };
    std::atomic<int> handovers { 0 };
    std::atomic<long> blocks { 0 };

    std::thread audio ([&]
        {
        // Allocated before the thread flags itself, so these buffers do not count.
        std::vector<float> l (kBlock), r (kBlock);
        float* ch[2] = { l.data(), r.data() };
        double phase = 0.0;
        int lastActive = sw.activeIndex();
        while (! stop.load())
        {
            for (int i = 0; i < kBlock; ++i)
            {
                l[(size_t) i] = r[(size_t) i] = 0.2f * (float) std::sin (phase);
                phase += 0.05;
            }
            // Offline and real-time modes alternate every 2000 blocks.
            // Offline blocks may wait for the far worker; real-time ones never.
            const long b = blocks.load (std::memory_order_relaxed);
            // Blocks 0 to 1999 run in real time, 2000 to 3999 offline, and so on.
            const bool offline = (b / 2000) % 2 == 1;
            // Heap calls count in both modes, locks and waits only in real time. The mode switch
            // and the abandoned crossfade below fall inside the flagged section too.
            probe::flagThisThread (true, ! offline);
            sw.setNonRealtime (offline);
            sw.process (ch, 2, kBlock, 0.8f, 0.5f, nullptr);
            // Hits blocks 500, 1477 and 2454: the first two are real time, the third offline.
            if ((b % 977) == 500)
                sw.abandonCrossfade();
            probe::flagThisThread (false);

            // A handover is seen as a changed active index between two blocks.
            const int a = sw.activeIndex();
            if (a != lastActive)
                handovers.fetch_add (1);
            lastActive = a;
            blocks.fetch_add (1, std::memory_order_relaxed);
        } });

    auto waitForHandover = [&] (int target)
    {
        // Gives up after about 20 seconds without failing here; the handover count checked at the
        // end then falls short.
        for (int i = 0; i < 4000 && handovers.load() < target; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    };

    int results[4] = {};
    int expectedHandovers = 0;
    for (int round = 0; round < 2; ++round)
    {
        const int length = round == 0 ? 4800 : 9600;
        const auto first = decayingKernel (length, 1u + (uint32_t) round);
        const float* p[2] = { first[0].data(), first[1].data() };
        // The first install of a round brings a new length. The three that follow keep it, and
        // each should cause one handover, which gives the totals of 2, 6 and 6 below.
        results[(int) sw.install (p, 2, length, length + 2047)]++;
        for (int i = 0; i < 3; ++i)
        {
            const auto k = decayingKernel (length, 10u + (uint32_t) i);
            const float* q[2] = { k[0].data(), k[1].data() };
            results[(int) sw.install (q, 2, length, length + 2047)]++;
            // Waiting here gives each kernel its own handover before the next is installed.
            waitForHandover (++expectedHandovers);
        }
        sw.setDryDelay (length + 3000);
        // Runs on this unflagged thread while audio is still playing, so heap work done here is
        // not counted.
        sw.releaseRetired();
    }
    stop.store (true);
    // The join comes before the checks, so no block is still adding to the totals.
    audio.join();

    EXPECT_EQ (results[(int) LiveSwitcher::InstallResult::newLength], 2);
    EXPECT_EQ (results[(int) LiveSwitcher::InstallResult::sameLength], 6);
    EXPECT_EQ (handovers.load(), 6);
    EXPECT_EQ (probe::allocations(), 0);
    EXPECT_EQ (probe::frees(), 0);
    EXPECT_EQ (probe::locks(), 0);
    EXPECT_EQ (probe::blockingCalls(), 0);
    RecordProperty ("semaphorePosts", (int) probe::posts());
    RecordProperty ("blocks", (int) blocks.load());
    RecordProperty ("lateCycles", (int) sw.lateCycles());
}
