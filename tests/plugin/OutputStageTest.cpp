/*
 * Runs audio through a whole RevenantProcessor and checks what leaves processBlock: output gain,
 * filters, handling of odd transports and non-finite input, scope peaks and latency. A test sets
 * parameters, calls prepareToPlay, processes blocks in place and compares the buffer with a copy
 * of its input or a computed value. The order matters: a gain set before prepareToPlay applies at
 * once, while one set afterwards is reached through a ramp.
 */
#include "PluginProcessor.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Feeds a sine through processBlock and returns the steady-state gain (dB).
double sineGainDb (RevenantProcessor& p, double rate, double freq, int block = 512)
{
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    const int total = (int) (rate * 0.6);
    double inSq = 0, outSq = 0;
    for (int start = 0; start < total; start += block)
    {
        // The phase comes from the absolute sample index, so the sine runs on without a click from
        // block to block. A jump would add other frequencies and distort the measured gain.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buf.setSample (c, i, (float) std::sin (2.0 * kPi * freq * (start + i) / rate));
        // processBlock overwrites its buffer, so the input has to be copied before the call.
        juce::AudioBuffer<float> in;
        in.makeCopyOf (buf);
        p.processBlock (buf, midi);
        if (start > total / 2) // after the cutoff glide and the filter settle
            for (int i = 0; i < block; ++i)
            {
                inSq += in.getSample (0, i) * in.getSample (0, i);
                outSq += buf.getSample (0, i) * buf.getSample (0, i);
            }
    }
    // Both sums are energies, hence 10 and not 20 times the logarithm. They cover the same samples
    // of the left channel, so the window length cancels out.
    return 10.0 * std::log10 (outSq / inSq);
}

void setPlain (RevenantProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    // setValueNotifyingHost takes a value from 0 to 1, so the plain value, such as -6 dB or 100
    // Hz, goes through the parameter's own range first.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}
} // namespace

TEST (OutputStage, DefaultsPassTheInputTimesTheOutputGain)
{
    RevenantProcessor p;
    p.prepareToPlay (48000.0, 256);
    setPlain (p, "output", -6.0f);
    p.prepareToPlay (48000.0, 256); // gain set without a ramp
    juce::AudioBuffer<float> buf (2, 256);
    juce::MidiBuffer midi;
    // The values run from -1.28 to 1.28 and the channels differ by 0.01 at each index. Clipping
    // the input at full scale or mixing the channels would therefore show up.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buf.setSample (c, i, 0.01f * (float) (i - 128 + c));
    juce::AudioBuffer<float> in;
    in.makeCopyOf (buf);
    p.processBlock (buf, midi);
    const float g = std::pow (10.0f, -6.0f / 20.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (buf.getSample (c, i), in.getSample (c, i) * g, 1.0e-6f);
}

TEST (OutputStage, GainChangesRampLinearlyOverTwentyMilliseconds)
{
    RevenantProcessor p;
    p.prepareToPlay (48000.0, 2048);
    // Set after prepareToPlay, so the gain has to travel from 1.0 to about 1.995. The input is a
    // constant 1, which makes each output sample the gain at that moment.
    setPlain (p, "output", 6.0f);
    juce::AudioBuffer<float> buf (1, 2048);
    juce::MidiBuffer midi;
    for (int i = 0; i < 2048; ++i)
        buf.setSample (0, i, 1.0f);
    p.processBlock (buf, midi);
    const int ramp = (int) (0.02 * 48000.0); // 960
    const float target = std::pow (10.0f, 6.0f / 20.0f);
    EXPECT_GT (buf.getSample (0, 0), 1.0f);
    EXPECT_LT (buf.getSample (0, ramp / 2), target);
    // Halfway, at sample 480, a linear ramp stands near 1.498. The tolerance of 0.01 covers about
    // ten of its steps, which are roughly 0.001 each.
    EXPECT_NEAR (buf.getSample (0, ramp / 2), 1.0f + (target - 1.0f) * 0.5f, 0.01f);
    EXPECT_NEAR (buf.getSample (0, ramp + 10), target, 1.0e-5f);
    setPlain (p, "output", -24.0f);
    // Two blocks are 4096 samples, well past the 960 of the ramp, so the last sample shows the
    // settled gain of about 0.063.
    for (int b = 0; b < 2; ++b)
    {
        for (int i = 0; i < 2048; ++i)
            buf.setSample (0, i, 1.0f);
        p.processBlock (buf, midi);
    }
    EXPECT_NEAR (buf.getSample (0, 2047), std::pow (10.0f, -24.0f / 20.0f), 1.0e-5f);
}

TEST (OutputStage, FilterCornersSitAtMinusThreeDecibels)
{
    struct Case
    {
        const char* id;
        float cutoff;
        double rate;
    };
    const Case cases[] = {
        { "out_hpf", 100.0f, 48000.0 },
        { "out_hpf", 1000.0f, 44100.0 },
        { "out_lpf", 1000.0f, 48000.0 },
        { "out_lpf", 5000.0f, 96000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.cutoff) + " @ " + juce::String (c.rate));
        RevenantProcessor p;
        setPlain (p, c.id, c.cutoff);
        p.prepareToPlay (c.rate, 512);
        // At its corner the filter passes half the power, and 10 x log10 (1/2) is -3.01 dB.
        EXPECT_NEAR (sineGainDb (p, c.rate, c.cutoff), -3.01, 0.3);
        // An octave into the stop band a 12 dB/octave filter is near -12 dB.
        const double stop = juce::String (c.id) == "out_hpf" ? c.cutoff / 2.0 : c.cutoff * 2.0;
        // A fresh processor keeps the first sine's filter state out of this measurement.
        RevenantProcessor q;
        setPlain (q, c.id, c.cutoff);
        q.prepareToPlay (c.rate, 512);
        // For a second-order Butterworth response one octave out, the power falls to 1/17, which
        // is -12.3 dB.
        EXPECT_NEAR (sineGainDb (q, c.rate, stop), -12.3, 1.0);
    }
}

