/*
 * Tests the high-pass and low-pass output filters, the peak scan over raw float bits, and the
 * scope that cleans samples and records one peak per 512 samples. The filters and the scope both
 * work in place and carry state from call to call, so the tests split signals into blocks and
 * check what crosses the boundaries. Peaks travel as bit patterns, where 0x7f800000 and above
 * marks a block holding NaN or infinity.
 */
#include "core/dsp/OutputFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

TEST (OutputFilters, CutoffGlidesWithAFiftyMillisecondTimeConstant)
{
    OutputFilters f;
    f.prepare (48000.0, 20.0f, 20000.0f);
    std::vector<float> block (480, 0.0f);
    float* ch[] = { block.data() };
    for (int b = 0; b < 5; ++b) // 5 blocks of 10 ms
        f.process (ch, 1, 480, 100.0f, 20000.0f);
    // The five blocks last 50 ms, one time constant, so the glide from 20 to 100 Hz has covered 1
    // - 1/e of its way: about 70.6 Hz.
    const float expected = 20.0f + 80.0f * (1.0f - std::exp (-1.0f));
    EXPECT_NEAR (f.smoothedHpf(), expected, 0.01f);
    EXPECT_TRUE (f.hpfActive());
    EXPECT_FALSE (f.lpfActive());
}

TEST (OutputFilters, ActivityThresholds)
{
    struct Case
    {
        float hpf, lpf;
        bool hpOn, lpOn;
    };
    // The limits themselves still count as off: 22 Hz and 19000 Hz leave the filters inactive, and
    // a step past either one turns its filter on. No block is processed, so prepare() alone must
    // settle this.
    for (auto c : { Case { 20, 20000, false, false }, Case { 22, 19000, false, false }, Case { 22.1f, 18999, true, true } })
    {
        OutputFilters f;
        f.prepare (48000.0, c.hpf, c.lpf);
        EXPECT_EQ (f.hpfActive(), c.hpOn) << c.hpf;
        EXPECT_EQ (f.lpfActive(), c.lpOn) << c.lpf;
    }
}

TEST (OutputFilters, InactiveFiltersLeaveSamplesBitExactAndForgetTheirState)
{
    OutputFilters f;
    f.prepare (48000.0, 500.0f, 20000.0f);
    std::vector<float> x (256);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin ((float) i * 0.3f);
    auto y = x;
    float* ch[] = { y.data() };
    f.process (ch, 1, 256, 500.0f, 20000.0f);
    // Shows that the 500 Hz high-pass really ran, so there was state that could leak into the
    // second pass.
    EXPECT_NE (y, x);
    f.prepare (48000.0, 20.0f, 20000.0f);
    y = x;
    f.process (ch, 1, 256, 20.0f, 20000.0f);
    EXPECT_EQ (y, x);
}

namespace
{
std::vector<float> tone (int n, float w)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = std::sin ((float) i * w);
    return x;
}
} // namespace

// Stereo runs every channel and filter in one loop: each channel must come out
// exactly as it would alone, whatever filters are on.
TEST (OutputFilters, StereoChannelsMatchTheirMonoRuns)
{
    struct Case
    {
        float hpf, lpf;
    };
    // High-pass alone, low-pass alone, then both together.
    for (auto c : { Case { 150.0f, 20000.0f }, Case { 20.0f, 3000.0f }, Case { 150.0f, 3000.0f } })
    {
        const auto left = tone (700, 0.05f), right = tone (700, 0.4f);
        auto l = left, r = right, monoL = left, monoR = right;
        OutputFilters stereo, aloneL, aloneR;
        for (auto* f : { &stereo, &aloneL, &aloneR })
            f->prepare (48000.0, c.hpf, c.lpf);
        float* st[] = { l.data(), r.data() };
        float* ml[] = { monoL.data() };
        float* mr[] = { monoR.data() };
        for (int start = 0; start < 700; start += 350) // two blocks: the state carries over
        {
            float* sst[] = { st[0] + start, st[1] + start };
            float* sml[] = { ml[0] + start };
            float* smr[] = { mr[0] + start };
            stereo.process (sst, 2, 350, c.hpf, c.lpf);
            aloneL.process (sml, 1, 350, c.hpf, c.lpf);
            aloneR.process (smr, 1, 350, c.hpf, c.lpf);
        }
        EXPECT_EQ (l, monoL) << c.hpf << " " << c.lpf;
        EXPECT_EQ (r, monoR) << c.hpf << " " << c.lpf;
        // Without this, filters that did nothing would pass the two comparisons above.
        EXPECT_NE (l, left);
    }
}

