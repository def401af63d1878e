#pragma once

#include "core/Settings.h"
#include "core/dsp/OutputFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <optional>

// The end of the block: output gain with a short ramp, the global HPF/LPF, the
// non-finite guard and the scope ring. Audio thread only, except prepare()
// (audio callback stopped) and the scope feed (message thread, lock-free reads
// of the ring).
class OutputStage
{
public:
    explicit OutputStage (const OutputSettings& s) : settings (s) {}

    void prepare (double sampleRate, float outputDb);

    // Gain from the Output parameter's dB value (read by the caller per block).
    void applyGain (juce::AudioBuffer<float>& buffer, float outputDb) noexcept;
    // The global filters over the first numSamples of the buffer (the whole
    // output, or the live wet feed when they colour only the swell).
    void applyFilters (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    // Scrubs non-finite samples and feeds the scope; filtered tells that the
    // filters ran over this very block, so their peak can be reused.
    void finish (juce::AudioBuffer<float>& buffer, bool filtered) noexcept;

    static float gainFromDb (float db) noexcept;

    ScopeTap scope;

private:
    const OutputSettings& settings;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;
    float outputDbSeen = std::numeric_limits<float>::quiet_NaN(); // the Output value the gain target was last set from
    OutputFilters outputFilters;
};

// The per-block steps stay inline: they run on every block, and a call each
// costs as much as an idle block's whole work.
inline void OutputStage::applyGain (juce::AudioBuffer<float>& buffer, float db) noexcept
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

inline void OutputStage::finish (juce::AudioBuffer<float>& buffer, bool filtered) noexcept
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