TEST (OutputStage, WetTargetLeavesTheDryPathAlone)
{
    RevenantProcessor p;
    setPlain (p, "out_lpf", 500.0f);
    p.settings.output.outFilterWet = true;
    p.prepareToPlay (48000.0, 512);
    // The sine lies a decade above the 500 Hz low-pass, so any filtering of the dry path would be
    // plain to see.
    EXPECT_NEAR (sineGainDb (p, 48000.0, 5000.0), 0.0, 1.0e-4);
    p.settings.output.outFilterWet = false;
    // The switch takes effect without a new prepareToPlay. A 12 dB per octave filter loses about
    // 40 dB over a decade, so -30 leaves room.
    EXPECT_LT (sineGainDb (p, 48000.0, 5000.0), -30.0);
}

TEST (OutputStage, BadTransportsMonoAndOddBlocksKeepWorking)
{
    struct Case
    {
        const char* name;
        void (*setup) (TestPlayHead&);
        // The values the processor should publish for the broken input. A missing or NaN tempo
        // becomes 120, while a numeric one is clamped, 0 to 1 and 1.0e9 to 999. A metre of 0/0
        // becomes 1/1.
        double bpm;
        int num, den;
    };
    const Case cases[] = {
        { "no position", [] (TestPlayHead& h)
            { h.present = false; },
            120,
            4,
            4 },
        { "no tempo", [] (TestPlayHead& h)
            { h.bpm.reset(); },
            120,
            4,
            4 },
        { "tempo NaN", [] (TestPlayHead& h)
            { h.bpm = std::numeric_limits<double>::quiet_NaN(); },
            120,
            4,
            4 },
        { "tempo 0", [] (TestPlayHead& h)
            { h.bpm = 0.0; },
            1,
            4,
            4 },
        { "tempo huge", [] (TestPlayHead& h)
            { h.bpm = 1.0e9; },
            999,
            4,
            4 },
        { "metre 0/0", [] (TestPlayHead& h)
            { h.signature = juce::AudioPlayHead::TimeSignature { 0, 0 }; },
            120,
            1,
            1 },
        { "ppq inf, loop reversed", [] (TestPlayHead& h)
            { h.ppq = std::numeric_limits<double>::infinity(); h.loop = juce::AudioPlayHead::LoopPoints { 8.0, 4.0 }; },
            120,
            4,
            4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RevenantProcessor p;
        TestPlayHead head;
        c.setup (head);
        p.setPlayHead (&head);
        p.prepareToPlay (44100.0, 64);
        juce::MidiBuffer midi;
        // The empty block must pass without trouble, and the one of 300 samples must come out
        // complete although 64 were announced.
        for (int n : { 0, 1, 63, 64, 300 }) // 300 is more than announced
            for (int ch : { 1, 2 })
            {
                juce::AudioBuffer<float> buf (ch, n);
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < ch; ++k)
                        buf.setSample (k, i, 0.25f);
                p.processBlock (buf, midi);
                for (int k = 0; k < ch; ++k)
                    for (int i = 0; i < n; ++i)
                        ASSERT_FLOAT_EQ (buf.getSample (k, i), 0.25f);
            }
        EXPECT_DOUBLE_EQ (p.transport.hostBpm.load(), c.bpm);
        EXPECT_EQ (p.transport.hostNumerator.load(), c.num);
        EXPECT_EQ (p.transport.hostDenominator.load(), c.den);
        EXPECT_TRUE (std::isfinite (p.transport.hostPpq.load()));
        // In the last case the loop ends at 4 but starts at 8, so it must be rejected as a range.
        EXPECT_FALSE (p.transport.hostLoopValid.load());
    }
}

