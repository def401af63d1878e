#pragma once

#include "engines/TapeMachine.h"

// Single-head tape machine: random scrape events bend the delay and dip the
// level; pre-emphasis on the way in, hiss on the way out.
class TapeWitness final : public rvtape::TapeMachine<TapeWitness>
{
public:
    // Time, Feedback, Tone, Character, Movement, Width, Duck, Mix
    static constexpr float kDefaults[rvengine::kNumDelayKnobs] { 300.0f, 0.3f, 0.5f, 0.45f, 0.2f, 0.35f, 0.12f, 0.3f };

    TapeWitness() noexcept { updateDerived(); }

private:
    friend TapeMachine;
    void resetExtra() noexcept;
    void updateDerived() noexcept;
    void processFrame (float inL, float inR, float& outL, float& outR) noexcept;

    float inputDrive = 0.0f, inputGain = 0.0f, feedbackDrive = 0.0f;
    float hissLevel = 0.0f;
    float preEmphasisCoeff = 0.0f;
    float wowDepth = 0.0f, flutterDepth = 0.0f, scrapeDepth = 0.0f, headSpread = 0.0f;
    float lfoIncrement[2] {};
    int scrapeInterval = 0; // frames between scrape events
    rvtape::AsymShaper inputShaper, feedbackShaper;

    float inputState[2] {};
    float lfoPhase[2] {};
    float scrapeLevel = 0.0f;
    int scrapeCountdown = 2000;
    rvdsp::Lcg random { 0x1F123BB5u };
};
