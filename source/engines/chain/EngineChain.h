#pragma once

#include "engines/EngineRack.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// What a chain pass reads from the settings and the transport, taken once by
// the caller per render or kernel build so every pass of it sees the same values.
struct ChainInputs
{
    int delayFlavor = 0, reverbFlavor = 0;
    std::array<float, rvengine::kNumDelayKnobs> delayKnobs {};
    std::array<float, rvengine::kNumReverbKnobs> reverbKnobs {};
    float tail = 0.35f, ghost = 0.0f; // macros; non-finite values fall back to these
    bool delaySync = false;
    int delayDivision = 3;
    double hostBpm = 0.0;

    bool operator== (const ChainInputs&) const = default;
};

// Runs buffers through the selected delay and reverb engines with the swell
// macros and the render's overrides applied to the knobs; the routings of the
// swell render are built on it (SwellTail). Used by the swell render and the
// live kernel build, both on the render thread (or a test's thread) with the
// render lock held: the engines and the inputs are guarded by it.
class EngineChain
{
public:
    EngineChain (EngineRack& engines, const std::atomic<bool>& cancel);

    // The values the next passes use (caller holds the render lock).
    void setInputs (const ChainInputs& newInputs) { inputs = newInputs; }
    const ChainInputs& getInputs() const noexcept { return inputs; }

    // One delay pass; maxTimeMs > 0 caps the Time knob; feedbackBoost lifts Feedback.
    void applyDelay (juce::AudioBuffer<float>& buffer, int numSamples, double swellSeconds, float maxTimeMs, float feedbackBoost);
    // One reverb pass; decayOverride >= 0 replaces the Decay knob.
    void applyReverb (juce::AudioBuffer<float>& buffer, int numSamples, double swellSeconds, float decayOverride, float diffuseBoost, float shimmerScale, float preDelayScale);

    // The same passes started for running in pieces with processEngineFrames
    // (RenderPass.h); null when that engine is off. The caller checks `cancel`.
    DelayMachine* startDelay (double swellSeconds, float maxTimeMs, float feedbackBoost);
    ReverbSpace* startReverb (double swellSeconds, float decayOverride, float diffuseBoost, float shimmerScale, float preDelayScale);

    bool delayOn() const noexcept;
    bool reverbOn() const noexcept;

    // The inputs with what no pass reads made equal: an engine that is off
    // has no knobs, and every pass sets its engine's Mix to the wet signal.
    ChainInputs inputsPassesRead() const;

    // The synced delay time the last delay pass used, in ms (for display).
    std::atomic<float> syncedDelayMs { 0.0f };

    EngineRack& getEngines() noexcept { return engines; }

private:
    EngineRack& engines;
    const std::atomic<bool>& cancel;
    ChainInputs inputs;

    template <typename Engine>
    void runInPieces (Engine* engine, juce::AudioBuffer<float>& buffer, int numSamples) const;
};
