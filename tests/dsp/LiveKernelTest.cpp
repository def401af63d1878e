/*
 * Checks the steps that turn a rendered impulse response into a live swell kernel: its length,
 * rising envelope, layer filters, stereo placement, layer mix, bass, edge fades and level. Most
 * tests build a planar signal, pass its channel pointers to one step that works in place, and
 * compare samples, peaks or energies with values worked out by hand. One test chains several steps
 * in order, from the reversal to the final normalisation.
 */
#include "core/dsp/LiveKernel.h"
#include "LiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace livetest;
using namespace rvlive;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sum of squares over [from, to), not divided by the count, so only windows of equal length
// compare directly. It adds up in double to keep small terms in long sums.
double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to; ++i)
        e += (double) x[i] * x[i];
    return e;
}

float peak (const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}
} // namespace

TEST (LiveKernelLength, FollowsTempoDivisionFeelAndMetre)
{
    struct Case
    {
        // captureBpm is the fallback when bpm is not usable; if neither is, the length is worked
        // out at 120.
        double bpm, captureBpm;
        int timeIndex, feel, num, den;
        double rate;
        int want;
    };
    // Length is beats * 60 / bpm * rate, with the time held between 0.05 s and 5 s. Dotted "1/8"
    // at 120 is 0.5 * 1.5 beats = 0.375 s, so 18000 samples. A bar has num * 4 / den quarter
    // notes, which makes 3/4 and 6/8 equal: 3 beats, 1.5 s, 72000.
    const Case cases[] = {
        { 120, 0, 3, 0, 4, 4, 48000, 24000 }, // "1/4" Straight
        { 60, 0, 7, 0, 4, 4, 48000, 240000 }, // "4 Bars": 16 s clamped to 5 s
        { 240, 0, 0, 0, 4, 4, 48000, 2400 }, // "1/32": 0.03125 s raised to 0.05 s
        { 120, 0, 2, 1, 4, 4, 48000, 18000 }, // "1/8" Dotted
        { 120, 0, 5, 0, 3, 4, 48000, 72000 }, // "1 Bar" in 3/4
        { 120, 0, 5, 0, 6, 8, 48000, 72000 }, // "1 Bar" in 6/8
        { 120, 0, 5, 0, 0, 0, 48000, 96000 }, // metre 0 read as 4/4
        { 120, 0, 5, 0, 3, -2, 48000, 72000 }, // a negative denominator too
        { 120, 0, 4, 0, 0, 0, 48000, 48000 }, // below the bar values the metre is unused
        { 0, 96, 3, 0, 4, 4, 48000, 30000 }, // no tempo: the capture's tempo
        { kNaN, 0, 3, 0, 4, 4, 48000, 24000 }, // no usable tempo at all: 120
        { 1.0, kNaN, 3, 0, 4, 4, 48000, 24000 }, // 1 BPM counts as no tempo
        { 240, 0, 12, 0, 4, 4, 48000, 192000 }, // index above "4 Bars" clamps to it
        { 120, 0, 3, 0, 4, 4, 44100, 22050 },
        { 120, 0, 3, 0, 4, 4, 0.0, 0 }, // unusable rate
    };
    for (const auto& c : cases)
        EXPECT_EQ (liveKernelLength (c.bpm, c.captureBpm, c.timeIndex, c.feel, c.num, c.den, c.rate), c.want)
            << c.bpm << " BPM, index " << c.timeIndex << ", feel " << c.feel << ", " << c.num << "/" << c.den;

    // Triplet "1/2" at 120: two thirds of a second (truncated).
    EXPECT_NEAR (liveKernelLength (120, 0, 4, 2, 4, 4, 48000), 32000, 1);
}

