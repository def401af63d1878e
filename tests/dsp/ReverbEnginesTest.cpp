#include "ReverbTestSupport.h"
#include "Rt60.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace reverbtest;
using rvtest::rt60Seconds;

namespace
{
constexpr double kRate = 48000.0;

class ReverbEngines : public ::testing::TestWithParam<ReverbCase>
{
};

std::string caseName (const ::testing::TestParamInfo<ReverbCase>& info) { return info.param.name; }

bool sameBits (const Stereo& a, const Stereo& b)
{
    return a.l.size() == b.l.size()
           && std::memcmp (a.l.data(), b.l.data(), a.l.size() * sizeof (float)) == 0
           && std::memcmp (a.r.data(), b.r.data(), a.r.size() * sizeof (float)) == 0;
}
} // namespace

// Every render starts from reset(), so whatever ran before on the same
// instance (other knobs, a different tail) leaves no trace.
TEST_P (ReverbEngines, RendersRepeatBitExactlyOnOneInstance)
{
    const auto& c = GetParam();
    auto engine = c.make();
    engine->prepare (kRate);

    const auto inL = noiseBurst (48000, 9600, 1u);
    const auto inR = noiseBurst (48000, 9600, 2u);

    Knobs a = c.defaults;
    a[7] = 1.0f;
    Knobs b = { 0.9f, 0.9f, c.preDelayMaxMs, 0.1f, 0.2f, 1.0f, 0.1f, 0.6f, 0.9f, 6.0f };

    const auto first = render (*engine, a, inL, inR);
    const auto other = render (*engine, b, inL, inR);
    const auto again = render (*engine, a, inL, inR);

    EXPECT_FALSE (sameBits (first, other));
    EXPECT_TRUE (sameBits (first, again));
}

// A knob that is NaN or infinite reads as its default; an out-of-range one as
// its nearest limit. Either way the render equals the one with the sane value.
// A reverb that splits off its input side gives process()'s samples from it,
// in pieces of any size; a side made under one Decay serves any other, and
// restarting the reverb between its pieces does not disturb it: the reverb
// fitting makes it once, as far as its passes reach, for all of them.
TEST_P (ReverbEngines, InputSideRenderedOnceServesEveryDecay)
{
    const auto& c = GetParam();
    auto maker = c.make(), user = c.make(), plain = c.make();
    const int channels = maker->sideChannels();
    ASSERT_GT (channels, 0);
    ASSERT_LE (channels, ReverbSpace::kMaxSideChannels);
    for (auto* e : { maker.get(), user.get(), plain.get() })
        e->prepare (kRate);

    const auto inL = noiseBurst (36000, 7000, 3u);
    const auto inR = noiseBurst (36000, 7000, 4u);
    std::vector<std::vector<float>> side ((size_t) channels, std::vector<float> (inL.size()));

    for (const float decay : { 0.9f, 0.2f })
    {
        Knobs k = c.defaults;
        k[1] = decay;
        k[8] = 0.6f; // duck (or shimmer) on, so the side carries it
        Knobs made = k;
        made[1] = 0.5f; // the side is made under another Decay
        maker->resetInputSide();
        maker->setParams (made.data());
        user->reset();
        user->setParams (k.data());

        Stereo out { inL, inR };
        const int total = (int) inL.size();
        constexpr int pieces[] { 1, 5, 4096, 333, 8192 };
        for (int at = 0, i = 0; at < total; ++i)
        {
            const int n = std::min (pieces[i % 5], total - at);
            std::vector<float*> s;
            for (auto& ch : side)
                s.push_back (ch.data() + at);
            maker->processInputSide (inL.data() + at, inR.data() + at, s.data(), n);
            if (i % 2 == 1)
            {
                maker->reset(); // a new pass starts the reverb again
                maker->setParams (made.data());
            }
            user->processFromSide (s.data(), out.l.data() + at, out.r.data() + at, n);
            at += n;
        }
        EXPECT_TRUE (sameBits (out, render (*plain, k, inL, inR))) << "decay " << decay;
    }
}

TEST_P (ReverbEngines, NonFiniteAndOutOfRangeKnobsBehaveAsDefaultsAndLimits)
{
    const auto& c = GetParam();
    auto engine = c.make();
    engine->prepare (kRate);
    const auto in = noiseBurst (24000, 4800);

    const auto reference = render (*engine, c.defaults, in);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        Knobs k;
        k.fill (bad);
        const auto out = render (*engine, k, in);
        EXPECT_TRUE (allFinite (out.l) && allFinite (out.r));
        EXPECT_TRUE (sameBits (reference, out)) << "knob value " << bad;
    }

    const Knobs upper = { 1.0f, 1.0f, c.preDelayMaxMs, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 12.0f };
    const Knobs lower = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -24.0f };
    Knobs huge, tiny;
    huge.fill (1.0e9f);
    tiny.fill (-1.0e9f);
    EXPECT_TRUE (sameBits (render (*engine, upper, in), render (*engine, huge, in)));
    EXPECT_TRUE (sameBits (render (*engine, lower, in), render (*engine, tiny, in)));
}

