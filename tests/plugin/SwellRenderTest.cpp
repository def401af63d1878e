/*
 * Exercises the offline swell render end to end, from a source and settings to the finished
 * buffer, and then the closed-form maths behind it. Most tests load generated audio into the vault
 * with loadSource(), change settings or tempo, call render() on the test's own thread and compare
 * the copy it returns with the source or with studio.tailBuffer. The tests of the render thread
 * call requestRender() instead and poll atomic flags until the work ends. The order of setup
 * matters: loadSource() resets the trims and the tail start, and useDelay() and useReverb() reload
 * default knobs, so specific values are set after them. Lifecycle tests build their own processor,
 * because the fixture's one is already prepared.
 */
#include "PluginProcessor.h"
#include "engines/layout/KnobLayouts.h"
#include "support/TestPlayHead.h"
#include "vault/SwellMath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// The fixed seed makes two calls with equal arguments give the same samples, so a failure can be
// reproduced. One generator runs on from the left channel into the right, so the channels differ
// and a swap or a mono mix would show.
juce::AudioBuffer<float> noise (int n, float amp, int seed = 1)
{
    juce::AudioBuffer<float> b (2, n);
    juce::Random r (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, amp * (2.0f * r.nextFloat() - 1.0f));
    return b;
}

// Both channels carry the same sine, starting at phase zero.
juce::AudioBuffer<float> sine (int n, double freq, float amp)
{
    juce::AudioBuffer<float> b (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, amp * (float) std::sin (2.0 * kPi * freq * i / kRate));
    return b;
}

// Undoes the final DC blocker's recursion: x[j] - x[j-1] = y[j] - 0.9995 y[j-1].
float blockerInput (const float* y, int j) { return y[j] - 0.9995f * y[j - 1]; }

double zeroCrossingFrequency (const float* x, int n)
{
    int crossings = 0;
    double first = -1.0, last = -1.0;
    for (int i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation places the crossing between two samples: from -0.1 to 0.3 it
            // lies a quarter of the way, at i - 0.75. The branch condition makes the two values
            // differ, so the divisor is never zero.
            const double t = (i - 1) + (double) -x[i - 1] / ((double) x[i] - (double) x[i - 1]);
            first = first < 0.0 ? t : first;
            last = t;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : (crossings - 1) * kRate / (last - first);
}

// Holds a prepared processor at 48 kHz with both effects off, 120 BPM in 4/4 and a swell of one
// bar, which makes the default body 96000 samples long. Tests state just what they change from
// there.
class SwellRender : public ::testing::Test
{
protected:
    std::unique_ptr<RevenantProcessor> p = std::make_unique<RevenantProcessor>();

    void SetUp() override
    {
        // Preparing comes first, and the settings are written over whatever it and the constructor
        // leave behind.
        p->prepareToPlay (kRate, 512);
        // Neutral settings whatever preset the constructor applied.
        useDelay (0);
        useReverb (0);
        p->settings.chain.routingMode = 0;
        p->settings.chain.pitchSemitones = 0.0f;
        p->settings.chain.delayBlend = 0.0f;
        p->settings.chain.reverbBlend = 1.0f;
        p->settings.chain.delaySwell = 0.5f;
        p->settings.macros.pull = 0.5f;
        p->settings.macros.tail = 0.35f;
        p->settings.macros.ghost = 0.0f;
        p->settings.macros.ringout = 0.35f;
        p->settings.chain.delaySync = false;
        p->studio.swellBars = 1.0f;
        p->studio.keepPitch = true;
        setTempo (120.0, 4, 4);
    }

    // Selects a delay and loads that flavour's default knobs, since the same knob index can mean
    // something else in another flavour. Call it before setting single knobs, or they are
    // overwritten.
    void useDelay (int flavor)
    {
        p->settings.chain.delayFlavor = flavor;
        const auto layout = delayKnobLayout (flavor);
        for (int i = 0; i < layout.size(); ++i)
            p->settings.knobs.delay[(size_t) i] = layout[i].defaultValue;
    }

    void useReverb (int flavor)
    {
        p->settings.chain.reverbFlavor = flavor;
        const auto layout = reverbKnobLayout (flavor);
        for (int i = 0; i < layout.size(); ++i)
            p->settings.knobs.reverb[(size_t) i] = layout[i].defaultValue;
    }

    // Writes the tempo straight into the transport state, so a render can use it without a play
    // head or a processed block.
    void setTempo (double bpm, int num, int den)
    {
        p->transport.hostBpm = bpm;
        p->transport.hostNumerator = num;
        p->transport.hostDenominator = den;
    }

    // Puts audio into source slot 0 and selects trimIn to trimOut, where a negative trimOut means
    // the end of the audio. It also leaves print view and sets tailStart to -1, so a test with its
    // own tail start must set it after this call.
    void loadSource (const juce::AudioBuffer<float>& audio, int trimIn = 0, int trimOut = -1)
    {
        // The processor has a render thread of its own, so the slot and the selection change
        // together under the render lock.
        std::lock_guard<RenderLock> lock (p->renderLock);
        auto& slot = p->vault.sources[0];
        slot.audio.makeCopyOf (audio);
        slot.numSamples = audio.getNumSamples();
        slot.status = VaultSlot::statusSource;
        slot.sampleRate = kRate;
        p->vault.activeSource = 0;
        p->vault.viewingPrint = false;
        p->vault.trimIn = trimIn;
        p->vault.trimOut = trimOut < 0 ? audio.getNumSamples() : trimOut;
        p->vault.tailStart = -1;
    }

    // Renders synchronously and returns a copy, which stays intact when a later render rewrites
    // swellBuffer. After a failed render nothing is copied and the samples are unset, so check
    // swellValid before reading them.
    juce::AudioBuffer<float> render()
    {
        p->studio.regenerateSwell();
        juce::AudioBuffer<float> out (2, std::max (0, p->studio.swellLength.load()));
        if (p->studio.swellValid.load())
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, 0, p->studio.swellBuffer, c, 0, out.getNumSamples());
        return out;
    }

    // Compares the bits, not the values: 0.0 and -0.0 count as different, and NaNs with the same
    // pattern count as equal. That is stricter than a tolerance and suits tests of repeatability.
    static bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < 2; ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }
};

