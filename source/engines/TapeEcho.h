#pragma once

#include "engines/TapeDelayCommon.h"

// Two-head tape echo: wow, flutter and drift on the heads, tape saturation,
// band-limited cross-fed feedback, hiss and random dropouts.
class TapeEcho final : public DelayMachine, private rvtape::TapeKnobs
{
public:
    // Time, Feedback, Tone, Character, Movement, Width, Duck, Mix
    static constexpr float kDefaults[rvengine::kNumDelayKnobs] { 500.0f, 0.28f, 0.55f, 0.35f, 0.2f, 0.45f, 0.15f, 0.25f };

    TapeEcho() noexcept;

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

    float inputDrive = 0.0f, feedbackDrive = 0.0f, hissLevel = 0.0f, dropoutChance = 0.0f;
    float toneCoeff = 0.0f, lowCutCoeff = 0.0f, smoothCoeff = 0.0f;
    float wowDepth = 0.0f, flutterDepth = 0.0f, driftDepth = 0.0f;
    float headSpread = 0.0f, crossFeed = 0.0f;
    float colourGain = 0.0f, sideScale = 1.0f;
    float lfoIncrement[4] {};
    rvtape::AsymShaper shaper;

    rvdsp::DelayLine lineL, lineR;
    float toneState[2] {}, lowCutState[2] {}, smoothState[2] {}, lastMain[2] {};
    float lfoPhase[4] {};
    float envelope = 0.0f;
    float dropoutGain = 1.0f;
    float dropoutTarget = 1.0f;
    rvdsp::Lcg random { 0x2545F491u };
};