TEST (OutputFilters, RecoverAfterANonFiniteInput)
{
    OutputFilters f;
    f.prepare (48000.0, 200.0f, 5000.0f);
    auto x = tone (256, 0.1f);
    x[10] = std::numeric_limits<float>::quiet_NaN();
    x[11] = std::numeric_limits<float>::infinity();
    float* ch[] = { x.data() };
    f.process (ch, 1, 256, 200.0f, 5000.0f);
    // Only the block after the bad one is checked. At 0.1 rad per sample the tone is about 764 Hz,
    // well between the two cutoffs, so a working filter keeps its peak above 0.5, while one that
    // stayed silent would fail.
    auto next = tone (256, 0.1f);
    float* nch[] = { next.data() };
    f.process (nch, 1, 256, 200.0f, 5000.0f);
    float peak = 0.0f;
    for (float v : next)
    {
        ASSERT_TRUE (std::isfinite (v));
        peak = std::max (peak, std::abs (v));
    }
    EXPECT_GT (peak, 0.5f);
}

// The scan is vectorised with a scalar tail: the peak must be found at every
// position of runs of every length around the vector widths.
TEST (OutputFilters, PeakBitsFindsThePeakAnywhereAndFlagsNonFinite)
{
    const auto asFloat = [] (uint32_t b)
    {
        float v;
        std::memcpy (&v, &b, sizeof v);
        return v;
    };
    for (int n = 1; n <= 70; ++n)
    {
        for (int at = 0; at < n; ++at)
        {
            std::vector<float> x ((size_t) n);
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = 0.25f * std::sin ((float) i);
            // Larger than the 0.25 background and negative, so the scan must drop the sign to
            // report 0.75.
            x[(size_t) at] = -0.75f;
            ASSERT_EQ (asFloat (peakBits (x.data(), n)), 0.75f) << n << " " << at;
            x[(size_t) at] = std::numeric_limits<float>::quiet_NaN();
            // 0x7f800000 is the bit pattern of positive infinity. With the sign bit cleared, NaN
            // patterns lie above it and finite ones below, so one unsigned comparison catches both
            // kinds.
            ASSERT_GE (peakBits (x.data(), n), 0x7f800000u) << n << " " << at;
            x[(size_t) at] = -std::numeric_limits<float>::infinity();
            ASSERT_GE (peakBits (x.data(), n), 0x7f800000u) << n << " " << at;
        }
    }
    EXPECT_EQ (peakBits (nullptr, 0), 0u);
}

TEST (OutputFilters, ScopeScrubsBothChannelsAndMetersTheLouder)
{
    ScopeTap scope;
    scope.reset();
    std::vector<float> l (600, 0.1f), r (600, -0.2f);
    l[5] = std::numeric_limits<float>::quiet_NaN();
    r[520] = std::numeric_limits<float>::infinity();
    r[530] = -0.6f;
    scope.scrubAndPush (l.data(), r.data(), 300); // the ring's 512-sample window spans both calls
    scope.scrubAndPush (l.data() + 300, r.data() + 300, 300);
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << i;
    }
    EXPECT_EQ (l[5], 0.0f);
    EXPECT_EQ (r[520], 0.0f);
    // 600 samples fill entry 0 and leave 88 in entry 1. The infinity and the -0.6 lie past sample
    // 512, so entry 0 sees only the 0.2 of the louder channel.
    EXPECT_EQ (scope.writeIndex(), 1);
    EXPECT_FLOAT_EQ (scope.entry (0), 0.2f);
    // Tops entry 1 up to 512 samples. The samples pushed again stop before index 530, so the 0.6
    // must have been kept from the earlier call.
    scope.scrubAndPush (l.data(), r.data(), 512 - 88);
    EXPECT_FLOAT_EQ (scope.entry (1), 0.6f);
}

// A peak known from the filters stands for the whole block, so it may only be
// used when the block lies within one entry of the ring; a flagged one still scrubs.
TEST (OutputFilters, ScopeUsesAKnownPeakOnlyWithinOneEntry)
{
    ScopeTap scope;
    scope.reset();
    std::vector<float> l (512, 0.1f), r (512, 0.1f);
    scope.scrubAndPush (l.data(), r.data(), 500);
    l[3] = 0.9f; // lands in the first entry
    r[20] = 0.4f; // lands in the second
    // 500 samples are already in, so 12 of these finish entry 0 and 12 start entry 1. Using the
    // passed 1.0 would hide the real peaks of 0.9 and 0.4.
    scope.scrubAndPush (l.data(), r.data(), 24, 0x3f800000u /* a stale 1.0 */);
    EXPECT_EQ (scope.writeIndex(), 1);
    EXPECT_FLOAT_EQ (scope.entry (0), 0.9f);

    std::vector<float> x (400, 0.2f);
    x[50] = std::numeric_limits<float>::quiet_NaN();
    // This block fits inside entry 1, but its peak is a NaN pattern, so the samples must still be
    // scrubbed. The right channel is null here, as for mono.
    scope.scrubAndPush (x.data(), nullptr, 100, 0x7fc00000u);
    EXPECT_EQ (x[50], 0.0f);
    // Completes entry 1 at 12 + 100 + 400 samples. Its peak is the 0.4 left by r[20], above the
    // 0.2 pushed since.
    scope.scrubAndPush (x.data(), nullptr, 512 - 12 - 100);
    EXPECT_FLOAT_EQ (scope.entry (1), 0.4f);
}
