#include "core/dsp/SwellEditStage.h"
#include "SwellEditTestSupport.h"
#include "core/dsp/StereoWidener.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
using swelltest::kPi;

// Settings that leave the signal alone wherever a stage allows it: no filter,
// Reveal open, no Damage, width 0.5, level 0 dB.
EditSettings neutral()
{
    EditSettings s;
    s.width = 0.5f;
    return s;
}

juce::AudioBuffer<float> noise (int n, float amp, unsigned seed = 7)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amp, amp);
    juce::AudioBuffer<float> b (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, d (rng));
    return b;
}

juce::AudioBuffer<float> sines (int n, float amp, double fL, double fR)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, amp * (float) std::sin (2.0 * kPi * fL * i / kRate));
        b.setSample (1, i, amp * (float) std::sin (2.0 * kPi * fR * i / kRate));
    }
    return b;
}

void run (juce::AudioBuffer<float>& b, const EditSettings& s, int landing = -1)
{
    StereoWidener w;
    w.prepare (kRate);
    swelledit::process (b.getArrayOfWritePointers(), b.getNumChannels(), b.getNumSamples(), kRate, landing < 0 ? b.getNumSamples() : landing, s, w);
}

float peakOf (const juce::AudioBuffer<float>& b, int from, int to)
{
    float p = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            p = std::max (p, std::abs (b.getSample (c, i)));
    return p;
}

double bandEnergy (const juce::AudioBuffer<float>& b, int from, int to, double loHz, double hiHz)
{
    return swelltest::bandEnergy (b, 0, from, to, kRate, loHz, hiHz);
}

double lowToHighDb (const juce::AudioBuffer<float>& b, int from, int to)
{
    return 10.0 * std::log10 (bandEnergy (b, from, to, 40.0, 250.0) / bandEnergy (b, from, to, 4000.0, 12000.0));
}

double highToMidDb (const juce::AudioBuffer<float>& b, int from, int to)
{
    return 10.0 * std::log10 (bandEnergy (b, from, to, 8000.0, 16000.0) / bandEnergy (b, from, to, 300.0, 1000.0));
}
} // namespace

TEST (SwellEditStage, LevelMapsTheMacroOntoMinus24ToPlus6Db)
{
    struct Case
    {
        float level;
        double db;
    };
    for (const auto c : { Case { 0.8f, 0.0 }, Case { 1.0f, 6.0 }, Case { 0.0f, -24.0 }, Case { -1.0f, -24.0 }, Case { 2.0f, 6.0 } })
    {
        SCOPED_TRACE (c.level);
        // Level is the last gain before the (linear below 0.9) cleaning stage, so
        // every unclipped sample is the unity-level sample times the gain.
        auto ref = sines (24000, 0.05f, 440.0, 440.0);
        auto out = ref;
        auto s = neutral();
        run (ref, s);
        s.level = c.level;
        run (out, s);
        const double g = std::pow (10.0, c.db / 20.0);
        int compared = 0;
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (ref.getSample (0, i)) * g < 0.85)
            {
                ASSERT_NEAR (out.getSample (0, i), ref.getSample (0, i) * g, 2e-5) << i;
                ++compared;
            }
        EXPECT_GT (compared, 12000);
    }
    EXPECT_EQ (swelledit::levelGain (0.8f), 1.0f);
}

TEST (SwellEditStage, NormalisesToPointSixWithAtMostEightTimesGain)
{
    struct Case
    {
        float inputPeak;
        float expectedPeak;
    };
    for (const auto c : { Case { 0.3f, 0.6f }, Case { 2.5f, 0.6f }, Case { 0.01f, 0.08f }, Case { 0.00005f, 0.00005f } })
    {
        SCOPED_TRACE (c.inputPeak);
        auto b = sines (48000, c.inputPeak, 1000.0, 1000.0);
        run (b, neutral());
        EXPECT_NEAR (peakOf (b, 4800, 43200), c.expectedPeak, c.expectedPeak * 0.01f);
    }
}

TEST (SwellEditStage, EdgesStartAndEndAtSilence)
{
    // Every fade curve and fade length, with the stages after the fades that
    // carry memory (Reveal, Damage, the widener's decorrelated copy) switched on.
    for (int curve = 0; curve < 6; ++curve)
        for (const int fade : { 0, 10, 4800 })
            for (const float width : { 0.5f, 0.7f, 1.0f })
            {
                SCOPED_TRACE (juce::String (curve) + " " + juce::String (fade) + " " + juce::String (width));
                auto b = noise (30000, 0.8f);
                auto s = neutral();
                s.fadeInCurve = s.fadeOutCurve = curve;
                s.fadeIn = s.fadeOut = fade;
                s.width = width;
                s.reveal = 0.5f;
                s.damage = 0.5f;
                run (b, s);
                for (int c = 0; c < 2; ++c)
                {
                    EXPECT_EQ (b.getSample (c, 0), 0.0f);
                    EXPECT_EQ (b.getSample (c, b.getNumSamples() - 1), 0.0f);
                }
                EXPECT_GT (peakOf (b, 0, b.getNumSamples()), 0.3f);
            }
}

