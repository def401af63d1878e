#include "PluginProcessor.h"

#include <cmath>

namespace
{
float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
} // namespace

EditSettings RevenantProcessor::readEditSettings() const
{
    EditSettings s;
    s.fadeIn = fadeIn.load();
    s.fadeOut = fadeOut.load();
    s.fadeInCurve = fadeInCurve.load();
    s.fadeOutCurve = fadeOutCurve.load();
    s.filterOn = filterOn.load();
    s.filterMotion = filterMotion.load();
    s.hpfStart = juce::jlimit (20.0f, 20000.0f, finiteOr (hpfStart.load(), 20.0f));
    s.hpfEnd = juce::jlimit (20.0f, 20000.0f, finiteOr (hpfEnd.load(), 20.0f));
    s.lpfStart = juce::jlimit (20.0f, 20000.0f, finiteOr (lpfStart.load(), 20000.0f));
    s.lpfEnd = juce::jlimit (20.0f, 20000.0f, finiteOr (lpfEnd.load(), 20000.0f));
    s.filterSlope = filterSlope.load();
    s.filterCurve = filterCurve.load();
    s.filterMotionMode = juce::jlimit (0, 2, filterMotionMode.load());
    s.filterDrive = juce::jlimit (0.0f, 1.0f, finiteOr (filterDrive.load(), 0.25f));
    s.reveal = juce::jlimit (0.0f, 1.0f, finiteOr (reveal.load(), 1.0f));
    s.damage = juce::jlimit (0.0f, 1.0f, finiteOr (damage.load(), 0.0f));
    s.width = juce::jlimit (0.0f, 1.0f, finiteOr (width.load(), 0.7f));
    s.level = finiteOr (level.load(), 0.8f);
    return s;
}

void RevenantProcessor::prepareSwellEdit (double sampleRate) { stereoWidener.prepare (sampleRate); }

int RevenantProcessor::applyEdit (juce::AudioBuffer<float>& out)
{
    if (&out == &audition.getClipBuffer())
        audition.stopAndWait(); // never rewrite a clip the audio thread is still playing
    std::lock_guard<std::mutex> lock (renderLock);

    if (pullChanged.exchange (false))
        reshapeSwellMacro();

    const int total = swellLength.load();
    if (! swellValid.load() || total <= 0)
        return 0;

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

    for (int c = 0; c < out.getNumChannels(); ++c)
        out.copyFrom (c, 0, swellBuffer, juce::jmin (c, 1, swellBuffer.getNumChannels() - 1), in, n);

    const double rate = currentRate.load();
    if (stereoWidener.getSampleRate() != rate)
        stereoWidener.prepare (rate);

    const EditSettings settings = readEditSettings();
    swelledit::process (out.getArrayOfWritePointers(), out.getNumChannels(), n, rate, swellBodyLength.load() - in, settings, stereoWidener);
    return n;
}
