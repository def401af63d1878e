#pragma once

#include "engines/JitterEngine.h"
#include "engines/TapeDelayCommon.h"

#include <cstdint>
#include <vector>

// Lo-fi sampler delay: drifting delay time, a jittered sample-and-hold clock
// that lowers the effective rate of the repeats, mu-law bit reduction,
// level-dependent noise and a wandering micro-delay in the feedback path.
class VaultDelay final : public DelayMachine, private rvtape::EchoKnobs
{
public:
    // Time, Feedback, Tone, Character, Movement, Width, Duck, Mix
    static constexpr float kDefaults[rvengine::kNumDelayKnobs] { 500.0f, 0.3f, 0.45f, 0.35f, 0.2f, 0.45f, 0.2f, 0.25f };

    VaultDelay() noexcept
        : EchoKnobs (kDefaults) {}

    void prepare (double sampleRate) override;
    void reset() override;
    void setParams (const float* values) override;
    void process (float inL, float inR, float& outL, float& outR) override;

private:
    struct HoldClock
    {
        double sampleRate = 0.0;
        float step = 1.0f; // input samples per held sample
        float phase = 0.0f;
        float held = 0.0f;
        bool started = false;
        float jitterAmount = 0.0f;
        uint32_t rng = kClockSeed;

        float heldQuantised = 0.0f; // mu-law of held, recomputed only when held changes
    };

    static constexpr uint32_t kClockSeed = 0xABCDEF01u;
    static constexpr uint32_t kEngineSeed = 0x6C8E9CF5u;

    void updateDerived() noexcept;
    static void resetClock (HoldClock& c) noexcept;

    double sampleRate = 0.0;
    int lineLength = 0;
    float delaySamples = 2.0f;
    float outputDrive = 0.0f, noiseLevel = 0.0f, toneCoeff = 0.0f, lowCutCoeff = 0.0f, smoothCoeff = 0.0f;
    float driftDepth = 0.0f, headSpread = 0.0f, crossFeed = 0.0f;
    float driftValue = 0.0f, driftTarget = 0.0f;
    float envelope = 0.0f;
    int driftCountdown = 1000;
    int driftPeriod = 1; // frames between drift targets, derived from movement
    uint32_t rng = kEngineSeed;
    rvdsp::ZeroedFloats lineL, lineR;
    int writeL = 0, writeR = 0;
    float toneState[2] {}, lowCutState[2] {}, smoothState[2] {};
    HoldClock clocks[2];
    float quantLevels = 32768.0f, quantRecip = 1.0f / 32768.0f;
    JitterEngine jitter;
    bool snapJitterMix = true; // the first setParams after a reset starts the jitter mix at its target
};