// A NaN that reaches the input poisons the lines, but reset() clears every
// state, so the next render is the same as on a fresh instance.
TEST_P (ReverbEngines, NanInputRecoversAfterReset)
{
    const auto& c = GetParam();
    const auto in = noiseBurst (24000, 2400);

    auto fresh = c.make();
    fresh->prepare (kRate);
    const auto reference = render (*fresh, wetKnobs (c), in);

    auto engine = c.make();
    engine->prepare (kRate);
    engine->setParams (wetKnobs (c).data());
    float l = 0.0f, r = 0.0f;
    engine->process (std::numeric_limits<float>::quiet_NaN(), 0.5f, l, r);
    for (int i = 0; i < 12000; ++i)
        engine->process (0.0f, 0.0f, l, r);
    EXPECT_FALSE (std::isfinite (l)) << "the NaN should have reached the tail";

    EXPECT_TRUE (sameBits (reference, render (*engine, wetKnobs (c), in)));
}

TEST_P (ReverbEngines, ProcessBeforePrepareIsSilentAndSafe)
{
    auto engine = GetParam().make();
    engine->setParams (GetParam().defaults.data());
    engine->reset();
    float l = 1.0f, r = 1.0f;
    engine->process (0.5f, -0.5f, l, r);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

// Width 0 folds the wet pair to mono; the default width keeps a mono input's
// tail decorrelated between the channels.
TEST_P (ReverbEngines, WidthZeroIsMonoDefaultWidthIsStereo)
{
    const auto& c = GetParam();
    auto engine = c.make();
    engine->prepare (kRate);
    const auto in = impulse (24000);

    Knobs k = wetKnobs (c);
    k[6] = 0.0f;
    const auto mono = render (*engine, k, in);
    EXPECT_EQ (mono.l, mono.r);
    EXPECT_GT (rms (mono.l, 0, mono.l.size()), 1.0e-4);

    const auto stereo = render (*engine, wetKnobs (c), in);
    double diff = 0.0, sum = 0.0;
    for (size_t i = 0; i < stereo.l.size(); ++i)
    {
        diff += std::pow (stereo.l[i] - stereo.r[i], 2.0);
        sum += std::pow (stereo.l[i] + stereo.r[i], 2.0);
    }
    EXPECT_GT (diff, 0.05 * sum);
}

// RT60 from the impulse response (Schroeder integration, -5 to -35 dB fit)
// at Decay 0, 0.5 and 1, printed next to the decay time the knob asks for.
TEST_P (ReverbEngines, Rt60GrowsWithDecayAndResetSilences)
{
    const auto& c = GetParam();
    auto engine = c.make();
    engine->prepare (kRate);

    double previous = 0.0;
    for (float decay : { 0.0f, 0.5f, 1.0f })
    {
        Knobs k = wetKnobs (c);
        k[1] = decay;
        k[2] = 0.0f;
        const double nominal = c.decaySeconds (decay);
        const auto frames = (size_t) ((0.75 * nominal + 2.0) * kRate);
        const auto ir = render (*engine, k, impulse (frames));
        const double rt60 = rt60Seconds (ir.l, ir.r, kRate);

        std::printf ("[ RT60     ] %-12s decay %.1f  knob T %6.2f s  measured RT60 %6.2f s\n", c.name.c_str(), decay, nominal, rt60);
        ASSERT_TRUE (std::isfinite (rt60)) << "decay " << decay;
        EXPECT_GT (rt60, previous) << "decay " << decay;
        previous = rt60;

        engine->reset();
        const std::vector<float> zeros (24000, 0.0f);
        const auto after = run (*engine, zeros, zeros);
        EXPECT_EQ (peak (after.l), 0.0f);
        EXPECT_EQ (peak (after.r), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Reverbs, ReverbEngines, ::testing::ValuesIn (reverbCases()), caseName);

// ---------------------------------------------------------------------------
// Extreme knobs at every supported rate: full-scale noise and an impulse stay
// finite and bounded and die away. The tails run 30 s at 44.1 and 48 kHz;
// at 96 and 192 kHz (same structure, more frames) 6 s keeps the suite short.
// Size 0 and 1 swap between noise and impulse from one rate to the next, so
// each pairing runs with a 30 s tail.
struct StabilityCase
{
    ReverbCase reverb;
    double rate;
};

class ReverbStability : public ::testing::TestWithParam<StabilityCase>
{
};

// Flushes denormals for the scope, as an audio render thread does; long
// tails decay into the denormal range, where they only cost time.
struct ScopedFlushDenormals
{
#if defined(__SSE__)
    unsigned int saved = _mm_getcsr();
    ScopedFlushDenormals() { _mm_setcsr (saved | 0x8040u); } // FTZ | DAZ
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }
#endif
};

TEST_P (ReverbStability, ExtremeKnobsStayFiniteAndDecay)
{
    const ScopedFlushDenormals noDenormals;
    const auto& c = GetParam().reverb;
    const double rate = GetParam().rate;
    auto engine = c.make();
    engine->prepare (rate);

    const auto second = (size_t) rate;
    const bool longTail = rate < 50000.0;
    const size_t tail = (longTail ? 30 : 6) * second;
    const double minDrop = longTail ? 0.01 : 0.3; // -40 dB after 30 s, -10 dB after 6 s

    struct Drive
    {
        const char* what;
        float size;
        std::vector<float> input;
        size_t tailStart;
    };
    const size_t burst = second / 4;
    const bool swap = rate == 48000.0 || rate == 192000.0;
    const Drive drives[] = {
        { swap ? "noise, size 0" : "noise, size 1", swap ? 0.0f : 1.0f, noiseBurst (burst + tail, burst), burst },
        { swap ? "impulse, size 1" : "impulse, size 0", swap ? 1.0f : 0.0f, impulse (1 + tail), 1 },
    };

    for (const auto& d : drives)
    {
        Knobs k = wetKnobs (c);
        k[0] = d.size;
        k[1] = 1.0f; // longest decay
        k[4] = 1.0f; // most diffusion
        k[5] = 1.0f; // deepest modulation
        k[9] = 12.0f;
        if (! hasDuck (c))
            k[8] = 1.0f; // full shimmer feedback

        const auto out = render (*engine, k, d.input);
        ASSERT_TRUE (allFinite (out.l) && allFinite (out.r)) << d.what;
        EXPECT_LE (std::max (peak (out.l), peak (out.r)), 1.0f) << d.what;

        const double early = rms (out.l, d.tailStart, d.tailStart + second) + rms (out.r, d.tailStart, d.tailStart + second);
        const double late = rms (out.l, out.l.size() - second, out.l.size()) + rms (out.r, out.r.size() - second, out.r.size());
        EXPECT_GT (early, 1.0e-3) << d.what;
        std::printf ("[ TAIL     ] %-12s %6.0f Hz %-16s last second %6.1f dB\n", c.name.c_str(), rate, d.what, 20.0 * std::log10 (late / early));
        EXPECT_LT (late, early * minDrop) << d.what << ": last second " << 20.0 * std::log10 (late / early) << " dB";
    }
}

std::vector<StabilityCase> stabilityCases()
{
    std::vector<StabilityCase> cases;
    for (const auto& r : reverbCases())
        for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            cases.push_back ({ r, rate });
    return cases;
}

std::string stabilityName (const ::testing::TestParamInfo<StabilityCase>& p)
{
    return p.param.reverb.name + "_" + std::to_string ((int) p.param.rate);
}

INSTANTIATE_TEST_SUITE_P (Reverbs, ReverbStability, ::testing::ValuesIn (stabilityCases()), stabilityName);

// ---------------------------------------------------------------------------
// The pre-delay line holds the latest early reflection behind the longest
// pre-delay: at 250 ms and Size 1 the 23 ms tap lands at 250 + 23 x 1.6 ms and
// nothing arrives before the pre-delay.
TEST (VelvetHallEarlyReflections, LatestTapArrivesAfterLongestPreDelay)
{
    VelvetHall hall;
    hall.prepare (kRate);
    Knobs k = defaultsOf<VelvetHall>();
    k[0] = 1.0f; // size factor 1.6
    k[2] = 250.0f; // longest pre-delay
    k[3] = 1.0f; // brightest tone, least smearing
    k[7] = 1.0f;
    k[8] = 0.0f;
    const auto out = render (hall, k, impulse (15000));

    const auto preDelay = (size_t) (0.25 * kRate);
    EXPECT_LT (peak (std::vector<float> (out.l.begin(), out.l.begin() + (long) preDelay - 10)), 1.0e-6f);

    const auto expected = (size_t) std::lround ((0.25 + 0.023 * 1.6) * kRate);
    size_t at = 0;
    float best = 0.0f;
    for (size_t i = expected - 60; i < expected + 20; ++i)
        if (std::abs (out.l[i]) > best)
        {
            best = std::abs (out.l[i]);
            at = i;
        }
    EXPECT_GT (best, 0.01f);
    EXPECT_GE (at + 2, expected);
    EXPECT_LE (at, expected + 1);
}
