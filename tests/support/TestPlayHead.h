#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// A host transport under the test's control. `present` false makes
// getPosition() return nothing, as some hosts do.
struct TestPlayHead : juce::AudioPlayHead
{
    bool present = true;
    std::optional<double> bpm = 120.0;
    std::optional<TimeSignature> signature = TimeSignature { 4, 4 };
    std::optional<double> ppq = 0.0;
    std::optional<double> lastBarStart;
    std::optional<LoopPoints> loop;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        if (signature)
            info.setTimeSignature (*signature);
        if (ppq)
            info.setPpqPosition (*ppq);
        if (lastBarStart)
            info.setPpqPositionOfLastBarStart (*lastBarStart);
        if (loop)
            info.setLoopPoints (*loop);
        info.setIsPlaying (playing);
        info.setIsLooping (loop.has_value());
        return info;
    }

    // Moves the position on by one block, as a playing host would.
    void advance (int numSamples, double sampleRate)
    {
        if (playing && ppq && bpm)
            *ppq += numSamples * *bpm / (60.0 * sampleRate);
    }
};
