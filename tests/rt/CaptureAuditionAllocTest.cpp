#include "AllocationCounter.h"
#include "core/AuditionPlayer.h"
#include "core/HostCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/resource.h>
#include <vector>

namespace
{
long pageFaultsOfThisThread()
{
    rusage u {};
    getrusage (RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}
} // namespace

// Every capture path (arming, waiting, starting inside a block, recording,
// wrap, limit, stop) and every audition path (fade in, stop, clip end) runs
// without touching the heap, and the capture buffer the audio thread writes
// is in memory before it is armed (a page fault there is the kernel
// allocating under the audio thread).
TEST (CaptureAuditionRealtime, BlocksNeitherAllocateNorLock)
{
    constexpr int n = 512;
    HostCapture capture;
    capture.prepare (8000.0);
    AuditionPlayer player;
    player.prepare (8000.0);
    player.getClipBuffer().clear();

    std::vector<float> l (n, 0.25f), r (n, -0.25f);
    const float* in[] = { l.data(), r.data() };
    float* out[] = { l.data(), r.data() };
    TransportSnapshot t;
    t.playing = true;
    t.loopValid = true;
    t.loopStart = 2.0;
    t.loopEnd = 6.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    long long allocations = 0, frees = 0, locks = 0;
    long faults = 0;
    auto runBlocks = [&] (int count, bool auditionToo)
    {
        for (int b = 0; b < count; ++b)
        {
            {
                rvtest::AllocationScope scope;
                const long faults0 = pageFaultsOfThisThread();
                capture.processBlock (in, 2, n, t, b % 2 ? nan : 0.0);
                faults += pageFaultsOfThisThread() - faults0;
                if (auditionToo)
                    player.process (out, 2, n);
                allocations += scope.allocations();
                frees += scope.frees();
                locks += rvtest::locksTaken();
            }
            t.ppq += n * t.ppqPerSample (8000.0);
            if (t.ppq >= t.loopEnd)
                t.ppq = t.loopStart;
        }
    };

    // The first pass brings the code in; the second starts from a buffer
    // given back after a take, as after every commit.
    for (int pass = 0; pass < 2; ++pass)
    {
        capture.releaseTake();
        faults = 0;
        for (const int mode : { 0, 1, 2, 3, 4, 5 })
        {
            capture.captureMode = mode;
            capture.requestArmOrStop();
            runBlocks (40, false);
            capture.stopRequest = true;
            runBlocks (2, false);
            capture.captureFinished = false;
        }
    }
    ASSERT_EQ (capture.captureState.load(), HostCapture::stateIdle);
    capture.captureMode = 0;
    capture.requestArmOrStop();
    runBlocks (1000, false); // past the 60 s limit at 8 kHz
    EXPECT_TRUE (capture.getFinishedCapture().limitReached);

    ASSERT_TRUE (player.start (AuditionPlayer::kindSource, 3000));
    runBlocks (3, true);
    player.stop();
    runBlocks (3, true);
    ASSERT_TRUE (player.start (AuditionPlayer::kindSource, 700));
    runBlocks (3, true);
    EXPECT_FALSE (player.isPlaying());

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (faults, 0);
}
