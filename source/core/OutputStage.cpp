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
    if (! std::isfinite (db) || db <= -100.0f)
        return 0.0f;
    return std::pow (10.0f, juce::jlimit (-100.0f, 24.0f, db) / 20.0f);
}

void OutputStage::applyGain (juce::AudioBuffer<float>& buffer, float db) noexcept
{
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (db != outputDbSeen)
    {
        outputDbSeen = db;
        const float target = gainFromDb (db);
        if (std::abs (target - outputGain.getTargetValue()) > 1.0e-6f)
            outputGain.setTargetValue (target);
    }
    if (outputGain.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = outputGain.getNextValue();
            for (int c = 0; c < numChannels; ++c)
                buffer.getWritePointer (c)[i] *= g;
        }
    }
    else
    {
        const float g = outputGain.getCurrentValue();
        if (g != 1.0f)
            buffer.applyGain (g);
    }
}

void OutputStage::applyFilters (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    outputFilters.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, settings.outHpf.load(), settings.outLpf.load());
}

void OutputStage::finish (juce::AudioBuffer<float>& buffer, bool filtered) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    std::optional<uint32_t> filteredPeak;
    if (filtered)
        filteredPeak = outputFilters.lastFilteredPeakBits();
    // The scope tap also keeps non-finite samples from the host whatever came in.
    scope.scrubAndPush (buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr, n, filteredPeak);
    for (int c = 2; c < numChannels; ++c)
        scrubNonFinite (buffer.getWritePointer (c), n);
}