// A delay engine that only counts frames; it can raise a flag once started and
// can be slowed down so that a whole pass takes a while.
struct CountingDelay : DelayMachine
{
    // A reference to a counter owned by the test, so the count can still be read after the
    // processor has destroyed this engine.
    std::atomic<long>& frames;
    // May be null, in which case no flag is raised.
    std::atomic<bool>* raiseAt1000;
    bool slow;
    CountingDelay (std::atomic<long>& f, std::atomic<bool>* flag, bool slowPass = false)
        : frames (f), raiseAt1000 (flag), slow (slowPass) {}
    void prepare (double) override {}
    void reset() override {}
    void setParams (const float*) override {}
    void process (float inL, float inR, float& outL, float& outR) override
    {
        const long n = ++frames;
        // Equality rather than >= raises the flag once, so a test that clears it afterwards does
        // not see it set again by later frames.
        if (n == 1000 && raiseAt1000 != nullptr)
            raiseAt1000->store (true);
        // One millisecond per 8192 frames adds at least 175 ms to a 30 s pass of 1440000 frames,
        // which leaves another thread time to interrupt it.
        if (slow && n % 8192 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        outL = 0.5f * inL;
        outR = 0.5f * inR;
    }
};
} // namespace

// ---------------------------------------------------------------------------
// Length from tempo and metre

TEST_F (SwellRender, LengthFollowsTempoMetreAndBars)
{
    struct Case
    {
        double bpm;
        int num, den;
        float bars;
        int expected;
    };
    // A bar lasts num * 4 / den quarter notes. In 6/8 at 60 BPM that is 3 s, so two bars give 6 s
    // or 288000 samples. Half a bar of 7/8 at 140 BPM is 1.75 quarters, or 0.75 s, written as a
    // formula so that it truncates to an integer as a computed length would.
    const Case cases[] = {
        { 120.0, 4, 4, 1.0f, 96000 },
        { 60.0, 6, 8, 2.0f, 288000 },
        { 140.0, 7, 8, 0.5f, (int) (0.5 * 60.0 / 140.0 * 3.5 * kRate) },
    };
    // 300000 samples exceed the longest case of 288000, so the source never limits the length.
    loadSource (noise (300000, 0.2f)); // no effects: the swell is the selection itself
    for (const auto& c : cases)
    {
        setTempo (c.bpm, c.num, c.den);
        p->studio.swellBars = c.bars;
        render();
        ASSERT_TRUE (p->studio.swellValid.load());
        EXPECT_EQ (p->studio.swellBodyLength.load(), c.expected) << c.bpm << " " << c.num << "/" << c.den;
        EXPECT_EQ (p->studio.swellLength.load(), c.expected) << "a dry selection has no ringout";
    }
}

TEST_F (SwellRender, HostWithoutTempoRendersAt120OrTheLastRealTempo)
{
    loadSource (noise (200000, 0.2f));
    TestPlayHead head;
    head.bpm = 0.0; // a host that reports tempo 0
    p->setPlayHead (&head);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    block.clear();
    // Processing a block is what lets the processor read the play head; the render that follows
    // then works from the tempo it kept.
    p->processBlock (block, midi);
    render();
    // One 4/4 bar at 120 BPM lasts 2 s. At 80 BPM, below, it lasts 3 s, which is 144000 samples.
    EXPECT_EQ (p->studio.swellBodyLength.load(), 96000);

    head.bpm = 80.0;
    p->processBlock (block, midi);
    render();
    EXPECT_EQ (p->studio.swellBodyLength.load(), 144000);

    head.bpm = 0.0;
    p->processBlock (block, midi);
    render();
    EXPECT_EQ (p->studio.swellBodyLength.load(), 144000) << "the last real tempo stays in use";
    // The play head is local to this test while the processor lives until the fixture is
    // destroyed, so the pointer must be dropped here.
    p->setPlayHead (nullptr);
}

// ---------------------------------------------------------------------------
// Reversal and alignment

TEST_F (SwellRender, DrySwellIsTheReversedSelectionEndingOnItsFirstSample)
{
    const int trimIn = 5000;
    auto src = noise (200000, 0.25f);
    loadSource (src, trimIn);
    p->settings.macros.ringout = 1.0f; // must not add a ringout without a wet tail
    const auto swell = render();
    ASSERT_TRUE (p->studio.swellValid.load());
    const int len = 96000;
    ASSERT_EQ (swell.getNumSamples(), len);

    // Away from the edge fades, the swell is the reversed selection.
    for (int c = 0; c < 2; ++c)
    {
        const float* y = swell.getReadPointer (c);
        const float* x = src.getReadPointer (c) + trimIn;
        float worst = 0.0f;
        // The first 1000 and last 3000 samples are left out because the edge fades change them.
        for (int j = 1000; j < len - 3000; ++j)
        {
            // Body sample j plays x[len - 1 - j] and the one before it plays x[len - j], so their
            // difference is what the blocker took in. For j = 1000 that is x[94999] - x[95000];
            // the last sample, j = 95999, plays x[0], the start of the selection.
            const float expected = x[len - 1 - j] - x[len - j];
            worst = std::max (worst, std::abs (blockerInput (y, j) - expected));
        }
        EXPECT_LT (worst, 1.0e-5f) << "channel " << c;
    }
}

