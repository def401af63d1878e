#include "core/dsp/LiveSwitcher.h"
#include "LiveTestSupport.h"
#include "core/dsp/ConvolverSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace livetest;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kLength = 12000; // reaches the far convolver's long partitions
constexpr int kDryDelay = kLength + 2047 + 100;
constexpr float kWet = 0.8f, kDry = 0.5f;

// A switcher and a single-kernel reference instance fed the same sine in the
// same blocks (including blocks larger than the switcher's scratch).
class LiveSwitcherHandover : public ::testing::Test
{
protected:
    void SetUp() override
    {
        k1 = randomKernel (2, kLength, 101u, 0.4f);
        k2 = randomKernel (2, kLength, 202u, 0.4f);
        k3 = randomKernel (2, kLength, 303u, 0.4f);
        signal = sine (2, 48000 * 12, 440.0, kRate, 0.3f);

        sw.prepare (kRate, 512, 2);
        sw.setNonRealtime (true);
        ASSERT_EQ (install (k1, kLength), LiveSwitcher::InstallResult::newLength);
    }

    LiveSwitcher::InstallResult install (const Planar& k, int length, int dryDelay = kDryDelay)
    {
        return sw.install (ptrs (k).data(), 2, length, dryDelay);
    }

    // Processes the next n samples of the signal; returns the output.
    Planar run (int n)
    {
        Planar out (2);
        for (int c = 0; c < 2; ++c)
            out[(size_t) c].assign (signal[(size_t) c].begin() + pos, signal[(size_t) c].begin() + pos + n);
        for (int done = 0; done < n;)
        {
            const int b = std::min (kBlocks[blockIndex++ % 3], n - done);
            float* ch[2] = { out[0].data() + done, out[1].data() + done };
            sw.process (ch, 2, b, kWet, kDry, nullptr);
            done += b;
        }
        pos += n;
        return out;
    }

    // What a single instance holding `kernel` from the start outputs for the
    // signal up to the current position.
    Planar reference (const Planar& kernel, int length, int dryDelay = kDryDelay)
    {
        LivePreverb ref;
        ref.prepare (kRate, 4096, 2);
        ref.setNonRealtime (true);
        EXPECT_TRUE (ref.loadKernel (ptrs (kernel).data(), 2, length, dryDelay));
        Planar out (2);
        for (int c = 0; c < 2; ++c)
            out[(size_t) c].assign (signal[(size_t) c].begin(), signal[(size_t) c].begin() + pos);
        for (int done = 0; done < pos; done += 256)
        {
            float* ch[2] = { out[0].data() + done, out[1].data() + done };
            ref.process (ch, 2, std::min (256, pos - done), kWet, kDry, nullptr);
        }
        return out;
    }

    static constexpr int kBlocks[3] = { 256, 1500, 37 };
    LiveSwitcher sw;
    Planar k1, k2, k3, signal;
    int pos = 0;
    size_t blockIndex = 0;
};

double maxDiff (const std::vector<float>& got, const std::vector<float>& want, int gotFrom, int wantFrom, int n)
{
    double d = 0.0;
    for (int i = 0; i < n; ++i)
        d = std::max (d, (double) std::abs (got[(size_t) (gotFrom + i)] - want[(size_t) (wantFrom + i)]));
    return d;
}

float maxStep (const std::vector<float>& x, int from, int to)
{
    float s = 0.0f;
    for (int i = std::max (from, 1); i < to; ++i)
        s = std::max (s, std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return s;
}
} // namespace

