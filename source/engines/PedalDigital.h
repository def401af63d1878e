#pragma once

#include "engines/TapeDelayCommon.h"

// Clean digital delay: one chorus LFO on the tap and a mu-law bit reducer
// inside the repeats.
class PedalDigital final : public DelayMachine
{
public:
    // Time, Feedback, Tone, Character, Mod, Width, Mix, Duck
    static constexpr float kDefaults[rvengine::kNumDelayKnobs] { 350.0f, 0.4f, 0.5f, 0.2f, 0.0f, 0.5f, 0.4f, 0.0f };

    PedalDigital() noexcept;

    void prepare (double sampleRate) override;
    void reset() override;
    void setParams (const float* values) override;
    void process (float inL, float inR, float& outL, float& outR) override;

private:
    void updateDerived() noexcept;
    float tap (rvdsp::DelayLine& line, float& lowPass, float in, float mod) noexcept;

    double sampleRate = 48000.0;
    int lineLength = 0;
    float delaySamples = 1.0f;

    float timeMs = kDefaults[0];
    float feedback = kDefaults[1], tone = kDefaults[2], character = kDefaults[3], mod = kDefaults[4];
    float width = kDefaults[5], mix = kDefaults[6], duck = kDefaults[7];

    float tonePole = 0.0f;
    float modDepth = 0.0f, lfoIncrement = 0.0f, brightGain = 0.0f, sideScale = 1.0f;
    bool quantise = false;

    rvdsp::DelayLine lineL, lineR;
    float lowPass[2] {};
    float lfoPhase = 0.0f;
    float envelope = 0.0f;
    float quantLevels = 32768.0f;
};