TEST (SwellEditStage, FadeCurvesShapeTheEdges)
{
    struct Case
    {
        int curve;
        float atHalf;
    };
    for (const auto c : { Case { 0, 0.5f }, Case { 1, 0.25f }, Case { 2, 0.70710678f }, Case { 3, 0.5f }, Case { 4, 0.70710678f }, Case { 9, 0.5f } })
    {
        EXPECT_NEAR (swelledit::fadeGain (c.curve, 0.5f), c.atHalf, 1e-6f) << c.curve;
        EXPECT_EQ (swelledit::fadeGain (c.curve, 0.0f), 0.0f);
        EXPECT_NEAR (swelledit::fadeGain (c.curve, 1.0f), 1.0f, 1e-6f);
    }

    // A 0.1 s Exp fade-in on a steady 1 kHz tone: a quarter of the level half way.
    auto b = sines (48000, 0.5f, 1000.0, 1000.0);
    auto s = neutral();
    s.fadeIn = 4800;
    s.fadeInCurve = 1;
    run (b, s);
    EXPECT_NEAR (peakOf (b, 2400 - 24, 2400 + 24), 0.6f * 0.25f, 0.01f);
    EXPECT_NEAR (peakOf (b, 20000, 28000), 0.6f, 0.01f);
}

TEST (SwellEditStage, WidthZeroIsMonoAndHalfLeavesTheImage)
{
    auto mono = sines (24000, 0.4f, 300.0, 1100.0);
    auto s = neutral();
    s.width = 0.0f;
    run (mono, s);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_EQ (mono.getSample (0, i), mono.getSample (1, i)) << i;
    EXPECT_GT (peakOf (mono, 0, 24000), 0.1f);

    StereoWidener w;
    w.prepare (kRate);
    auto in = noise (8000, 0.5f);
    auto out = in;
    w.process (out.getWritePointer (0), out.getWritePointer (1), out.getNumSamples(), 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (c, i), in.getSample (c, i), 1e-6f) << c << " " << i;
}

TEST (SwellEditStage, WidthAboveHalfAddsDecorrelatedHighsToTheSide)
{
    // Mono input: at width 1 the side carries the all-passed mid above 150 Hz,
    // so a 2 kHz tone spreads while a 40 Hz tone stays nearly mono.
    auto sideToMidDb = [] (double freq)
    {
        StereoWidener w;
        w.prepare (kRate);
        auto b = sines (24000, 0.5f, freq, freq);
        w.process (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples(), 1.0f);
        double mid = 0, side = 0;
        for (int i = 12000; i < 24000; ++i)
        {
            const double m = 0.5 * (b.getSample (0, i) + b.getSample (1, i));
            const double sd = 0.5 * (b.getSample (0, i) - b.getSample (1, i));
            mid += m * m;
            side += sd * sd;
        }
        return 10.0 * std::log10 (side / mid);
    };
    EXPECT_NEAR (sideToMidDb (2000.0), 20.0 * std::log10 (0.7), 1.0);
    EXPECT_LT (sideToMidDb (40.0), -10.0);

    // Resetting restarts the lines: the same input gives the same output.
    StereoWidener w;
    w.prepare (kRate);
    auto a = noise (4000, 0.5f), b = a;
    w.process (a.getWritePointer (0), a.getWritePointer (1), 4000, 0.9f);
    w.reset();
    w.process (b.getWritePointer (0), b.getWritePointer (1), 4000, 0.9f);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ (a.getSample (1, i), b.getSample (1, i));
}