TEST (LiveKernelShape, EnvelopeRegionsOfTheShapeKnob)
{
    // Middle: an exponential rise to 1 at the end.
    EXPECT_FLOAT_EQ (liveShapeEnvelope (1.0f, 0.5f, 0.0f), 1.0f);
    // About 0.074, so even the start of the middle curve is not silent.
    EXPECT_NEAR (liveShapeEnvelope (0.0f, 0.5f, 0.0f), std::exp (-2.6f), 1.0e-6);
    for (float x = 0.0f; x < 1.0f; x += 0.05f)
        EXPECT_LT (liveShapeEnvelope (x, 0.5f, 0.0f), liveShapeEnvelope (x + 0.05f, 0.5f, 0.0f));

    // Short kernels rise more steeply.
    EXPECT_LT (liveShapeEnvelope (0.5f, 0.5f, 1.0f), liveShapeEnvelope (0.5f, 0.5f, 0.0f));

    // Far left: a raised floor of 0.45 at shape 0.
    EXPECT_GE (liveShapeEnvelope (0.0f, 0.0f, 0.0f), 0.45f);
    // The raised floor sinks as the shape moves from 0 towards the middle.
    EXPECT_LT (liveShapeEnvelope (0.0f, 0.2f, 0.0f), 0.45f);

    // Far right: silent up to o = 0.25 at shape 1, then a late bloom.
    EXPECT_EQ (liveShapeEnvelope (0.2f, 1.0f, 0.0f), 0.0f);
    // The bloom starts exactly here, so a tolerance leaves room for float rounding where the test
    // at 0.2 can ask for a true 0.
    EXPECT_LT (liveShapeEnvelope (0.25f, 1.0f, 0.0f), 1.0e-6f);
    EXPECT_GT (liveShapeEnvelope (0.3f, 1.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (liveShapeEnvelope (1.0f, 1.0f, 0.0f), 1.0f);

    // Non-finite shape acts as the middle.
    EXPECT_FLOAT_EQ (liveShapeEnvelope (0.4f, std::numeric_limits<float>::quiet_NaN(), 0.0f), liveShapeEnvelope (0.4f, 0.5f, 0.0f));
}

TEST (LiveKernelShape, ReverbLayerFiltersAndRises)
{
    const int length = 48000;
    // Reads the filter gain from the last 2000 samples only, where the envelope is close to 1 and
    // the filters have settled. That is 41.7 ms, just over one period of the 25 Hz probe, so its
    // peak is caught as well.
    auto gainAtEnd = [&] (double freq, float tone)
    {
        Planar x = sine (1, length, freq, kRate, 1.0f);
        shapeReverbLayer (ptrs (x).data(), 1, length, kRate, tone, 0.5f);
        return peak (x[0], length - 2000, length);
    };
    EXPECT_GT (gainAtEnd (1000.0, 0.5f), 0.9f);
    EXPECT_LT (gainAtEnd (25.0, 0.5f), 0.3f); // 110 Hz high-pass
    EXPECT_LT (gainAtEnd (15000.0, 0.0f), gainAtEnd (15000.0, 1.0f)); // tone knob opens the top
    EXPECT_LT (gainAtEnd (15000.0, 0.0f), 0.5f);

    Planar noise = randomSignal (2, length, 3u, 0.5f);
    shapeReverbLayer (ptrs (noise).data(), 2, length, kRate, 0.5f, 0.5f);
    // Compares the last 100 ms with the first. Noise has a steady level, so the difference comes
    // from the envelope.
    for (const auto& ch : noise)
        EXPECT_GT (energy (ch, length - 4800, length), 50.0 * energy (ch, 0, 4800));
}

TEST (LiveKernelShape, PeakTamingSoftLimitsAtTwentyFourTimesTheRms)
{
    Planar x (2, std::vector<float> (10000, 0.0f));
    x[0][10] = 1.0f;
    x[1][20] = 0.001f;
    // The RMS spans both channels: 1 + 1.0e-6 is the sum of squares and 20000 the sample count.
    // The limit is then about 0.17, so the spike of 1.0 ends near 0.17, while 0.001 lies in tanh's
    // nearly straight part and hardly changes.
    const double g = 24.0 * std::sqrt ((1.0 + 1.0e-6) / 20000.0);
    tamePeaks (ptrs (x).data(), 2, 10000);
    EXPECT_NEAR (x[0][10], g * std::tanh (1.0 / g), 1.0e-5);
    EXPECT_NEAR (x[1][20], 0.001f, 1.0e-6);

    Planar silent (1, std::vector<float> (100, 0.0f));
    tamePeaks (ptrs (silent).data(), 1, 100);
    EXPECT_EQ (peak (silent[0], 0, 100), 0.0f);
}

TEST (LiveKernelShape, DelayLayerBloomsLateAndDecayLiftsTheEarlyEnd)
{
    const int length = 24000;
    const Planar noise = randomSignal (1, length, 8u, 0.5f);

    Planar bloom = noise;
    shapeDelayLayer (ptrs (bloom).data(), 1, length, kRate, 1.0f, 0.0f);
    // Sample 17279 of 24000; everything before it must be exactly 0, not just quiet.
    const auto onset = (size_t) (0.72 * (length - 1));
    EXPECT_EQ (peak (bloom[0], 0, onset), 0.0f);
    EXPECT_GT (peak (bloom[0], length - 100, length), 0.05f);

    Planar flat = noise, lifted = noise;
    shapeDelayLayer (ptrs (flat).data(), 1, length, kRate, 0.0f, 0.0f);
    shapeDelayLayer (ptrs (lifted).data(), 1, length, kRate, 0.0f, 1.0f);
    // Both copies share noise and shape, so the ratio leaves only the decay lift. It is about exp
    // (2.49) = 12.1 at sample 100 and falls to 1 at the last sample, where the exponent reaches 0.
    EXPECT_NEAR (lifted[0][100] / flat[0][100], std::exp ((1.0f - 100.0f / (length - 1)) * 2.5f), 1.0e-3);
    EXPECT_NEAR (lifted[0][length - 1] / flat[0][length - 1], 1.0f, 1.0e-4);
}

TEST (LiveKernelShape, DelayStereoPlacementModes)
{
    const int length = 9600;
    const Planar src = randomSignal (2, length, 21u, 0.5f);
    auto mid = [&] (int i)
    { return (src[0][(size_t) i] + src[1][(size_t) i]) * 0.5f; };

    Planar stereo = src;
    // The argument after the rate picks the mode: 0 keeps the stereo signal, 1 puts the mid on
    // both sides, 2 alternates sides and 3 orbits. The 100 is the echo spacing in samples.
    placeDelayStereo (ptrs (stereo).data(), 2, length, kRate, 0, 100, 120, 4, 4);
    EXPECT_EQ (stereo, src);

    Planar dual = src;
    placeDelayStereo (ptrs (dual).data(), 2, length, kRate, 1, 100, 120, 4, 4);
    for (int i = 0; i < length; ++i)
    {
        ASSERT_EQ (dual[0][(size_t) i], mid (i));
        ASSERT_EQ (dual[1][(size_t) i], mid (i));
    }

    Planar ping = src;
    placeDelayStereo (ptrs (ping).data(), 2, length, kRate, 2, 100, 120, 4, 4);
    for (int i = 0; i < length; ++i)
    {
        const bool left = (i / 100) % 2 == 0;
        // Samples 0 to 99 go left, 100 to 199 right, and so on. The factor of root two gives the
        // one sounding side the power that two equal sides would have had.
        ASSERT_NEAR (ping[left ? 0 : 1][(size_t) i], 1.4142135f * mid (i), 1.0e-6) << i;
        ASSERT_EQ (ping[left ? 1 : 0][(size_t) i], 0.0f) << i;
    }

    // Orbit: constant power, both sides positive for a positive mid, and the
    // image moves across the kernel.
    Planar orbit (2, std::vector<float> (length, 0.25f));
    placeDelayStereo (ptrs (orbit).data(), 2, length, kRate, 3, 100, 120, 4, 4);
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const float l = orbit[0][(size_t) i], r = orbit[1][(size_t) i];
        // The squares must add up to 0.125, the power of 0.25 on both sides, wherever the image
        // stands.
        ASSERT_NEAR (l * l + r * r, 2.0f * 0.25f * 0.25f, 1.0e-5);
        ASSERT_GT (l, 0.0f);
        ASSERT_GT (r, 0.0f);
        lo = std::min (lo, l / (l + r));
        hi = std::max (hi, l / (l + r));
    }
    // The left share would stay at 0.5 for a fixed centre image, so this spread proves movement.
    EXPECT_GT (hi - lo, 0.25f);

    Planar mono = src;
    mono.resize (1);
    const Planar monoBefore = mono;
    // With one channel there is no other side to alternate with, so the ping-pong mode leaves it
    // untouched.
    placeDelayStereo (ptrs (mono).data(), 1, length, kRate, 2, 100, 120, 4, 4);
    EXPECT_EQ (mono, monoBefore);
}

TEST (LiveKernelShape, EchoSpacingIsLimitedToTheSwellsLongestDelay)
{
    // A 1 s kernel allows 200 ms at most.
    EXPECT_EQ (delayEchoSpacing (48000, kRate, true, 3, 0.0f, 120.0), 9600); // 1/4 = 500 ms
    // Index 8 means "1/16" here, while liveKernelLength clamps an index that high to "4 Bars".
    EXPECT_EQ (delayEchoSpacing (48000, kRate, true, 8, 0.0f, 120.0), 6000); // 1/16 = 125 ms
    EXPECT_EQ (delayEchoSpacing (48000, kRate, true, 8, 0.0f, 0.0), 6000); // tempo falls back to 120
    EXPECT_EQ (delayEchoSpacing (48000, kRate, false, 0, 100.0f, 120.0), 4800);
    // 0 ms still gives one sample, so the spacing can be used as a divisor.
    EXPECT_EQ (delayEchoSpacing (48000, kRate, false, 0, 0.0f, 120.0), 1);
}

TEST (LiveKernelShape, DelayLayerIsLevelMatchedBeforeMixing)
{
    const int length = 1000;
    const Planar reverb = randomSignal (2, length, 1u, 0.4f);
    Planar delay = reverb;
    for (auto& ch : delay)
        for (auto& v : ch)
            v *= 0.5f; // a quarter of the energy: matched by g = 2

    Planar mixed = reverb;
    // Matching restores the delay to the reverb's level, so the sum is 0.6 + 0.3 = 0.9 times the
    // reverb.
    mixDelayLayer (ptrs (mixed).data(), ptrs (delay).data(), 2, length, 0.6f, 0.3f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; i += 50)
            EXPECT_NEAR (mixed[(size_t) c][(size_t) i], reverb[(size_t) c][(size_t) i] * (0.6f + 0.5f * 0.3f * 2.0f), 1.0e-5);

    // A nearly silent delay layer is lifted by at most 16; a silent one is not
    // matched; the reverb share never drops below 0.05.
    Planar quiet = reverb;
    for (auto& ch : quiet)
        for (auto& v : ch)
            v *= 0.001f;
    Planar m2 = reverb;
    mixDelayLayer (ptrs (m2).data(), ptrs (quiet).data(), 2, length, 0.0f, 1.0f);
    // A full match would need a gain of 1000. The cap of 16 gives 0.05 + 0.016 = 0.066, the 0.05
    // standing in for the requested reverb share of 0.
    EXPECT_NEAR (m2[0][7], reverb[0][7] * (0.05f + 0.001f * 16.0f), 1.0e-6);

    Planar none (2, std::vector<float> (length, 0.0f));
    Planar m3 = reverb;
    mixDelayLayer (ptrs (m3).data(), ptrs (none).data(), 2, length, 0.5f, 1.0f);
    EXPECT_NEAR (m3[1][9], reverb[1][9] * 0.5f, 1.0e-7);
}

TEST (LiveKernelShape, BassGoesToMonoBelow240Hz)
{
    const int length = 48000;
    auto sideGain = [&] (double freq)
    {
        Planar x = sine (1, length, freq, kRate, 0.5f);
        x.push_back (x[0]);
        for (auto& v : x[1])
            v = -v; // pure side
        // The same tone on both channels cancels in the side difference, so it can check the mid
        // without disturbing the side reading.
        const Planar mid = sine (1, length, 1000.0, kRate, 0.25f);
        for (int i = 0; i < length; ++i)
        {
            x[0][(size_t) i] += mid[0][(size_t) i];
            x[1][(size_t) i] += mid[0][(size_t) i];
        }
        bassToMono (ptrs (x).data(), 2, length, kRate);
        float side = 0.0f;
        // Only the second half is read, once the filter's start-up has died away.
        for (int i = length / 2; i < length; ++i)
        {
            // The mid passes untouched.
            EXPECT_NEAR ((x[0][(size_t) i] + x[1][(size_t) i]) * 0.5f, mid[0][(size_t) i], 1.0e-6);
            side = std::max (side, std::abs (x[0][(size_t) i] - x[1][(size_t) i]) * 0.5f);
        }
        return side / 0.5f;
    };
    EXPECT_LT (sideGain (30.0), 0.2f);
    EXPECT_GT (sideGain (5000.0), 0.97f);
}

TEST (LiveKernelShape, EdgeFadesReachZeroAtBothEnds)
{
    Planar x (1, std::vector<float> (48000, 1.0f));
    applyEdgeFades (ptrs (x).data(), 1, 48000, kRate); // fade-in 960, fade-out 288
    EXPECT_EQ (x[0][0], 0.0f);
    // Halfway through the fade-in the gain is 0.5 squared; the fade-out is at 0.5 at its own
    // midpoint, 144 samples before the end.
    EXPECT_FLOAT_EQ (x[0][480], 0.25f);
    EXPECT_EQ (x[0][960], 1.0f);
    EXPECT_EQ (x[0][47999], 0.0f);
    EXPECT_FLOAT_EQ (x[0][47999 - 144], 0.5f);
    EXPECT_EQ (x[0][47999 - 288], 1.0f);

    // The full fades would be far longer than these 40 samples, so they shrink to a fifth and a
    // tenth of the length.
    Planar s (1, std::vector<float> (40, 1.0f)); // short: 8 in, 4 out
    applyEdgeFades (ptrs (s).data(), 1, 40, kRate);
    EXPECT_FLOAT_EQ (s[0][4], 0.25f);
    EXPECT_EQ (s[0][8], 1.0f);
    EXPECT_EQ (s[0][35], 1.0f);
    EXPECT_FLOAT_EQ (s[0][37], 0.5f);
    EXPECT_EQ (s[0][39], 0.0f);
}

TEST (LiveKernelShape, KernelWithoutEnginesIsSilent)
{
    // Both flavors off: the reversed impulse sits on the last sample, which
    // the fade-out removes.
    const int length = 24000;
    Planar k (2, std::vector<float> (length, 0.0f));
    k[0][0] = k[1][0] = 1.0f;
    // These pointers serve the whole chain, which holds because no step resizes the vectors.
    auto p = ptrs (k);
    reverseChannels (p.data(), 2, length);
    EXPECT_EQ (k[0][length - 1], 1.0f);
    shapeReverbLayer (p.data(), 2, length, kRate, 0.5f, 0.5f);
    tamePeaks (p.data(), 2, length);
    bassToMono (p.data(), 2, length, kRate);
    applyEdgeFades (p.data(), 2, length, kRate);
    // The kernel is all zeros by now, so there is no level to scale from and it must stay silent.
    normaliseKernel (p.data(), 2, length);
    for (const auto& ch : k)
        EXPECT_EQ (peak (ch, 0, length), 0.0f);
}

TEST (LiveKernelShape, NormalisesTheLouderChannelToFourTenths)
{
    Planar k = randomSignal (2, 5000, 17u, 0.3f);
    for (auto& v : k[1])
        v *= 0.5f;
    // Taken before scaling: one gain must serve both channels, or the stereo balance would shift.
    const double ratio = std::sqrt (energy (k[1], 0, 5000) / energy (k[0], 0, 5000));
    normaliseKernel (ptrs (k).data(), 2, 5000);
    // The target is the root of the summed squares, not the RMS, so it does not depend on the
    // kernel's length.
    EXPECT_NEAR (std::sqrt (energy (k[0], 0, 5000)), 0.4, 1.0e-5);
    EXPECT_NEAR (std::sqrt (energy (k[1], 0, 5000)), 0.4 * ratio, 1.0e-5);
}
