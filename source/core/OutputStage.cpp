/*
 * Prepares the gain and the two global filters at the start of playback, converts decibels to
 * linear gain, and filters a buffer with the cut-offs read afresh on each call.
 */
#include "core/OutputStage.h"

#include <cmath>
#include <optional>

void OutputStage::prepare (double sampleRate, float outputDb)
{
    outputFilters.prepare (sampleRate, settings.outHpf.load(), settings.outLpf.load());
    // The gain starts at its value, without a ramp.
    outputGain.reset (sampleRate, 0.02);
    outputDbSeen = outputDb;
    outputGain.setCurrentAndTargetValue (gainFromDb (outputDb));
}

float OutputStage::gainFromDb (float db) noexcept
{
    // Exactly zero at the floor, where the formula would leave 0.00001; NaN and infinities mute
    // too.
    if (! std::isfinite (db) || db <= -100.0f)
        return 0.0f;
    return std::pow (10.0f, juce::jlimit (-100.0f, 24.0f, db) / 20.0f);
}

void OutputStage::applyFilters (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    outputFilters.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, settings.outHpf.load(), settings.outLpf.load());
}