TEST_F (SwellRender, MarkerClickInTheSourceLandsAtTheMirroredBodySample)
{
    const int trimIn = 7000, offset = 3000;
    juce::AudioBuffer<float> src (2, 150000);
    src.clear();
    src.setSample (0, trimIn + offset, 0.5f);
    src.setSample (1, trimIn + offset, 0.5f);
    loadSource (src, trimIn);
    const auto swell = render();
    ASSERT_EQ (swell.getNumSamples(), 96000);
    // Searching by magnitude finds the click whatever its sign. The DC blocker does not move it:
    // the sample after a 0.5 click is 0.5 * 0.9995 - 0.5 = -0.00025, far below the peak.
    const int peakAt = (int) (std::max_element (swell.getReadPointer (0), swell.getReadPointer (0) + 96000, [] (float a, float b)
                                  { return std::abs (a) < std::abs (b); })
                              - swell.getReadPointer (0));
    // The mirrored position is 96000 - 1 - 3000 = 92999. An error of one sample in the reversal
    // fails here.
    EXPECT_EQ (peakAt, p->studio.swellBodyLength.load() - 1 - offset);
}

TEST_F (SwellRender, WetSwellEndsExactlyOnTheTailStartSample)
{
    loadSource (noise (24000, 0.3f));
    useReverb (1);
    p->settings.macros.ringout = 0.0f;
    // Covers the three ways to place the landing point: -1 for the end of the selection, 0 for its
    // start, and a position inside it.
    for (int tailStart : { -1, 0, 9000 })
    {
        p->vault.tailStart = tailStart;
        const auto swell = render();
        ASSERT_TRUE (p->studio.swellValid.load());
        const int len = p->studio.swellBodyLength.load();
        ASSERT_EQ (swell.getNumSamples(), len);
        // Position in tailBuffer on which the last body sample should land.
        const int tailOff = tailStart < 0 ? 24000 : tailStart;
        const float* y = swell.getReadPointer (0);
        const float* t = p->studio.tailBuffer.getReadPointer (0);
        // Best alignment of body sample j with tail sample tailOff + len - 1 - j + lag.
        double best = -1.0;
        int bestLag = 99;
        // Trying neighbouring lags tells a render that is one sample early or late from one that
        // is merely a little different. The right alignment must win at lag 0.
        for (int lag = -2; lag <= 2; ++lag)
        {
            double dot = 0.0, ey = 0.0, et = 0.0;
            for (int j = len / 2; j < len - 4000; ++j)
            {
                const double a = blockerInput (y, j);
                // Both signals are compared as sample differences, since the blocker's input can
                // be recovered from the output just in that form. The reversal makes the earlier
                // body sample the later tail sample, hence the index one higher in the second
                // term.
                const double b = t[tailOff + len - 1 - j + lag] - t[tailOff + len - j + lag];
                dot += a * b;
                ey += a * a;
                et += b * b;
            }
            // Normalising by both energies makes the score independent of level. The tiny constant
            // avoids a division by zero when a signal is silent.
            const double corr = dot / std::sqrt (ey * et + 1e-30);
            if (corr > best)
                best = corr;
            if (corr == best)
                bestLag = lag;
        }
        EXPECT_EQ (bestLag, 0) << "tail start " << tailStart;
        EXPECT_GT (best, 0.999) << "tail start " << tailStart;
    }
}

TEST_F (SwellRender, ShortTailKeepsPitchWithSilenceOrIsStretchedLower)
{
    // A 32 s swell from a 1 s sine: the 30 s render cap leaves less tail than swell.
    loadSource (sine (48000, 1000.0, 0.3f));
    // The knob values follow useDelay(), which would otherwise replace them with the defaults.
    useDelay (2);
    p->settings.knobs.delay[0] = 120.0f; // Time
    p->settings.knobs.delay[3] = 0.0f; // Character: no quantiser
    setTempo (60.0, 4, 4);
    p->studio.swellBars = 8.0f;

    p->studio.keepPitch = true;
    const auto kept = render();
    ASSERT_TRUE (p->studio.swellValid.load());
    const int swellLen = p->studio.swellBodyLength.load();
    ASSERT_EQ (swellLen, 32 * 48000);
    const int workLen = (int) (30 * kRate);
    // The tail starts after the 48000 source samples, so 1440000 - 48000 = 1392000 samples are
    // left for a body of 1536000. The missing 144000 samples are 3 s.
    const int tailAvail = workLen - 48000;
    const int pad = swellLen - tailAvail;
    // Reversed, the end of the tail comes first, so the missing part shows up as silence at the
    // start of the swell. It must be exactly zero, not just quiet.
    float lead = 0.0f;
    for (int j = 0; j < pad; ++j)
        lead = std::max (lead, std::abs (kept.getSample (0, j)));
    EXPECT_EQ (lead, 0.0f);
    const int window = 24000;
    // Measures half a second close to the landing point but 6000 samples before the end, clear of
    // the closing fade.
    const double keptFreq = zeroCrossingFrequency (kept.getReadPointer (0) + swellLen - 6000 - window, window);
    EXPECT_NEAR (keptFreq, 1000.0, 10.0);

    p->studio.keepPitch = false;
    const auto stretched = render();
    ASSERT_EQ (p->studio.swellBodyLength.load(), swellLen);
    // Looks in the middle of what was silence before. At about 906 Hz a period is some 53 samples,
    // so two samples 7 apart cannot both sit on a zero crossing.
    EXPECT_GT (std::abs (stretched.getSample (0, pad / 2)) + std::abs (stretched.getSample (0, pad / 2 + 7)), 0.0f)
        << "the stretched tail fills the whole swell";
    const double stretchedFreq = zeroCrossingFrequency (stretched.getReadPointer (0) + swellLen - 6000 - window, window);
    // Stretching 1392000 samples over 1536000 lowers the pitch by the same ratio: 1000 * 0.90625 =
    // 906.25 Hz. A tolerance of 10 Hz separates that clearly from the kept pitch.
    EXPECT_NEAR (stretchedFreq, 1000.0 * tailAvail / swellLen, 10.0);
}

