#pragma once

#include "engines/TapeMachine.h"

// Drum echo: three playback heads, an allpass-smeared feedback path, a slow
// auto-pan and a faint mains hum.
class MagneticDrum final : public rvtape::TapeMachine<MagneticDrum>
{
public:
    // Time, Feedback, Tone, Character, Movement, Width, Duck, Mix
    static constexpr float kDefaults[rvengine::kNumDelayKnobs] { 500.0f, 0.32f, 0.5f, 0.4f, 0.25f, 0.5f, 0.15f, 0.25f };

    MagneticDrum() noexcept { updateDerived(); }

private:
    friend TapeMachine;
    void prepareExtra();
    void resetExtra() noexcept;
    void updateDerived() noexcept;
    void processFrame (float inL, float inR, float& outL, float& outR) noexcept;
    float readHeads (const rvdsp::DelayLine& line, float offset, float mod, float& lastMainValue) const noexcept;

    float inputDrive = 0.0f, feedbackDrive = 0.0f, humLevel = 0.0f, smear = 0.0f;
    float wowDepth = 0.0f, headSpread = 0.0f, panDepth = 0.0f;
    float feedbackNorm = 1.0f;
    rvtape::AsymShaper shaper;

    rvtape::FourLfos lfos;
    float lastMain[2] {};
    rvdsp::AllpassStage diffusers[4]; // left 5.6 ms, left 9.3 ms, right 5.6 ms, right 9.3 ms
};
