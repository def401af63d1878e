#pragma once

#include "core/Settings.h"
#include "core/dsp/OutputFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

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