TEST_F (SwellRender, PitchStageShiftsWithoutMovingTheMaterialInTime)
{
    // A 500 Hz burst; an octave up it must sound at 1 kHz at the same place.
    juce::AudioBuffer<float> b (2, 60000);
    b.clear();
    for (int c = 0; c < 2; ++c)
        for (int i = 20000; i < 30000; ++i)
            b.setSample (c, i, 0.5f * (float) std::sin (2.0 * kPi * 500.0 * i / kRate));
    // Energy-weighted mean position on the right channel, about 25000 for this burst. It depends
    // on where the energy lies and not on its frequency, so it can be compared before and after
    // the shift. The signal must not be silent, as the energy is the divisor.
    const auto centroid = [] (const juce::AudioBuffer<float>& x)
    {
        double m = 0.0, e = 0.0;
        for (int i = 0; i < x.getNumSamples(); ++i)
        {
            const double v = (double) x.getSample (1, i) * x.getSample (1, i);
            m += v * i;
            e += v;
        }
        return m / e;
    };
    const double before = centroid (b);
    {
        // The pitch stage is called directly here rather than through a render, so the test takes
        // the render lock itself.
        std::lock_guard<RenderLock> lock (p->renderLock);
        p->studio.applyPitch (b, 60000, 12.0f);
    }
    // 150 samples are about 3 ms, so a shifter delay left in the result by more than that fails.
    EXPECT_NEAR (centroid (b), before, 150.0) << "the shifter's delay is compensated";
    // The window from 22000 to 28000 stays 2000 samples inside both ends of the burst, away from
    // its onset and its release.
    EXPECT_NEAR (zeroCrossingFrequency (b.getReadPointer (0) + 22000, 6000), 1000.0, 40.0) << "the cross-fades between taps cost a little accuracy";
}

// ---------------------------------------------------------------------------
// Ringout, fitting, Pull

TEST_F (SwellRender, RingoutContinuesIntoTheForwardTail)
{
    loadSource (noise (24000, 0.3f));
    useReverb (1);
    p->settings.macros.ringout = 0.0f;
    render();
    EXPECT_EQ (p->studio.swellLength.load(), p->studio.swellBodyLength.load());

    p->settings.macros.ringout = 1.0f;
    const auto swell = render();
    const int body = p->studio.swellBodyLength.load();
    const int total = p->studio.swellLength.load();
    ASSERT_GT (total, body + 48000) << "a long reverb rings out for a while";
    EXPECT_LE (total - body, 3 * 48000);

    const int tailOff = 24000;
    const float* y = swell.getReadPointer (1);
    const float* t = p->studio.tailBuffer.getReadPointer (1);
    float worst = 0.0f, scale = 0.0f;
    // The body ends on tail sample tailOff, so ringout sample k continues with tailOff + 1 + k and
    // the tail turns from backward to forward without repeating or skipping a sample. The last
    // 3000 samples are left out because of the closing fade.
    for (int k = 1; k < total - body - 3000; ++k)
    {
        const float expected = t[tailOff + 1 + k] - t[tailOff + k];
        worst = std::max (worst, std::abs (blockerInput (y, body + k) - expected));
        scale = std::max (scale, std::abs (expected));
    }
    // Without this check a silent tail would satisfy the comparison below trivially.
    EXPECT_GT (scale, 0.0f);
    // The allowance has a fixed part for rounding and a part that grows with the signal, so a loud
    // reverb is not held to a tighter relative error than a quiet one.
    EXPECT_LT (worst, 1.0e-5f + 1.0e-4f * scale);
}

TEST_F (SwellRender, ReverbFittingMakesTheTailCoverTheSwell)
{
    loadSource (noise (24000, 0.3f));
    useReverb (1);
    for (float bars : { 0.5f, 1.0f, 2.0f })
    {
        p->studio.swellBars = bars;
        render();
        ASSERT_TRUE (p->studio.swellValid.load());
        const int swellLen = p->studio.swellBodyLength.load();
        // The whole tail buffer is searched, since the audible end can lie before or beyond the
        // body length.
        const int workLen = p->studio.tailBuffer.getNumSamples();
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < workLen; ++i)
                peak = std::max (peak, std::abs (p->studio.tailBuffer.getSample (c, i)));
        // Audible means above 1 % of the peak, or -40 dB. The floor keeps a nearly silent buffer
        // from counting rounding noise as tail.
        const float thr = std::max (0.01f * peak, 1.0e-5f);
        int last = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < workLen; ++i)
                if (std::abs (p->studio.tailBuffer.getSample (c, i)) > thr)
                    last = std::max (last, i);
        // Audible tail after the 24000 source samples, relative to the swell. For one bar of 96000
        // samples, a last audible index of 123999 gives 100000 / 96000, about 1.04. A silent
        // buffer leaves last at 0 and makes the ratio negative, which fails the lower bound.
        const double s = (double) (last + 1 - 24000) / swellLen;
        EXPECT_GE (s, 0.9) << bars << " bars";
        EXPECT_LE (s, 1.2) << bars << " bars";
    }
}

TEST_F (SwellRender, PullShapesTheBodyButNeverTheRingout)
{
    loadSource (noise (24000, 0.3f));
    useReverb (2);
    p->settings.macros.ringout = 1.0f;
    p->settings.macros.pull = 1.0f;
    const auto steep = render();
    const int body = p->studio.swellBodyLength.load(), total = p->studio.swellLength.load();
    ASSERT_GT (total, body);
    p->settings.macros.pull = 0.0f;
    // Applies the new Pull value to the existing swell without another full render. The steep
    // version remains available because render() returned a copy.
    p->studio.reshapeSwellMacro();
    juce::AudioBuffer<float> full (2, total);
    for (int c = 0; c < 2; ++c)
        full.copyFrom (c, 0, p->studio.swellBuffer, c, 0, total);

    const auto energy = [] (const juce::AudioBuffer<float>& b, int from, int to)
    {
        double e = 0.0;
        for (int i = from; i < to; ++i)
            e += (double) b.getSample (0, i) * b.getSample (0, i);
        return e;
    };
    // A factor of 4 in energy is a factor of 2 in amplitude over the first half of the body.
    EXPECT_LT (energy (steep, 0, body / 2) * 4.0, energy (full, 0, body / 2));
    EXPECT_EQ (steep.getSample (0, body - 1), full.getSample (0, body - 1)) << "the landing sample keeps its level";
    // Exact equality shows that the ringout passes through with no gain applied, not merely with
    // one close to 1.
    for (int i = body; i < total; ++i)
        ASSERT_EQ (steep.getSample (0, i), full.getSample (0, i)) << i;
}

