#pragma once

#include "engines/TapeDelayCommon.h"

// Drum echo: three playback heads, an allpass-smeared feedback path, a slow
// auto-pan and a faint mains hum.
class MagneticDrum final : public DelayMachine, private rvtape::TapeKnobs
{
public:
    // Time, Feedback, Tone, Character, Movement, Width, Duck, Mix
    static constexpr float kDefaults[rvengine::kNumDelayKnobs] { 500.0f, 0.32f, 0.5f, 0.4f, 0.25f, 0.5f, 0.15f, 0.25f };

    MagneticDrum() noexcept;

    void prepare (double sampleRate) override;
    void reset() override;
    void setParams (const float* values) override;
    void process (float inL, float inR, float& outL, float& outR) override;

private:
    void updateDerived() noexcept;
    float readHeads (const rvdsp::DelayLine& line, float offset, float mod, float& lastMainValue) const noexcept;

    double sampleRate = 48000.0;
    int lineLength = 0;
    float delaySamples = 2.0f;

    float inputDrive = 0.0f, feedbackDrive = 0.0f, humLevel = 0.0f, smear = 0.0f;
    float toneCoeff = 0.0f, lowCutCoeff = 0.0f, smoothCoeff = 0.0f;
    float wowDepth = 0.0f, headSpread = 0.0f, panDepth = 0.0f, crossFeed = 0.0f;
    float feedbackNorm = 1.0f, colourGain = 0.0f, sideScale = 1.0f;
    float lfoIncrement[4] {};
    rvtape::AsymShaper shaper;

    rvdsp::DelayLine lineL, lineR;
    float toneState[2] {}, lowCutState[2] {}, smoothState[2] {}, lastMain[2] {};
    float lfoPhase[4] {};
    float envelope = 0.0f;
    rvdsp::AllpassStage diffusers[4]; // left 5.6 ms, left 9.3 ms, right 5.6 ms, right 9.3 ms
};
