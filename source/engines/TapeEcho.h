#pragma once

#include "engines/TapeMachine.h"

// Two-head tape echo: wow, flutter and drift on the heads, tape saturation,
// band-limited cross-fed feedback, hiss and random dropouts.
class TapeEcho final : public rvtape::TapeMachine<TapeEcho>
{
public:
    // Time, Feedback, Tone, Character, Movement, Width, Duck, Mix
    static constexpr float kDefaults[rvengine::kNumDelayKnobs] { 500.0f, 0.28f, 0.55f, 0.35f, 0.2f, 0.45f, 0.15f, 0.25f };

    TapeEcho() noexcept { updateDerived(); }

private:
    friend TapeMachine;
    void resetExtra() noexcept;
    void updateDerived() noexcept;
    void processFrame (float inL, float inR, float& outL, float& outR) noexcept;
    float readHeads (const rvdsp::DelayLine& line, float offset, float mod, float& lastMainValue) const noexcept;

    float inputDrive = 0.0f, feedbackDrive = 0.0f, hissLevel = 0.0f, dropoutChance = 0.0f;
    float wowDepth = 0.0f, flutterDepth = 0.0f, driftDepth = 0.0f;
    float headSpread = 0.0f;
    rvtape::AsymShaper shaper;

    rvtape::FourLfos lfos;
    float lastMain[2] {};
    float dropoutGain = 1.0f;
    float dropoutTarget = 1.0f;
    rvdsp::Lcg random { 0x2545F491u };
};