// ---------------------------------------------------------------------------
// Repeatability, trims, routings

TEST_F (SwellRender, SameSettingsRenderBitIdenticallyAfterOtherRenders)
{
    loadSource (noise (30000, 0.3f));
    useDelay (6);
    useReverb (3);
    p->settings.chain.delayBlend = 0.6f; // delay layer with level match
    p->settings.chain.reverbBlend = 0.8f;
    p->settings.chain.routingMode = 2;
    p->settings.macros.ghost = 0.4f;
    p->settings.chain.pitchSemitones = -5.0f;
    const auto a = render();
    ASSERT_TRUE (p->studio.swellValid.load());

    // Renders with other engines and another routing in between, so that state left over in shared
    // buffers or engines would show up in the third render.
    useDelay (1);
    useReverb (5);
    p->settings.chain.routingMode = 4;
    render();

    useDelay (6);
    useReverb (3);
    p->settings.chain.routingMode = 2;
    const auto again = render();
    // Bit equality also requires that random or modulated parts of the engines start from the same
    // state in both renders.
    EXPECT_TRUE (identical (a, again));
}

TEST_F (SwellRender, RoutingsAllRenderFiniteAudibleSwells)
{
    loadSource (noise (20000, 0.3f));
    useDelay (3);
    useReverb (4);
    p->studio.swellBars = 0.5f;
    for (int routing = 0; routing <= 5; ++routing)
    {
        p->settings.chain.routingMode = routing;
        const auto swell = render();
        ASSERT_TRUE (p->studio.swellValid.load()) << routing;
        float peak = 0.0f;
        bool finite = true;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < swell.getNumSamples(); ++i)
            {
                // Finiteness needs its own check: std::max (peak, NaN) keeps peak, so a NaN would
                // never reach the level limits below.
                finite = finite && std::isfinite (swell.getSample (c, i));
                peak = std::max (peak, std::abs (swell.getSample (c, i)));
            }
        EXPECT_TRUE (finite) << routing;
        EXPECT_GT (peak, 0.001f) << routing;
        EXPECT_LT (peak, 1.0f) << routing;
    }
}

TEST_F (SwellRender, TrimsAndFadesSurviveARenderOfTheSameLengthOnly)
{
    loadSource (noise (150000, 0.2f));
    render();
    const int total = p->studio.swellLength.load();
    EXPECT_EQ (p->studio.swellTrimIn.load(), 0);
    EXPECT_EQ (p->studio.swellTrimOut.load(), total);
    // For 96000 samples the default fade-in is 7 %, or 6720, and the fade-out is 8 ms, or 384. The
    // fractions of the total take over for very short swells.
    EXPECT_EQ (p->studio.fadeIn.load(), std::min (total / 2, (int) (total * 0.07)));
    EXPECT_EQ (p->studio.fadeOut.load(), std::min (total / 4, (int) (kRate * 0.008)));

    p->studio.swellTrimIn = 1000;
    p->studio.swellTrimOut = 60000;
    p->studio.fadeIn = 500;
    p->studio.fadeOut = 70000; // longer than the kept part: clamped
    render();
    EXPECT_EQ (p->studio.swellTrimIn.load(), 1000);
    EXPECT_EQ (p->studio.swellTrimOut.load(), 60000);
    EXPECT_EQ (p->studio.fadeIn.load(), 500);
    // The kept part is 60000 - 1000 = 59000 samples, so the requested 70000 is cut to that.
    EXPECT_EQ (p->studio.fadeOut.load(), 59000);

    p->studio.swellBars = 0.5f;
    render();
    // Half a bar gives another length, so the old positions no longer describe the same material
    // and the trims return to the full swell.
    EXPECT_EQ (p->studio.swellTrimIn.load(), 0);
    EXPECT_EQ (p->studio.swellTrimOut.load(), p->studio.swellLength.load());

    // Trims restored from a session apply once, to a swell of about their length.
    p->studio.swellBars = 1.0f;
    p->studio.pendingSwellTrims = true;
    p->studio.pendingSwellTrimIn = 2000;
    p->studio.pendingSwellTrimOut = 0; // none stored: to the end
    // 96500 against a rendered 96000 differs by about half a percent, which still counts as the
    // same swell.
    p->studio.pendingSwellLength = total + 500;
    render();
    EXPECT_EQ (p->studio.swellTrimIn.load(), 2000);
    EXPECT_EQ (p->studio.swellTrimOut.load(), total);
    // The flag is cleared once the trims are used, so later renders do not apply them again over
    // the user's edits.
    EXPECT_FALSE (p->studio.pendingSwellTrims.load());
}

TEST_F (SwellRender, SyncedDelayTimeFollowsTheHostTempo)
{
    loadSource (noise (20000, 0.3f));
    useDelay (1);
    // A knob value different from both expected times, so a render that ignored the sync setting
    // would fail.
    p->settings.knobs.delay[0] = 1800.0f;
    p->settings.chain.delaySync = true;
    p->settings.chain.delayDivision = 0; // 1/1
    setTempo (60.0, 4, 4);
    p->studio.swellBars = 0.25f;
    render();
    // A whole note at 60 BPM lasts 4000 ms, but the synced time comes out at 2000 ms. The second
    // case, an eighth at 150 BPM, is 60000 / 150 / 2 = 200 ms and stays as computed.
    EXPECT_FLOAT_EQ (p->studio.getChain().syncedDelayMs.load(), 2000.0f);
    p->settings.chain.delayDivision = 6; // 1/8
    setTempo (150.0, 4, 4);
    render();
    EXPECT_FLOAT_EQ (p->studio.getChain().syncedDelayMs.load(), 200.0f);
}

// ---------------------------------------------------------------------------
// Prints, bad input, shutting down

