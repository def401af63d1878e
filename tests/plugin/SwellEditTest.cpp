/*
 * Drives applyEdit on a real processor whose swell is placed by loadSwell rather than by a render.
 * That call also resets trims and fades, so a test sets its own edit values after it, runs the
 * edit and then checks the returned sample count and the output buffer. The checks cover size
 * rules, gain and width levels, the pending Pull, the filter's landing point and exact repetition.
 * Macros are left alone by loadSwell, so a test that needs a given width has to set it.
 */
#include "SwellEditTestSupport.h"

#include <gtest/gtest.h>

using namespace swelltest;

namespace
{
// Largest difference over the first n samples of channels 0 and 1, so both buffers need two
// channels and at least n samples. The callers compare the result with exactly 0, which demands
// identical samples and not just close ones.
float maxAbsDiff (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int n)
{
    float d = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            d = std::max (d, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return d;
}
} // namespace

TEST (SwellEdit, NothingToEditLeavesTheBufferAlone)
{
    auto p = makeProcessor();
    juce::AudioBuffer<float> out (2, 100);
    out.clear();
    // A single marker sample: if an edit that should do nothing clears or rewrites the buffer, the
    // checks at the end see it.
    out.setSample (0, 3, 0.25f);

    EXPECT_EQ (p->studio.applyEdit (out), 0); // no swell yet
    loadSwell (*p, noiseSwell (2, 20000, 0.5f));
    struct Case
    {
        int trimIn, trimOut;
    };
    // Each pair leaves no sample of the 20000-sample swell: an empty range, a reversed one, one
    // wholly past the end and one wholly before the start.
    for (const auto c : { Case { 5000, 5000 }, Case { 8000, 3000 }, Case { 30000, 40000 }, Case { -10, -5 } })
    {
        p->studio.swellTrimIn = c.trimIn;
        p->studio.swellTrimOut = c.trimOut;
        EXPECT_EQ (p->studio.applyEdit (out), 0) << c.trimIn << " " << c.trimOut;
    }
    // The full trim is put back first, so the cleared swellValid is the one thing left that can
    // make the edit return 0.
    p->studio.swellTrimIn = 0;
    p->studio.swellTrimOut = 20000;
    p->studio.swellValid = false;
    EXPECT_EQ (p->studio.applyEdit (out), 0);

    EXPECT_EQ (out.getNumSamples(), 100);
    EXPECT_EQ (out.getSample (0, 3), 0.25f);
    EXPECT_EQ (out.getSample (1, 3), 0.0f);
}

TEST (SwellEdit, OutputSizeFollowsTheTrimExceptForTheAuditionBuffer)
{
    auto p = makeProcessor();
    loadSwell (*p, noiseSwell (2, 30000, 0.5f));
    p->studio.swellTrimIn = 1000;
    p->studio.swellTrimOut = 21000;

    juce::AudioBuffer<float> fresh;
    EXPECT_EQ (p->studio.applyEdit (fresh), 20000);
    EXPECT_EQ (fresh.getNumChannels(), 2);
    EXPECT_EQ (fresh.getNumSamples(), 20000);

    juce::AudioBuffer<float> larger (2, 25000);
    larger.clear();
    // Fills the tail beyond the 20000 edited samples with a known value, so a write past the
    // returned count would show up.
    for (int c = 0; c < 2; ++c)
        for (int i = 20000; i < 25000; ++i)
            larger.setSample (c, i, 0.5f);
    EXPECT_EQ (p->studio.applyEdit (larger), 20000);
    EXPECT_EQ (larger.getNumSamples(), 25000);
    // The larger buffer has to hold the same edit as the fresh one, with its extra 5000 samples
    // untouched.
    EXPECT_EQ (maxAbsDiff (fresh, larger, 20000), 0.0f);
    EXPECT_EQ (larger.getSample (0, 20000), 0.5f);
    EXPECT_EQ (larger.getSample (1, 24999), 0.5f);

    // One channel and 10 samples are both too small, so the edit has to reshape this buffer to
    // stereo.
    juce::AudioBuffer<float> mono (1, 10);
    EXPECT_EQ (p->studio.applyEdit (mono), 20000);
    EXPECT_EQ (mono.getNumChannels(), 2);

    // The audition buffer keeps its size; a longer swell is cut to it.
    auto& clip = p->audition.getClipBuffer();
    // The size is read from the processor and not assumed. The next edit expects all 20000 samples
    // to fit, so the capacity must be at least that.
    const int capacity = clip.getNumSamples();
    ASSERT_GT (capacity, 0);
    EXPECT_EQ (p->studio.applyEdit (clip), 20000);
    EXPECT_EQ (clip.getNumSamples(), capacity);
    EXPECT_EQ (maxAbsDiff (fresh, clip, 20000), 0.0f);

    // Loading again resets the trim to the whole swell, so the edit is asked for capacity + 5000
    // samples and has to stop at capacity.
    loadSwell (*p, noiseSwell (2, capacity + 5000, 0.5f));
    EXPECT_EQ (p->studio.applyEdit (clip), capacity);
    EXPECT_EQ (clip.getNumSamples(), capacity);
}

TEST (SwellEdit, MonoSwellFeedsBothChannels)
{
    auto p = makeProcessor();
    loadSwell (*p, noiseSwell (1, 20000, 0.5f));
    // Above 0.5 the widener adds a decorrelated copy to the side, which would make the channels
    // differ even for a mono swell.
    p->settings.macros.width = 0.5f;
    juce::AudioBuffer<float> out;
    ASSERT_EQ (p->studio.applyEdit (out), 20000);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;
}

TEST (SwellEdit, InitialSettingsGiveTheTrimmedSwellNormalisedAndWidened)
{
    // Filter off, Reveal 1, Damage 0, width 0.7, level 0.8 (0 dB). A mono 1 kHz
    // tone is brought to a peak of 0.6; the widener then scales the mid by
    // 1 - 0.08 x 0.4 and adds the decorrelated copy to the side only.
    auto p = makeProcessor();
    // Going from a peak of 0.2 to 0.6 takes a gain of 3, which is below the normaliser's limit of
    // 8.
    loadSwell (*p, sineSwell (44100, 1000.0, 44100.0, 0.2f));
    juce::AudioBuffer<float> out;
    const int n = p->studio.applyEdit (out);
    ASSERT_EQ (n, 44100);
    float midPeak = 0.0f, sidePeak = 0.0f;
    // Leaves out the first 0.1 s and the last 4100 samples, so the ends of the edit don't
    // influence the peaks.
    for (int i = 4410; i < 40000; ++i)
    {
        midPeak = std::max (midPeak, std::abs (0.5f * (out.getSample (0, i) + out.getSample (1, i))));
        sidePeak = std::max (sidePeak, std::abs (0.5f * (out.getSample (0, i) - out.getSample (1, i))));
    }
    // Width 0.7 lies 0.4 of the way from 0.5 to 1. The mid peak is 0.6 x 0.968 = 0.581, and the
    // side is 0.7 x 0.4 = 0.28 of that, about 0.163.
    EXPECT_NEAR (midPeak, 0.6f * 0.968f, 0.005f);
    EXPECT_NEAR (sidePeak, 0.6f * 0.968f * 0.28f, 0.02f);
    // Both fades have length 0 here, yet the first and last samples must still be exactly zero.
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (out.getSample (c, 0), 0.0f);
        EXPECT_EQ (out.getSample (c, n - 1), 0.0f);
    }

