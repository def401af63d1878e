#pragma once

#include "engines/TapeDelayCommon.h"

#include <vector>

// Clean rack delay: chorus LFO on the heads, allpass-smeared taps, mu-law bit
// reduction inside the repeats only, and wide cross-fed stereo.
class ColdRack final : public DelayMachine, private rvtape::EchoKnobs
{
public:
    // Time, Feedback, Tone, Character, Movement, Width, Duck, Mix
    static constexpr float kDefaults[rvengine::kNumDelayKnobs] { 500.0f, 0.3f, 0.6f, 0.3f, 0.2f, 0.6f, 0.2f, 0.25f };

    ColdRack() noexcept
        : EchoKnobs (kDefaults) {}

    void prepare (double sampleRate) override;
    void reset() override;
    void setParams (const float* values) override;
    void process (float inL, float inR, float& outL, float& outR) override;

private:
    void updateDerived() noexcept;

    double sampleRate = 0.0;
    int lineLength = 0;
    float delaySamples = 2.0f;
    float smear = 0.0f;
    float toneCoeff = 0.0f, lowCutCoeff = 0.0f, smoothCoeff = 0.0f;
    float lfoRate = 0.0f, lfoDepth = 0.0f, rightPhaseOffset = 0.0f, headSpread = 0.0f, crossFeed = 0.0f;
    float lfoIncrement = 0.0f; // lfoRate / sampleRate, derived once per setParams

    rvdsp::ZeroedFloats lineL, lineR;
    int writeL = 0, writeR = 0;
    float toneState[2] {}, lowCutState[2] {}, smoothState[2] {};
    float lfoPhase = 0.0f;
    float envelope = 0.0f;
    rvdsp::AllpassStage diffusers[4]; // left first, left second, right first, right second
    float quantLevels = 32768.0f, quantRecip = 1.0f / 32768.0f;
};