TEST_F (SwellRender, ViewedPrintIsShownAsItIs)
{
    {
        std::lock_guard<RenderLock> lock (p->renderLock);
        auto& slot = p->vault.prints[2];
        // The print is mono and shorter than any musical length, so the render must show it on
        // both channels at its own length and its own 44.1 kHz rate.
        slot.audio.setSize (1, 1234);
        for (int i = 0; i < 1234; ++i)
            slot.audio.setSample (0, i, 0.001f * (float) (i % 100));
        slot.numSamples = 1234;
        slot.sampleRate = 44100.0;
        slot.status = VaultSlot::statusPrinted;
        p->vault.activePrint = 2;
        p->vault.viewingPrint = true;
    }
    p->settings.macros.pull = 1.0f; // no Pull on a print
    const auto swell = render();
    ASSERT_TRUE (p->studio.swellValid.load());
    EXPECT_EQ (p->studio.swellLength.load(), 1234);
    EXPECT_EQ (p->studio.swellRate.load(), 44100.0);
    // Exact equality rules out a filter, a fade or a gain on the displayed print.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1234; ++i)
            ASSERT_EQ (swell.getSample (c, i), 0.001f * (float) (i % 100));

    p->vault.prints[2].numSamples = 0;
    // Cleared first, so the check below proves that the failed render itself raised it.
    p->settings.flags.editChanged = false;
    render();
    EXPECT_FALSE (p->studio.swellValid.load()) << "a print without samples";
    EXPECT_TRUE (p->settings.flags.editChanged.load());
}

TEST_F (SwellRender, BadSelectionsFailOrRenderSafely)
{
    loadSource (noise (24000, 0.3f));
    useReverb (1);
    render();
    ASSERT_TRUE (p->studio.swellValid.load());

    p->vault.trimIn = 500;
    p->vault.trimOut = 500;
    render();
    EXPECT_FALSE (p->studio.swellValid.load()) << "empty selection";

    // The shortest selection that is not empty: one sample from 500 to 501.
    p->vault.trimOut = 501;
    const auto one = render();
    EXPECT_TRUE (p->studio.swellValid.load()) << "one sample still has a tail";

    // A tail start beyond the selection counts as its end.
    p->vault.trimIn = 0;
    p->vault.trimOut = 24000;
    p->vault.tailStart = -1;
    const auto atEnd = render();
    p->vault.tailStart = 999999;
    // The first result was copied before tailStart changed, so this compares two separate renders.
    EXPECT_TRUE (identical (atEnd, render()));

    // Non-finite macros and knobs fall back instead of poisoning the render.
    p->settings.macros.tail = std::numeric_limits<float>::quiet_NaN();
    p->settings.macros.ghost = std::numeric_limits<float>::infinity();
    p->settings.macros.ringout = std::numeric_limits<float>::quiet_NaN();
    p->settings.macros.pull = std::numeric_limits<float>::quiet_NaN();
    p->settings.knobs.reverb[1] = std::numeric_limits<float>::quiet_NaN();
    const auto poisoned = render();
    ASSERT_TRUE (p->studio.swellValid.load());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < poisoned.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (poisoned.getSample (c, i))) << i;

    // A selection that outruns its source (a stale trim) is cut to the source.
    p->vault.trimOut = 90000;
    p->vault.tailStart = -1;
    render();
    EXPECT_TRUE (p->studio.swellValid.load());
}

// No audio device has prepared the plug-in: the render prepares what it
// needs at the working rate, and an empty selection or no source says so.
TEST (SwellRenderLifecycle, UnpreparedProcessorRendersAtTheWorkingRate)
{
    RevenantProcessor p;
    // The two failures are told apart by lastProblem: first there is no source, then there is one
    // but trimIn equals trimOut.
    p.studio.regenerateSwell();
    EXPECT_FALSE (p.studio.swellValid.load());
    EXPECT_EQ (p.studio.lastProblem.load(), (int) SwellStudio::Problem::noSource);
    {
        std::lock_guard<RenderLock> lock (p.renderLock);
        auto& slot = p.vault.sources[0];
        slot.audio.setSize (2, 24000);
        juce::Random rng (3);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 24000; ++i)
                slot.audio.setSample (c, i, (rng.nextFloat() - 0.5f) * 0.5f);
        slot.numSamples = 24000;
        slot.status = VaultSlot::statusSource;
        slot.sampleRate = 48000.0;
        p.vault.activeSource = 0;
        p.vault.trimIn = 0;
        p.vault.trimOut = 0;
    }
    p.studio.regenerateSwell();
    EXPECT_FALSE (p.studio.swellValid.load());
    EXPECT_EQ (p.studio.lastProblem.load(), (int) SwellStudio::Problem::emptySelection);

    p.vault.trimOut = 24000;
    p.studio.regenerateSwell();
    EXPECT_TRUE (p.studio.swellValid.load());
    EXPECT_EQ (p.studio.swellRate.load(), RevenantProcessor::kWorkingRate);
    EXPECT_EQ (p.studio.swellBodyLength.load(), 192000); // two bars at 120 BPM, 48 kHz
    // Rendering offline must not make the processor look as if a device were running.
    EXPECT_FALSE (p.runtime.audioRunning.load());
}

TEST_F (SwellRender, ShutdownStopsAnEnginePassWithinOneCheckStride)
{
    loadSource (noise (48000, 0.3f));
    std::atomic<long> frames { 0 };
    // The engine raises the shutdown flag itself at frame 1000 of its own pass. That puts the stop
    // in the middle of the pass without a second thread or any timing.
    p->engines.replaceDelayEngine (1, std::make_unique<CountingDelay> (frames, &p->runtime.shuttingDown));
    p->settings.chain.delayFlavor = 1;
    p->studio.swellBars = 4.0f; // about 12 s of work
    render();
    EXPECT_FALSE (p->studio.swellValid.load());
    // A stride of 65536 frames is about 1.4 s of audio, well short of the roughly 12 s pass, so
    // running to the end would fail.
    EXPECT_LE (frames.load(), 65536L);
    p->runtime.shuttingDown = false;
}

