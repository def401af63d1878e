#include "engines/DspHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

TEST (DspHelpers, FractionalReadWrapsAndInterpolates)
{
    rvdsp::DelayLine line;
    line.setLength (8);
    for (int i = 0; i < 10; ++i)
        line.write ((float) i); // holds 8 9 2 3 4 5 6 7, write position 2
    EXPECT_FLOAT_EQ (line.read (1.0f), 9.0f);
    EXPECT_FLOAT_EQ (line.read (2.0f), 8.0f);
    EXPECT_FLOAT_EQ (line.read (1.5f), 8.5f);
    EXPECT_FLOAT_EQ (line.read (3.0f), 7.0f); // wraps below index 0
    EXPECT_FLOAT_EQ (line.read (-1.0f), 3.0f); // a negative delay wraps forward
}

TEST (DspHelpers, LcgMatchesTheStandardSequence)
{
    rvdsp::Lcg g (0);
    EXPECT_EQ (g.nextRaw(), 1013904223u);
    EXPECT_EQ (g.nextRaw(), 1196435762u);
    rvdsp::Lcg h (0);
    EXPECT_FLOAT_EQ (h.next(), 1013904223.0f / 2147483648.0f);
    rvdsp::Lcg top (0x80000000u - 1013904223u); // multiplies 0x80000000 - c, so the top bit decides the sign
    EXPECT_LT (top.next(), 0.0f);
}

TEST (DspHelpers, MuLawRoundsHalvesAwayFromZeroAndIsOddSymmetric)
{
    for (float v : { 0.001f, 0.01f, 0.2f, 0.5f, 0.99f })
    {
        EXPECT_FLOAT_EQ (rvdsp::muLawQuantise (-v, 32.0f), -rvdsp::muLawQuantise (v, 32.0f));
        EXPECT_NEAR (rvdsp::muLawQuantise (v, 4096.0f), v, v * 0.01f);
    }
    EXPECT_FLOAT_EQ (rvdsp::muLawQuantise (2.0f, 8.0f), 1.0f); // clamped
    EXPECT_FLOAT_EQ (rvdsp::muLawQuantise (0.0f, 8.0f), 0.0f);
}

TEST (DspHelpers, WidthHalfIsIdentityZeroIsMono)
{
    float l = 0.8f, r = -0.2f;
    rvdsp::applyWidth (l, r, 1.0f);
    EXPECT_FLOAT_EQ (l, 0.8f);
    EXPECT_FLOAT_EQ (r, -0.2f);
    rvdsp::applyWidth (l, r, 0.0f);
    EXPECT_FLOAT_EQ (l, r);
}

// The engines' tanh and sine stand in for libm's: they must stay as close to
// the true functions as float allows, and the four-lane sine must give the
// scalar one's samples bit for bit (the reverbs' lines use it).
TEST (DspHelpers, FastTanhAndSineFollowTheTrueFunctions)
{
    double worstTanh = 0.0;
    for (double v = -20.0; v <= 20.0; v += 3.7e-5)
    {
        const auto x = (float) v;
        const double want = std::tanh ((double) x);
        const double got = rvdsp::fastTanh (x);
        worstTanh = std::max (worstTanh, std::abs (got - want) / std::max (std::abs (want), 1.0e-30));
    }
    EXPECT_LT (worstTanh, 5.0e-7);
    for (float tiny : { 1.0e-30f, -3.0e-8f, 2.0e-4f })
        EXPECT_NEAR (rvdsp::fastTanh (tiny), tiny, std::abs (tiny) * 1.0e-6f);
    EXPECT_TRUE (std::isnan (rvdsp::fastTanh (std::nanf (""))));
    EXPECT_FLOAT_EQ (rvdsp::fastTanh (INFINITY), 1.0f);

    double worstSin = 0.0;
    for (double p = 0.0; p < 3.0; p += 1.3e-6)
    {
        const auto ph = (float) p;
        worstSin = std::max (worstSin, std::abs ((double) rvdsp::sinTurns (ph) - std::sin (rvdsp::kTwoPi * (double) ph)));
    }
    EXPECT_LT (worstSin, 2.5e-7);

    for (float base = 0.0f; base < 1.0f; base += 0.01337f)
    {
        const rvdsp::Float4 p { base, base * 0.5f + 0.25f, 1.0f - base * 0.999f, base * base };
        const rvdsp::Float4 s = rvdsp::sinTurns (p);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (s[k], rvdsp::sinTurns (p[k])) << "phase " << p[k];
    }
}

// The four-lane line read must give readFrac's samples bit for bit, wraps in
// both directions and the top edge included.
TEST (DspHelpers, FourLaneReadMatchesTheScalarRead)
{
    std::vector<float> lines[4];
    const int lengths[4] { 7, 64, 333, 1000 };
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < lengths[k]; ++i)
            lines[k].push_back (std::sin (0.37f * (float) i + (float) k));
    const float* const ptrs[4] { lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data() };
    rvdsp::Lcg g (99);
    for (int trial = 0; trial < 2000; ++trial)
    {
        rvdsp::Int4 len, wp;
        rvdsp::Float4 d;
        for (int k = 0; k < 4; ++k)
        {
            len[k] = lengths[k];
            wp[k] = (int) ((g.next() * 0.5f + 0.5f) * (float) lengths[k]) % lengths[k];
            d[k] = g.next() * 1.9f * (float) lengths[k]; // behind and ahead, up to nearly two lengths
        }
        const rvdsp::Float4 got = rvdsp::readFrac4 (ptrs, len, wp, d);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ (got[k], rvdsp::readFrac (ptrs[k], lengths[k], wp[k], d[k])) << "line " << k << " delay " << d[k];
    }
}

// A delay engine's line takes memory only once it renders, and a reset after
// a render still clears it.
TEST (DspHelpers, DelayLinesTakeMemoryOnlyOnceWrittenAndResetClearsThem)
{
    rvdsp::DelayLine line;
    line.setLength (3 * 48000 + 8);
    line.clear(); // as an engine's prepare() does
    EXPECT_EQ (line.line.residentBytes(), 0u);

    for (int i = 0; i < 3 * 48000; ++i)
        line.write (1.0f);
    EXPECT_GE (line.line.residentBytes(), 3u * 48000u * sizeof (float));
    EXPECT_EQ (line.read (1000.0f), 1.0f);

    line.clear();
    for (int d : { 1, 1000, 3 * 48000 })
        EXPECT_EQ (line.read ((float) d), 0.0f) << d;

    // Every reset after the first clears for real, however it was written.
    rvdsp::ZeroedFloats raw;
    raw.assign (1 << 16, 0.0f);
    float* p = raw.data();
    raw.zero();
    p[12345] = 0.5f;
    raw.zero();
    EXPECT_EQ (std::as_const (raw)[12345], 0.0f);
    p[777] = 0.25f;
    raw.zero();
    EXPECT_EQ (std::as_const (raw)[777], 0.0f);
}
