#pragma once

#include "engines/TapeDelayCommon.h"

// Single-head tape machine: random scrape events bend the delay and dip the
// level; pre-emphasis on the way in, hiss on the way out.
class TapeWitness final : public DelayMachine, private rvtape::TapeKnobs
{
public:
    // Time, Feedback, Tone, Character, Movement, Width, Duck, Mix
    static constexpr float kDefaults[rvengine::kNumDelayKnobs] { 300.0f, 0.3f, 0.5f, 0.45f, 0.2f, 0.35f, 0.12f, 0.3f };

    TapeWitness() noexcept;

    void prepare (double sampleRate) override;
    void reset() override;
    void setParams (const float* values) override;
    void process (float inL, float inR, float& outL, float& outR) override;

private:
    void updateDerived() noexcept;

    double sampleRate = 48000.0;
    int lineLength = 0;
    float delaySamples = 2.0f;

    float inputDrive = 0.0f, inputGain = 0.0f, feedbackDrive = 0.0f;
    float hissLevel = 0.0f;
    float preEmphasisCoeff = 0.0f, toneCoeff = 0.0f, lowCutCoeff = 0.0f, smoothCoeff = 0.0f;
    float wowDepth = 0.0f, flutterDepth = 0.0f, scrapeDepth = 0.0f, headSpread = 0.0f, crossFeed = 0.0f;
    float colourGain = 0.0f, sideScale = 1.0f;
    float lfoIncrement[2] {};
    int scrapeInterval = 0; // frames between scrape events
    rvtape::AsymShaper inputShaper, feedbackShaper;

    rvdsp::DelayLine lineL, lineR;
    float inputState[2] {}, toneState[2] {}, lowCutState[2] {}, smoothState[2] {};
    float lfoPhase[2] {};
    float scrapeLevel = 0.0f;
    float envelope = 0.0f;
    int scrapeCountdown = 2000;
    rvdsp::Lcg random { 0x1F123BB5u };
};