TEST_F (LiveSwitcherHandover, SameLengthKernelWarmsUpThenCrossfadesWithoutClicks)
{
    const Planar before = run (48000);
    EXPECT_EQ (sw.installedLength(), kLength);
    EXPECT_FALSE (sw.kernelPending());

    // Its own dry delay (another pitch latency), read from the input history
    // both instances share.
    const int installedAt = pos;
    ASSERT_EQ (install (k2, kLength, kDryDelay + 333), LiveSwitcher::InstallResult::sameLength);
    EXPECT_TRUE (sw.kernelPending());
    EXPECT_EQ (sw.activeIndex(), 0);

    // Walk block by block to see when the fade starts and ends.
    Planar during (2);
    int fadeStart = -1, fadeEnd = -1;
    while (pos - installedAt < 40000)
    {
        const Planar blk = run (256);
        for (int c = 0; c < 2; ++c)
            during[(size_t) c].insert (during[(size_t) c].end(), blk[(size_t) c].begin(), blk[(size_t) c].end());
        if (fadeStart < 0 && sw.crossfadeCounter() >= 0)
            fadeStart = pos - installedAt;
        if (fadeEnd < 0 && sw.activeIndex() == 1)
            fadeEnd = pos - installedAt;
    }
    ASSERT_GE (fadeStart, kLength + LiveSwitcher::kWarmupMargin);
    ASSERT_GT (fadeEnd, fadeStart);
    EXPECT_LE (fadeEnd - fadeStart, LiveSwitcher::kCrossfadeLength + 256);
    EXPECT_FALSE (sw.kernelPending());
    EXPECT_EQ (sw.crossfadeCounter(), -1);
    EXPECT_EQ (sw.warmupCountdown(), -1);

    // Before: the first kernel exactly; after: the second exactly, so the new
    // instance's history was complete when it was faded in.
    const Planar ref1 = reference (k1, kLength);
    const Planar ref2 = reference (k2, kLength, kDryDelay + 333);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_LT (maxDiff (before[(size_t) c], ref1[(size_t) c], 0, 0, 48000), 1.0e-5);
        EXPECT_LT (maxDiff (during[(size_t) c], ref1[(size_t) c], 0, installedAt, fadeStart - 256), 1.0e-5);
        const int n = 40000 - fadeEnd;
        EXPECT_LT (maxDiff (during[(size_t) c], ref2[(size_t) c], fadeEnd, installedAt + fadeEnd, n), 1.0e-5);

        // Click-free: no step larger than the steady signal's own.
        const float own = std::max (maxStep (before[(size_t) c], 20000, 48000), maxStep (during[(size_t) c], fadeEnd, 40000));
        EXPECT_LE (maxStep (during[(size_t) c], 0, 40000), own * 1.02f) << "channel " << c;
    }
}

TEST_F (LiveSwitcherHandover, NewLengthReplacesBothInstancesAtOnce)
{
    run (30000);
    const int length2 = 7000;
    const int dry2 = length2 + 2047 + 100;
    const Planar k4 = randomKernel (2, length2, 404u, 0.4f);
    const int installedAt = pos;
    ASSERT_EQ (install (k4, length2, dry2), LiveSwitcher::InstallResult::newLength);
    EXPECT_EQ (sw.installedLength(), length2);
    EXPECT_FALSE (sw.kernelPending());
    EXPECT_EQ (sw.activeIndex(), 0);

    const Planar after = run (20000);
    const Planar ref = reference (k4, length2, dry2);
    for (int c = 0; c < 2; ++c)
    {
        // The dry path switches at once; the wet path as soon as the new
        // kernel has heard a whole kernel length.
        const int settled = length2 + LivePreverb::kFragment;
        EXPECT_LT (maxDiff (after[(size_t) c], ref[(size_t) c], settled, installedAt + settled, 20000 - settled), 1.0e-5);
    }

    // The other instance got no stale kernel of the old length: a same-length
    // install now fades to exactly the new kernel.
    const Planar k5 = randomKernel (2, length2, 505u, 0.4f);
    ASSERT_EQ (install (k5, length2, dry2), LiveSwitcher::InstallResult::sameLength);
    run (length2 + LiveSwitcher::kWarmupMargin + LiveSwitcher::kCrossfadeLength + 3000);
    EXPECT_EQ (sw.activeIndex(), 1);
    const int checkFrom = pos;
    const Planar tail = run (5000);
    const Planar ref5 = reference (k5, length2, dry2);
    for (int c = 0; c < 2; ++c)
        EXPECT_LT (maxDiff (tail[(size_t) c], ref5[(size_t) c], 0, checkFrom, 5000), 1.0e-5);
}

TEST_F (LiveSwitcherHandover, AbandonedCrossfadeWarmsUpAgainAndFinishes)
{
    run (20000);
    ASSERT_EQ (install (k2, kLength), LiveSwitcher::InstallResult::sameLength);
    while (sw.crossfadeCounter() < 1000)
        run (256);
    ASSERT_LT (sw.crossfadeCounter(), LiveSwitcher::kCrossfadeLength);

    sw.abandonCrossfade();
    EXPECT_EQ (sw.crossfadeCounter(), -1);
    EXPECT_TRUE (sw.kernelPending());
    EXPECT_EQ (sw.activeIndex(), 0);

    // The next block outputs the active instance alone and restarts the warm-up.
    const int at = pos;
    const Planar blk = run (256);
    const Planar ref1 = reference (k1, kLength);
    EXPECT_LT (maxDiff (blk[0], ref1[0], 0, at, 256), 1.0e-5);
    EXPECT_GT (sw.warmupCountdown(), kLength + LiveSwitcher::kWarmupMargin - 1000);

    run (kLength + LiveSwitcher::kWarmupMargin + LiveSwitcher::kCrossfadeLength + 2000);
    EXPECT_EQ (sw.activeIndex(), 1);
    EXPECT_FALSE (sw.kernelPending());
}

