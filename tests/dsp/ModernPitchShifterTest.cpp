#include "engines/ModernPitchShifter.h"
#include "engines/DspHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Runs a mono or stereo signal through the shifter in the owner's order:
// advance() once per frame, then each channel.
std::vector<std::vector<float>> shift (ModernPitchShifter& s, const std::vector<std::vector<float>>& in)
{
    std::vector<std::vector<float>> out (in.size(), std::vector<float> (in[0].size()));
    for (size_t i = 0; i < in[0].size(); ++i)
    {
        const float r = s.advance();
        for (size_t ch = 0; ch < in.size(); ++ch)
            out[ch][i] = s.processSample ((int) ch, in[ch][i], r);
    }
    return out;
}

double goertzelPower (const std::vector<float>& x, size_t from, double freq, double rate)
{
    const double w = rvdsp::kTwoPi * freq / rate;
    const double k = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < x.size(); ++i)
    {
        const double s0 = (double) x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}
} // namespace

struct LatencyCase
{
    double rate;
    int latency;
    int memory;
};

class PitchShifterLatency : public ::testing::TestWithParam<LatencyCase>
{
};

// At ratio 1, and within 0.0012 of it, the output is the input delayed by
// exactly the latency, sample for sample, on both channels.
TEST_P (PitchShifterLatency, UnityRatioIsAnExactDelay)
{
    const auto [rate, latency, memory] = GetParam();
    ModernPitchShifter s;
    s.prepare (rate);
    EXPECT_EQ (s.getLatency(), latency);
    EXPECT_EQ (s.getMemoryLength(), memory);

    const size_t frames = (size_t) (3 * memory);
    std::vector<std::vector<float>> in (2, std::vector<float> (frames));
    rvdsp::Lcg noise (7u);
    for (auto& ch : in)
        for (auto& v : ch)
            v = noise.next();

    for (float ratio : { 1.0f, 1.0011f, 0.9989f })
    {
        s.setRatio (ratio, false);
        s.reset();
        const auto out = shift (s, in);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < frames; ++i)
                ASSERT_EQ (out[ch][i], i < (size_t) latency ? 0.0f : in[ch][i - (size_t) latency])
                    << "ratio " << ratio << " channel " << ch << " frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, PitchShifterLatency, ::testing::Values (LatencyCase { 44100.0, 1106, 4426 }, LatencyCase { 48000.0, 1204, 4816 }, LatencyCase { 8000.0, 260, 1040 }));

// A 440 Hz sine comes out at 440 x ratio: the strongest component is there
// and almost nothing is left at 440 Hz.
TEST (PitchShifter, MovesASineByTheRatio)
{
    constexpr double rate = 48000.0;
    for (const auto& [ratio, expectedHz] : { std::pair { 2.0f, 880.0 }, std::pair { 0.5f, 220.0 } })
    {
        ModernPitchShifter s;
        s.prepare (rate);
        s.setRatio (ratio, false);
        s.reset();

        std::vector<std::vector<float>> in (1, std::vector<float> (48000));
        for (size_t i = 0; i < in[0].size(); ++i)
            in[0][i] = 0.5f * (float) std::sin (rvdsp::kTwoPi * 440.0 * (double) i / rate);
        const auto out = shift (s, in);

        const auto from = (size_t) s.getLatency() * 2;
        double bestHz = 0.0, best = 0.0;
        for (double f = 100.0; f <= 2000.0; f += 5.0)
        {
            const double p = goertzelPower (out[0], from, f, rate);
            if (p > best)
            {
                best = p;
                bestHz = f;
            }
        }
        EXPECT_NEAR (bestHz, expectedHz, 5.0) << "ratio " << ratio;
        EXPECT_LT (goertzelPower (out[0], from, 440.0, rate), 0.01 * best) << "ratio " << ratio;
    }
}

// A smoothed change ramps linearly and lands exactly on the target after
// floor(0.04 x rate) frames; asking again for the same target keeps the ramp
// running, and an unsmoothed change is immediate.
TEST (PitchShifter, SmoothedRatioReachesTargetAfterRampLength)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        ModernPitchShifter s;
        s.prepare (rate);
        const int rampLength = (int) std::floor (0.04 * rate);
        EXPECT_EQ (s.getRampLength(), rampLength);

        s.setRatio (2.0f, true);
        for (int n = 1; n <= rampLength; ++n)
        {
            if (n == rampLength / 2)
                s.setRatio (2.0f, true); // same target: no restart
            const float r = s.advance();
            if (n < rampLength)
            {
                ASSERT_LT (r, 2.0f) << "frame " << n;
                ASSERT_NEAR (r, 1.0f + (float) n / (float) rampLength, 1.0e-4f) << "frame " << n;
            }
            else
                EXPECT_EQ (r, 2.0f);
        }
        EXPECT_EQ (s.advance(), 2.0f);

        s.setRatio (0.5f, false);
        EXPECT_EQ (s.advance(), 0.5f);
    }
}