    p->settings.macros.width = 0.5f;
    ASSERT_EQ (p->studio.applyEdit (out), n);
    // The second and third arguments are a start and a count, so this covers samples 4410 to
    // 39999, the same range as the loop above.
    EXPECT_NEAR (out.getMagnitude (0, 4410, 35590), 0.6f, 0.005f);
}

TEST (SwellEdit, PullChangeReshapesBeforeTheEdit)
{
    // The pending Pull is applied to the stored swell: the first body sample is
    // scaled by the curve's gain, the landing sample and the ringout are not.
    struct Case
    {
        float pull;
        float firstGain;
    };
    // With a constant input of 0.25 the first sample becomes 0.25, 0.0125 or 0.5 for the three
    // Pull values.
    for (const auto c : { Case { 0.5f, 1.0f }, Case { 1.0f, 0.05f }, Case { 0.0f, 2.0f } })
    {
        SCOPED_TRACE (c.pull);
        auto p = makeProcessor();
        juce::AudioBuffer<float> raw (2, 12000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 12000; ++i)
                raw.setSample (ch, i, 0.25f);
        loadSwell (*p, raw, 10000);
        p->settings.macros.pull = c.pull;
        // Set after loadSwell, which clears this flag; the other way round, the edit would see no
        // pending Pull.
        p->settings.flags.pullChanged = true;

        juce::AudioBuffer<float> out;
        ASSERT_GT (p->studio.applyEdit (out), 0);
        EXPECT_FALSE (p->settings.flags.pullChanged.load());
        // Reads the stored swell and not the output, because the output is also normalised and
        // silenced at its ends. With a body of 10000 samples, index 9999 is the landing sample and
        // 11000 lies in the ringout.
        EXPECT_NEAR (p->studio.swellBuffer.getSample (0, 0), 0.25f * c.firstGain, 1e-6f);
        EXPECT_NEAR (p->studio.swellBuffer.getSample (1, 9999), 0.25f, 1e-6f);
        EXPECT_EQ (p->studio.swellBuffer.getSample (0, 11000), 0.25f);
    }
}