TEST (OutputStage, NonFiniteInputNeverReachesTheHost)
{
    RevenantProcessor p;
    // Switches a recursive filter into the path. One NaN in its state would otherwise feed back
    // into all later output.
    setPlain (p, "out_hpf", 200.0f);
    p.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buf (2, 128);
    juce::MidiBuffer midi;
    buf.clear();
    buf.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    buf.setSample (1, 20, std::numeric_limits<float>::infinity());
    // The buffer is not refilled, so each later block processes the output of the one before. This
    // shows whether the bad samples linger in the filter.
    for (int b = 0; b < 4; ++b)
    {
        p.processBlock (buf, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE (std::isfinite (buf.getSample (c, i)));
    }
    // and the filtered output comes back afterwards instead of staying silent
    for (int i = 0; i < 128; ++i)
        buf.setSample (0, i, std::sin (0.2f * (float) i));
    p.processBlock (buf, midi);
    // The sine is near 1.5 kHz, far above the 200 Hz high-pass, so most of its amplitude of 1
    // should return within this block.
    EXPECT_GT (buf.getMagnitude (0, 0, 128), 0.3f);
}

TEST (OutputStage, ScopeRingHoldsPeaksPerFiveHundredTwelveSamples)
{
    RevenantProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buf (1, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 3; ++b)
    {
        buf.clear();
        // A single spike in an otherwise silent block: its full height must appear in the ring,
        // where an average would nearly hide it.
        buf.setSample (0, 100, 0.1f * (float) (b + 1)); // mono: left read for both sides
        p.processBlock (buf, midi);
    }
    float ring[512];
    p.scopeFeed() (ring);
    // The newest peak sits at the end and older ones before it. Three blocks of 512 samples fill
    // three entries, and the rest still read 0.
    EXPECT_FLOAT_EQ (ring[509], 0.1f);
    EXPECT_FLOAT_EQ (ring[510], 0.2f);
    EXPECT_FLOAT_EQ (ring[511], 0.3f);
    EXPECT_FLOAT_EQ (ring[0], 0.0f);
}

TEST (OutputStage, LatencyIsZeroWhileLivePreverbIsOff)
{
    RevenantProcessor p;
    p.prepareToPlay (48000.0, 512);
    // The host uses this number to line up tracks, so the plug-in must not claim a delay it does
    // not add.
    EXPECT_EQ (p.getLatencySamples(), 0);
}