TEST (PitchShifter, ResetSettlesTheRampAndClearsMemory)
{
    ModernPitchShifter s;
    s.prepare (48000.0);
    s.setRatio (1.5f, true);
    for (int i = 0; i < 100; ++i)
    {
        const float r = s.advance();
        s.processSample (0, i == 3 ? std::numeric_limits<float>::quiet_NaN() : 1.0f, r);
    }
    s.reset();
    for (int i = 0; i < 3 * s.getMemoryLength(); ++i)
    {
        const float r = s.advance();
        ASSERT_EQ (r, 1.5f);
        ASSERT_EQ (s.processSample (0, 0.0f, r), 0.0f) << "frame " << i;
    }
}

TEST (PitchShifter, UnpreparedAndNonFiniteRatiosAreHarmless)
{
    ModernPitchShifter idle;
    EXPECT_EQ (idle.processSample (0, 1.0f, idle.advance()), 0.0f);

    ModernPitchShifter s;
    s.prepare (48000.0);
    s.setRatio (2.0f, false);
    s.setRatio (std::numeric_limits<float>::quiet_NaN(), true);
    s.setRatio (std::numeric_limits<float>::infinity(), false);
    EXPECT_EQ (s.getRatio(), 2.0f);
    EXPECT_EQ (s.advance(), 2.0f);

    // A wildly large ratio still returns and keeps the output finite.
    s.setRatio (1.0e30f, false);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (s.processSample (0, 0.5f, s.advance())));
}

// The block path at ratio 1 sounds exactly like frame by frame, before and
// after a glide away and back, whatever the block sizes (some longer than
// the latency, some crossing the end of the memory).
TEST (PitchShifter, UnityBlocksMatchFrameByFrame)
{
    ModernPitchShifter frames, blocks;
    frames.prepare (48000.0);
    blocks.prepare (48000.0);
    rvdsp::Lcg noise (31u);
    const int sizes[] = { 1, 37, 700, 4096, 64, 2500 };
    std::vector<float> in[2], a[2], b[2];
    int unityBlocks = 0, otherBlocks = 0;
    for (int round = 0; round < 40; ++round)
    {
        if (round == 10 || round == 20)
        {
            const float ratio = round == 10 ? 1.5f : 1.0f;
            frames.setRatio (ratio, true);
            blocks.setRatio (ratio, true);
        }
        const int n = sizes[round % 6];
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize ((size_t) n);
            for (auto& v : in[c])
                v = noise.next();
            a[c].assign ((size_t) n, 0.0f);
            b[c] = in[c]; // the block path works in place
        }
        for (int i = 0; i < n; ++i)
        {
            const float r = frames.advance();
            for (int c = 0; c < 2; ++c)
                a[c][(size_t) i] = frames.processSample (c, in[c][(size_t) i], r);
        }
        if (blocks.isUnity())
        {
            ++unityBlocks;
            for (int c = 0; c < 2; ++c)
                blocks.delayBlock (c, b[c].data(), b[c].data(), n);
        }
        else
        {
            ++otherBlocks;
            for (int i = 0; i < n; ++i)
            {
                const float r = blocks.advance();
                for (int c = 0; c < 2; ++c)
                    b[c][(size_t) i] = blocks.processSample (c, in[c][(size_t) i], r);
            }
        }
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (a[c], b[c]) << "round " << round << ", channel " << c;
    }
    EXPECT_GT (unityBlocks, 20);
    EXPECT_GT (otherBlocks, 2);
}