TEST (SwellEditStage, MovingFilterSweepsAcrossTheSwell)
{
    const int n = 96000;
    const int tenth = n / 10;
    // lowShift: how the low band (40-250 Hz against 4-12 kHz) moves from the
    // first to the last tenth; highShift: how the top band (8-16 kHz against
    // 300-1000 Hz) moves. 0 = not checked (the other side's filter is in the band).
    struct Case
    {
        const char* name;
        int mode;
        float hpfStart, hpfEnd, lpfStart, lpfEnd;
        int lowShift, highShift;
    };
    const Case cases[] = {
        { "fall only, high-pass 2000 -> 20", 2, 20.0f, 2000.0f, 20000.0f, 20000.0f, +1, 0 },
        { "rise only, high-pass 20 -> 2000", 0, 20.0f, 2000.0f, 20000.0f, 20000.0f, -1, 0 },
        { "rise only, low-pass 20000 -> 400", 0, 20.0f, 20.0f, 20000.0f, 400.0f, 0, -1 },
        { "fall only, low-pass 400 -> 20000", 2, 20.0f, 20.0f, 20000.0f, 400.0f, 0, +1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto b = noise (n, 0.5f);
        auto s = neutral();
        s.filterOn = true;
        s.filterMotion = true;
        s.filterMotionMode = c.mode;
        s.hpfStart = c.hpfStart;
        s.hpfEnd = c.hpfEnd;
        s.lpfStart = c.lpfStart;
        s.lpfEnd = c.lpfEnd;
        s.filterDrive = 0.0f;
        run (b, s);

        // White noise gives about -16 dB (low) and +11 dB (high); a 24 dB/octave
        // side an octave or more inside a band takes more than 30 dB off it.
        const double lowShift = lowToHighDb (b, n - tenth, n) - lowToHighDb (b, 0, tenth);
        const double highShift = highToMidDb (b, n - tenth, n) - highToMidDb (b, 0, tenth);
        if (c.lowShift != 0)
        {
            EXPECT_GT (c.lowShift * lowShift, 30.0) << lowShift;
        }
        if (c.highShift != 0)
        {
            EXPECT_GT (c.highShift * highShift, 30.0) << highShift;
        }
    }

    // Without motion the cutoffs stay at their start values in every mode.
    for (int mode = 0; mode < 3; ++mode)
    {
        auto b = noise (n, 0.5f);
        auto s = neutral();
        s.filterOn = true;
        s.filterMotionMode = mode;
        s.hpfStart = 20.0f;
        s.hpfEnd = 2000.0f;
        run (b, s);
        EXPECT_NEAR (lowToHighDb (b, 0, tenth), lowToHighDb (b, n - tenth, n), 3.0) << mode;
    }
}

TEST (SwellEditStage, MotionValueFollowsModeAndCurve)
{
    // Rise Only reaches 1 at the landing point and stays; Rise+Fall comes back
    // down after it; Fall Only ignores the landing point.
    EXPECT_FLOAT_EQ (swelledit::motionValue (0, 0, 0.0f, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ (swelledit::motionValue (0, 0, 0.25f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (swelledit::motionValue (0, 0, 0.75f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ (swelledit::motionValue (1, 0, 0.75f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (swelledit::motionValue (1, 0, 1.0f, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ (swelledit::motionValue (2, 0, 0.25f, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ (swelledit::motionValue (0, 1, 0.25f, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ (swelledit::motionValue (0, 2, 0.25f, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ (swelledit::motionValue (0, 3, 0.125f, 0.5f), 0.15625f);
}

TEST (SwellEditStage, BypassedFilterSidesLeaveTheSignal)
{
    // 20 Hz high-pass and 20 kHz low-pass at 44.1 kHz switch both sides off; a
    // drive of 0 leaves nothing else in the filter step.
    const double rate = 44100.0;
    auto a = noise (20000, 0.5f), b = a;
    auto s = neutral();
    s.filterDrive = 0.0f;
    StereoWidener w;
    w.prepare (rate);
    swelledit::process (a.getArrayOfWritePointers(), 2, 20000, rate, 20000, s, w);
    s.filterOn = true;
    swelledit::process (b.getArrayOfWritePointers(), 2, 20000, rate, 20000, s, w);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i));
}

TEST (SwellEditStage, RepeatsExactlyWithEveryStageOn)
{
    auto s = neutral();
    s.filterOn = s.filterMotion = true;
    s.hpfEnd = 800.0f;
    s.lpfEnd = 3000.0f;
    s.filterMotionMode = 1;
    s.filterCurve = 3;
    s.reveal = 0.4f;
    s.damage = 0.7f;
    s.width = 0.9f;
    s.level = 0.6f;
    s.fadeIn = s.fadeOut = 3000;

    StereoWidener w;
    w.prepare (kRate);
    auto a = noise (40000, 0.5f), b = a;
    swelledit::process (a.getArrayOfWritePointers(), 2, 40000, kRate, 30000, s, w);
    swelledit::process (b.getArrayOfWritePointers(), 2, 40000, kRate, 30000, s, w);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 40000; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << " " << i;
}

TEST (SwellEditStage, DamageGritFollowsTheSignal)
{
    // Silence stays silent, and the generator's sequence is the documented one.
    juce::AudioBuffer<float> b (2, 4800);
    b.clear();
    auto s = neutral();
    s.damage = 1.0f;
    run (b, s);
    EXPECT_EQ (peakOf (b, 0, 4800), 0.0f);

    swelledit::DamageNoise noiseGen;
    std::uint64_t state = 0x5EED5EEDull;
    for (int i = 0; i < 1000; ++i)
    {
        state = state * 25214903917ull + 11ull;
        const double expected = (double) ((state >> 16) & 0xFFFFFFFFull) / 4294967296.0;
        ASSERT_NEAR (noiseGen.next(), expected, 1e-6) << i;
    }
}