TEST (SwellEdit, RiseOnlyMotionLandsAtTheLandingPointOfTheTrim)
{
    // Body 60000 of a 100000-sample swell, trimmed from 20000: the landing point
    // lies half way through the trimmed 80000 samples. A high-pass rising from
    // 20 Hz to 2 kHz is fully up there, and stays there through the ringout.
    auto p = makeProcessor (48000.0);
    loadSwell (*p, noiseSwell (2, 100000, 0.5f), 60000);
    // The landing point moves to 60000 - 20000 = 40000 within the trimmed range, while the trim
    // end stays at 100000 from loadSwell.
    p->studio.swellTrimIn = 20000;
    p->studio.filterOn = true;
    p->studio.filterMotion = true;
    p->studio.filterMotionMode = 0;
    p->studio.hpfStart = 20.0f;
    p->studio.hpfEnd = 2000.0f;
    p->settings.macros.width = 0.5f;

    juce::AudioBuffer<float> out;
    ASSERT_EQ (p->studio.applyEdit (out), 80000);
    // Low band against high band in dB. Taking the ratio cancels any gain common to both bands, so
    // normalising doesn't affect the comparison.
    auto lowRms = [&out] (int from, int to)
    {
        return 10.0 * std::log10 (bandEnergy (out, 0, from, to, 48000.0, 40.0, 200.0) / bandEnergy (out, 0, from, to, 48000.0, 4000.0, 12000.0));
    };
    // The three windows lie early in the rise, just after the landing at 40000 and near the end.
    // The low band has to fall by more than 30 dB between the first two and then hold within 3 dB.
    const double start = lowRms (4800, 12000);
    const double landing = lowRms (42000, 50000);
    const double end = lowRms (70000, 79000);
    EXPECT_GT (start - landing, 30.0);
    EXPECT_NEAR (landing, end, 3.0);
}

TEST (SwellEdit, RepeatedEditsAreIdentical)
{
    auto p = makeProcessor();
    // With 500 samples trimmed off the front, the landing is at 39500 of 47500, so motion mode 1
    // has both a rising and a falling part to repeat.
    loadSwell (*p, noiseSwell (2, 50000, 0.5f), 40000);
    p->studio.swellTrimIn = 500;
    p->studio.swellTrimOut = 48000;
    p->studio.fadeIn = 4000;
    p->studio.fadeOut = 2000;
    p->studio.fadeInCurve = 4;
    p->studio.fadeOutCurve = 3;
    p->studio.filterOn = true;
    p->studio.filterMotion = true;
    p->studio.filterMotionMode = 1;
    p->studio.filterCurve = 2;
    p->studio.hpfEnd = 500.0f;
    p->studio.lpfEnd = 5000.0f;
    p->settings.macros.reveal = 0.6f;
    p->settings.macros.damage = 0.8f;
    p->settings.macros.width = 1.0f;
    p->settings.macros.level = 0.9f;

    // Both edits run on the same processor, so filter, widener or noise state carried over from
    // the first would change the second.
    juce::AudioBuffer<float> a, b;
    ASSERT_EQ (p->studio.applyEdit (a), 47500);
    ASSERT_EQ (p->studio.applyEdit (b), 47500);
    EXPECT_EQ (maxAbsDiff (a, b, 47500), 0.0f);
    // Two silent results would also be identical, so this makes sure there was a signal to
    // compare.
    EXPECT_GT (a.getMagnitude (0, 47500), 0.1f);
}
