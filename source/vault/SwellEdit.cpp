/*
 * Makes the finished swell from the raw one: applyEdit copies the part between the swell trims
 * into the caller's buffer and processes it there, so an edit can be repeated from the same
 * swellBuffer. readEditSettings first gathers the atomics into one plain struct, so a whole pass
 * works on one set of values. The copy and the processing run under the render lock.
 */
#include "vault/SwellStudio.h"

#include <cmath>

namespace
{
float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
} // namespace

EditSettings SwellStudio::readEditSettings() const
{
    EditSettings s;
    s.fadeIn = fadeIn.load();
    s.fadeOut = fadeOut.load();
    s.fadeInCurve = fadeInCurve.load();
    s.fadeOutCurve = fadeOutCurve.load();
    s.filterOn = filterOn.load();
    s.filterMotion = filterMotion.load();
    // finiteOr has to come first: both of jlimit's comparisons are false for a NaN, which would
    // pass through unchanged.
    s.hpfStart = juce::jlimit (20.0f, 20000.0f, finiteOr (hpfStart.load(), 20.0f));
    s.hpfEnd = juce::jlimit (20.0f, 20000.0f, finiteOr (hpfEnd.load(), 20.0f));
    s.lpfStart = juce::jlimit (20.0f, 20000.0f, finiteOr (lpfStart.load(), 20000.0f));
    s.lpfEnd = juce::jlimit (20.0f, 20000.0f, finiteOr (lpfEnd.load(), 20000.0f));
    s.filterSlope = filterSlope.load();
    s.filterCurve = filterCurve.load();
    s.filterMotionMode = juce::jlimit (0, 2, filterMotionMode.load());
    s.filterDrive = juce::jlimit (0.0f, 1.0f, finiteOr (filterDrive.load(), 0.25f));
    s.reveal = juce::jlimit (0.0f, 1.0f, finiteOr (settings.macros.reveal.load(), 1.0f));
    s.damage = juce::jlimit (0.0f, 1.0f, finiteOr (settings.macros.damage.load(), 0.0f));
    s.width = juce::jlimit (0.0f, 1.0f, finiteOr (settings.macros.width.load(), 0.7f));
    s.level = finiteOr (settings.macros.level.load(), 0.8f);
    return s;
}

int SwellStudio::applyEdit (juce::AudioBuffer<float>& out)
{
    if (&out == &audition.getClipBuffer())
        audition.stopAndWait(); // never rewrite a clip the audio thread is still playing
    std::lock_guard<RenderLock> lock (vault.getRenderLock());

    // exchange reads and clears the flag in one step, so a change arriving during the reshape is
    // left for the next edit.
    if (settings.flags.pullChanged.exchange (false))
        reshapeSwellMacro();

    const int total = swellLength.load();
    if (! swellValid.load() || total <= 0)
        return 0;

    // With a total of 48000, trims of -10 and 60000 give the whole swell; an out trim at or before
    // the in trim ends in the return of 0.
    const int in = juce::jlimit (0, total, swellTrimIn.load());
    const int outEnd = juce::jlimit (0, total, swellTrimOut.load());
    int n = outEnd - in;
    // A swell buffer shorter than its recorded length would be read past its end.
    n = juce::jmin (n, swellBuffer.getNumSamples() - in);
    if (n <= 0 || swellBuffer.getNumChannels() < 1)
        return 0;

    // The audio thread may be about to play the audition buffer: it keeps its
    // size, and the swell is cut to fit it.
    if (&out == &audition.getClipBuffer())
    {
        n = juce::jmin (n, out.getNumSamples());
        if (n <= 0 || out.getNumChannels() < 1)
            return 0;
    }
    else if (out.getNumChannels() < 2 || out.getNumSamples() < n)
    {
        out.setSize (2, n, false, false, true);
    }

    // A mono swell feeds both output channels, and outputs past the second repeat the swell's
    // second channel.
    for (int c = 0; c < out.getNumChannels(); ++c)
        out.copyFrom (c, 0, swellBuffer, juce::jmin (c, 1, swellBuffer.getNumChannels() - 1), in, n);

    const double rate = runtime.currentRate.load();
    if (stereoWidener.getSampleRate() != rate)
        stereoWidener.prepare (rate);

    const EditSettings edit = readEditSettings();
    // The body length counts from the swell's start but the output begins at `in`: a body of 40000
    // with an in trim of 5000 ends at output sample 35000.
    swelledit::process (out.getArrayOfWritePointers(), out.getNumChannels(), n, rate, swellBodyLength.load() - in, edit, stereoWidener);
    return n;
}