TEST_F (LiveSwitcherHandover, KernelArrivingDuringWarmUpRestartsIt)
{
    run (20000);
    ASSERT_EQ (install (k2, kLength), LiveSwitcher::InstallResult::sameLength);
    run (10000); // most of the warm-up
    const int secondAt = pos;
    ASSERT_EQ (install (k3, kLength), LiveSwitcher::InstallResult::sameLength);

    int fadeStart = -1;
    while (sw.activeIndex() == 0)
    {
        run (256);
        if (fadeStart < 0 && sw.crossfadeCounter() >= 0)
            fadeStart = pos - secondAt;
    }
    EXPECT_GE (fadeStart, kLength + LiveSwitcher::kWarmupMargin);

    const int at = pos;
    const Planar after = run (6000);
    const Planar ref3 = reference (k3, kLength);
    EXPECT_LT (maxDiff (after[1], ref3[1], 0, at, 6000), 1.0e-5);
}

TEST_F (LiveSwitcherHandover, InstallWaitsForARunningCrossfadeAndReportsBusy)
{
    run (20000);
    ASSERT_EQ (install (k2, kLength), LiveSwitcher::InstallResult::sameLength);
    while (sw.crossfadeCounter() < 0)
        run (256);
    const int counter = sw.crossfadeCounter();

    // The audio side has stopped mid-fade: nothing may be loaded into the
    // instance being faded in.
    EXPECT_FALSE (sw.waitWhileCrossfading());
    EXPECT_EQ (install (k3, kLength), LiveSwitcher::InstallResult::busy);
    EXPECT_EQ (sw.crossfadeCounter(), counter);

    run (LiveSwitcher::kCrossfadeLength);
    EXPECT_TRUE (sw.waitWhileCrossfading());
    EXPECT_EQ (install (k3, kLength), LiveSwitcher::InstallResult::sameLength);
}

TEST (LiveSwitcher, FailedInstallLeavesTheStateAlone)
{
    LiveSwitcher sw;
    sw.prepare (kRate, 128, 2);
    EXPECT_EQ (sw.install (nullptr, 2, 1000, 0), LiveSwitcher::InstallResult::failed);
    EXPECT_EQ (sw.installedLength(), -1);
    EXPECT_FALSE (sw.kernelPending());
    EXPECT_FALSE (sw.instance (0).kernelReady());

    // Before any kernel, the dry path alone, at the requested delay.
    sw.setDryDelay (10);
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    l[0] = r[0] = 0.5f;
    float* ch[2] = { l.data(), r.data() };
    sw.process (ch, 2, 64, 1.0f, 1.0f, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (l[(size_t) i], i == 10 ? 0.5f : 0.0f);
}

// A host that runs far ahead of real time while it says it plays in real
// time (a prefetch, an unflagged bounce): with a long kernel the far worker
// cannot keep up, and the audio side waits for it instead of leaving
// fragments silent, so the result is the offline one. At 64 the far part is
// needed in the middle of the blocks; an oversized block is worked on in
// chunks, and its later chunks may wait too.
TEST (LiveSwitcher, AheadOfRealTimeMatchesOfflineRender)
{
    constexpr int length = 4 * 48000;
    const auto k = randomKernel (2, length, 77u, 0.5f);
    const auto x = randomSignal (2, 48000 * 3, 5u, 0.3f);
    struct Case
    {
        const char* name;
        int prepared, block;
    } cases[] = { { "64", 64, 64 }, { "512", 512, 512 }, { "oversized", 512, 4096 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Planar out[2];
        uint64_t waits[2] {}, late[2] {};
        for (int offline = 0; offline < 2; ++offline)
        {
            LiveSwitcher sw;
            sw.prepare (kRate, c.prepared, 2);
            ASSERT_EQ (sw.install (ptrs (k).data(), 2, length, length + 2047), LiveSwitcher::InstallResult::newLength);
            sw.setNonRealtime (offline == 1);
            out[offline] = x;
            auto io = ptrs (out[offline]);
            const int total = (int) x[0].size();
            for (int start = 0; start < total; start += c.block)
            {
                const int n = std::min (c.block, total - start);
                sw.hostPace().beginBlock (convolver::monotonicNs(), n);
                // The host's chunks of an oversized block, as the processor makes them.
                for (int off = 0; off < n; off += c.prepared)
                {
                    sw.hostPace().setChunkOffset (off);
                    float* ch[2] = { io[0] + start + off, io[1] + start + off };
                    sw.process (ch, 2, std::min (c.prepared, n - off), 1.0f, 0.0f, nullptr);
                }
            }
            waits[offline] = sw.farConvolver().waits();
            late[offline] = sw.lateCycles();
        }
        EXPECT_EQ (late[0], 0u) << "far fragments left silent ahead of real time";
        EXPECT_EQ (late[1], 0u);
        EXPECT_EQ (waits[1], 0u) << "offline waits are not counted as waits ahead of real time";
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (maxDiff (out[0][(size_t) ch], out[1][(size_t) ch], 0, 0, (int) x[0].size()), 0.0);
    }
}
