#pragma once

#include "core/Settings.h"
#include "core/Transport.h"
#include "engines/EngineRack.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Runs buffers through the selected delay and reverb engines with the swell
// macros and the render's overrides applied to the knobs. Used by the swell
// render and the live kernel build, both on the render thread (or a test's
// thread) with the render lock held: the engines and parallelBuffer are guarded
// by it. The settings it reads are atomics.
class EngineChain
{
public:
    EngineChain (EngineRack& engines, const Settings& settings, const TransportState& transport, const std::atomic<bool>& cancel);

    // The routing (tail type 0..5) of the delay and reverb over the buffer.
    void applySwellFX (juce::AudioBuffer<float>& buffer, int numSamples, int tailType, double swellSeconds, float decayOverride, float diffuseBoost);
    // One delay pass; maxTimeMs > 0 caps the Time knob; feedbackBoost lifts Feedback.
    void applyDelay (juce::AudioBuffer<float>& buffer, int numSamples, double swellSeconds, float maxTimeMs, float feedbackBoost);
    // One reverb pass; decayOverride >= 0 replaces the Decay knob.
    void applyReverb (juce::AudioBuffer<float>& buffer, int numSamples, double swellSeconds, float decayOverride, float diffuseBoost, float shimmerScale, float preDelayScale);

    bool delayOn() const noexcept;
    bool reverbOn() const noexcept;

    // The synced delay time the last delay pass used, in ms (for display).
    std::atomic<float> syncedDelayMs { 0.0f };

    EngineRack& getEngines() noexcept { return engines; }

private:
    EngineRack& engines;
    const Settings& settings;
    const TransportState& transport;
    const std::atomic<bool>& cancel;
    juce::AudioBuffer<float> parallelBuffer; // the reverb's copy in the parallel routing
};