TEST (SwellRenderLifecycle, DestroyingTheProcessorMidRenderStopsTheRenderEarly)
{
    // Both atomics are declared outside the inner scope because the engine refers to them until
    // the processor is gone.
    std::atomic<long> frames { 0 };
    std::atomic<bool> started { false };
    {
        auto p = std::make_unique<RevenantProcessor>();
        p->prepareToPlay (kRate, 512);
        {
            std::lock_guard<RenderLock> lock (p->renderLock);
            auto& slot = p->vault.sources[0];
            slot.audio = noise (48000, 0.3f);
            slot.numSamples = 48000;
            p->vault.activeSource = 0;
            p->vault.viewingPrint = false;
            p->vault.trimIn = 0;
            p->vault.trimOut = 48000;
        }
        p->engines.replaceDelayEngine (1, std::make_unique<CountingDelay> (frames, &started, true));
        p->settings.chain.delayFlavor = 1;
        p->settings.chain.reverbFlavor = 0;
        p->studio.swellBars = 8.0f;
        p->transport.hostBpm = 60.0; // a 32 s swell: 30 s of tail to render
        p->studio.requestRender (false);
        // Waits until the pass has processed 1000 frames, so leaving the scope destroys the
        // processor during the render and not before it starts.
        while (! started.load())
            std::this_thread::yield();
    }
    // The bound is 132072 frames against 1440000 for the whole pass. The second stride allows for
    // the time this thread needs to notice the flag and begin the destruction.
    EXPECT_LT (frames.load(), 1000L + 2L * 65536L) << "the pass stops at its next check";
}

TEST_F (SwellRender, RenderThreadServesRequestsAndRaisesDone)
{
    loadSource (noise (24000, 0.3f));
    useDelay (5);
    p->studio.requestRender (true);
    // Right after the request, one of the two flags must already be set, so an observer never sees
    // the work as neither running nor done.
    EXPECT_TRUE (p->studio.swellRendering.load() || p->studio.renderDone.load());
    // Polls for up to a minute. The loop ends either way, and the assertion after it reports a
    // timeout.
    for (int i = 0; i < 6000 && ! p->studio.renderDone.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // exchange() consumes the flag as it reads it, so one finished render is handled once.
    ASSERT_TRUE (p->studio.renderDone.exchange (false));
    EXPECT_TRUE (p->studio.swellValid.load());
    EXPECT_TRUE (p->studio.playAfterRender.load());
    EXPECT_FALSE (p->studio.renderRequested.load());
    // Done may be seen before the render thread has dropped its busy flags, so these get a
    // separate wait of up to 5 s.
    for (int i = 0; i < 500 && (p->studio.renderBusy.load() || p->studio.swellRendering.load()); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_FALSE (p->studio.renderBusy.load());
    EXPECT_FALSE (p->studio.swellRendering.load());
}

// A standalone app with no audio device never prepares the plug-in: a render
// request must still end (as a failed render) instead of looking busy for ever
// behind a live kernel that cannot be built yet.
TEST (SwellRenderLifecycle, RequestsBeforePrepareEndAndDoNotStayBusy)
{
    RevenantProcessor p; // never prepared
    p.settings.flags.liveKernelDirty = true;
    p.studio.requestRender (true);
    for (int i = 0; i < 500 && ! p.studio.renderDone.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (p.studio.renderDone.exchange (false));
    // No source was loaded, so the request has to end as a failure.
    EXPECT_FALSE (p.studio.swellValid.load());
    for (int i = 0; i < 100 && p.studio.renderBusy.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_FALSE (p.studio.renderBusy.load());
    EXPECT_TRUE (p.settings.flags.liveKernelDirty.load()); // built once prepared
}

TEST_F (SwellRender, RateChangeDropsTheSwellAndScalesItsPositions)
{
    loadSource (noise (150000, 0.2f));
    render();
    p->studio.swellTrimIn = 1000;
    p->studio.fadeIn = 4800;
    p->vault.trimOut = 0; // nothing left to re-render, so the result stays visible
    p->prepareToPlay (96000.0, 512);
    EXPECT_FALSE (p->studio.swellValid.load());
    EXPECT_TRUE (p->settings.flags.swellSettingsChanged.load());
    // Going from 48 to 96 kHz doubles the positions, so they keep their place in seconds: 1000
    // becomes 2000, the fade of 4800 becomes 9600 and the body of 96000 becomes 192000.
    EXPECT_EQ (p->studio.swellTrimIn.load(), 2000);
    EXPECT_EQ (p->studio.fadeIn.load(), 9600);
    EXPECT_EQ (p->studio.swellBodyLength.load(), 192000);
    EXPECT_FALSE (p->studio.renderRequested.load());

    // With a selection, the dropped swell is rendered again.
    p->vault.trimOut = 150000;
    render();
    std::lock_guard<RenderLock> lock (p->renderLock);
    p->studio.rescaleSwellState (0.5);
    EXPECT_FALSE (p->studio.swellValid.load());
    // The render thread may have picked the request up already, so either waiting or busy is
    // accepted.
    EXPECT_TRUE (p->studio.renderRequested.load() || p->studio.renderBusy.load());
    // This render was not asked for by the user, so it must not start playback.
    EXPECT_FALSE (p->studio.playAfterRender.load());
}

// ---------------------------------------------------------------------------
// Tail audition

TEST_F (SwellRender, TailAuditionPlaysTheFadedForwardTail)
{
    loadSource (noise (24000, 0.3f));
    useReverb (1);
    p->studio.swellBars = 1.0f; // 2 s swell: 3 s of tail after the selection
    juce::AudioBuffer<float> dest (2, 48000 * 10);
    int length = 0;
    {
        std::lock_guard<RenderLock> lock (p->renderLock);
        // Returns the number of samples written. Ten seconds of room is more than the 168000
        // samples expected here.
        length = p->studio.renderForwardTail (dest);
    }
    ASSERT_EQ (length, 24000 + 3 * 48000);
    const float peak = dest.getMagnitude (0, 24000, 48000);
    EXPECT_GT (peak, 0.001f) << "the wet tail after the selection";
    // The last 16 samples must lie 60 dB below the peak, so playback stops without a click.
    EXPECT_LT (dest.getMagnitude (0, length - 16, 16), 0.001f * peak) << "faded out at the end";
    // A new AudioBuffer is not cleared by its constructor, so zeros beyond the returned length
    // have to come from the call.
    EXPECT_EQ (dest.getMagnitude (length, dest.getNumSamples() - length), 0.0f);

    p->studio.auditionForwardTail();
    EXPECT_TRUE (p->audition.isPlaying());
    EXPECT_EQ (p->audition.auditionKind.load(), (int) AuditionPlayer::kindForwardTail);
    EXPECT_EQ (p->audition.auditionLength.load(), length);
    p->studio.auditionForwardTail();
    // Stopping is requested rather than immediate, so the test looks at the stopping flag and not
    // at isPlaying().
    EXPECT_TRUE (p->audition.auditionStopping.load()) << "a second press stops it";
}

// ---------------------------------------------------------------------------
// Closed-form pieces

TEST (SwellMath, TailEstimatesSyncAndFittingStep)
{
    EXPECT_NEAR (swellmath::delayTailSeconds (500.0, 0.01), 1.0, 1e-12);
    // A feedback of 0.5 loses about 6.02 dB per repeat, so falling 60 dB takes about 9.97 repeats
    // of 0.5 s, plus the first delay: about 5.48 s. The same sum for 2000 ms would give almost 22
    // s and is limited to 10, while a very short delay without feedback is raised to 0.3.
    EXPECT_NEAR (swellmath::delayTailSeconds (500.0, 0.5), 0.5 + 0.5 * 60.0 / (20.0 * std::log10 (2.0)), 1e-9);
    EXPECT_NEAR (swellmath::delayTailSeconds (500.0, 0.5), 5.48, 0.01);
    EXPECT_EQ (swellmath::delayTailSeconds (2000.0, 0.5), 10.0);
    EXPECT_EQ (swellmath::delayTailSeconds (10.0, 0.0), 0.3);
    EXPECT_NEAR (swellmath::reverbTailSeconds (1.0, 250.0), 12.55, 1e-9);

    EXPECT_FLOAT_EQ (swellmath::syncedDelayMs (0, 60.0), 2000.0f);
    // A quarter at 120 BPM lasts 500 ms and its triplet two thirds of that. In the next case a
    // tempo of 0.5 BPM is not taken literally: 500 ms is again a quarter at 120 BPM.
    EXPECT_FLOAT_EQ (swellmath::syncedDelayMs (4, 120.0), 1000.0f / 3.0f);
    EXPECT_FLOAT_EQ (swellmath::syncedDelayMs (3, 0.5), 500.0f);

    double next = 0.0;
    // The first argument is the current decay, the second how much of the swell the tail covers.
    // False means that no further step is due, either because the decay is at its top or because
    // the cover fits. Too little cover raises the decay and too much lowers it.
    EXPECT_FALSE (swellmath::nextFitDecay (0.97, 0.5, next)) << "already at the top";
    EXPECT_FALSE (swellmath::nextFitDecay (0.5, 1.0, next));
    EXPECT_TRUE (swellmath::nextFitDecay (0.5, 0.5, next));
    EXPECT_NEAR (next, 0.725, 1e-12);
    EXPECT_TRUE (swellmath::nextFitDecay (0.5, 2.05, next));
    EXPECT_NEAR (next, 0.2, 1e-12);
}

TEST (SwellMath, PullAndBloomCurves)
{
    // Pull 0 leaves the level flat, 1 rises from 0.05, and -1 falls from 2. The curves meet at
    // gain 1 on the last sample, 999 of 1000, which is why changing Pull leaves the landing sample
    // alone.
    EXPECT_FLOAT_EQ (swellmath::pullGain (0, 1000, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (swellmath::pullGain (0, 1000, 1.0f), 0.05f);
    EXPECT_FLOAT_EQ (swellmath::pullGain (999, 1000, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (swellmath::pullGain (0, 1000, -1.0f), 2.0f);
    EXPECT_FLOAT_EQ (swellmath::pullGain (999, 1000, -1.0f), 1.0f);

    // A very small bloom amount counts as off and gives exactly 1 even at the first sample.
    EXPECT_EQ (swellmath::bloomShape (0, 1000, 0.01f), 1.0f);
    EXPECT_EQ (swellmath::bloomShape (100, 1000, 0.5f), 0.0f) << "silent before the knee";
    EXPECT_FLOAT_EQ (swellmath::bloomShape (999, 1000, 0.5f), 1.0f);
    // A larger amount holds the level back longer, so the same position is quieter, although the
    // shape still opens towards the end.
    EXPECT_LT (swellmath::bloomShape (800, 1000, 1.0f), swellmath::bloomShape (800, 1000, 0.5f));

    swellmath::SwellCleaner dc;
    float y = 0.0f;
    // Feeds a constant for 48000 samples, one second at 48 kHz, and keeps just the last output,
    // after the initial step has died down.
    for (int i = 0; i < 48000; ++i)
        y = dc.process (0.5f);
    EXPECT_LT (std::abs (y), 0.001f) << "DC decays away";
    // The knee leaves moderate levels unchanged, bends 0.95 downwards and holds even an input of
    // 50 at or below full scale. The negative case checks the other polarity.
    EXPECT_FLOAT_EQ (swellmath::SwellCleaner::softKnee (0.5f), 0.5f);
    EXPECT_LE (swellmath::SwellCleaner::softKnee (50.0f), 1.0f);
    EXPECT_LT (swellmath::SwellCleaner::softKnee (0.95f), 0.95f);
    EXPECT_GT (swellmath::SwellCleaner::softKnee (-0.95f), -1.0f);
}
