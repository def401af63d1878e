#pragma once

#include "engines/EngineInterfaces.h"
#include "engines/ReverbBlocks.h"

#include <vector>

// Spring-tank reverb: two springs of slightly different length, each a
// modulated recirculating line through a long first-order allpass chain (the
// dispersion that makes a spring chirp), a band-pass and a soft saturator.
// Input attacks kick both springs with a short positive pulse.
class SpringVerb final : public ReverbSpace
{
public:
    static constexpr int kMaxSections = 120;

    void prepare (double sampleRate) override;
    void reset() override;
    void setParams (const float* values) override;
    void process (float inL, float inR, float& outL, float& outR) override;
    // The same samples as process() per frame; the two dispersion chains run
    // as a wavefront (every section one frame behind the one before it), so
    // each step updates all sections at once instead of one after the other.
    void processBlock (float* left, float* right, int numFrames) override;

    // Advances one spring by one frame and returns its new tank output.
    float springTank (int spring, float input, float modulation, float pulse) noexcept;

private:
    struct Spring
    {
        std::vector<float> line;
        int writePos = 0;
        int length = 0;
        float delay = 1.0f;
        float prevIn[kMaxSections] {};
        float prevOut[kMaxSections] {};
        float lowPass = 0.0f, lowCut = 0.0f;
        float lastOut = 0.0f;
    };

    static constexpr int kWave = 512; // frames per wavefront run

    // The input side of one frame: LFOs, input filters and pre-delay.
    struct FrontEnd
    {
        float pd, m0, m1, pulse;
    };

    void updateDerived() noexcept;
    FrontEnd frontEnd (float inL, float inR) noexcept;
    void backEnd (float s0, float s1, float inL, float inR, float& outL, float& outR) noexcept;
    int wavefrontRun (float* left, float* right, int numFrames) noexcept;
    float advanceLine (Spring& s, float input, float mod) noexcept;
    float finishTank (Spring& s, float y) noexcept;
    void springTankPair (float input, float mod0, float mod1, float pulse0, float pulse1, float& out0, float& out1) noexcept;

    double sampleRate = 0.0;
    rvdsp::ReverbFrontEnd front; // unprepared while its length is 0
    int numSections = 60;
    float feedbackGain = 0.0f;
    float modulation = 0.2f, width = 0.58f, mix = 0.22f, duck = 0.12f;
    float outputGain = 1.0f;
    float modDepth = 0.0f, lfoRateFactor = 0.0f, diffusion = 0.0f;
    float lfoIncA = 0.0f, lfoIncB = 0.0f; // per-frame phase steps of the two LFOs
    float pulseGain = 0.6f;
    float springLowPassCoeff = 0.0f, springLowCutCoeff = 0.0f;
    float midLowCutCoeff = 0.0f, outputToneCoeff = 0.0f, presenceUpperCoeff = 0.0f, presenceLowerCoeff = 0.0f;
    float midLowCut = 0.0f, toneL = 0.0f, toneR = 0.0f;
    float fastEnv = 0.0f, slowEnv = 0.0f, duckEnv = 0.0f, phaseA = 0.0f, phaseB = 0.0f;
    Spring springs[2];
    rvdsp::AllpassStage smear[4]; // spring 0 first, second; spring 1 first, second
    float presenceUpper[2] {}, presenceLower[2] {};
    float waveInput[kWave] {}; // pre-delayed input of the frames inside the chains
    float chainIn[2][kMaxSections] {};

    // Knob values kept so prepare() can derive every rate-dependent figure.
    float sizeKnob = 0.45f, decayKnob = 0.38f, preDelayMs = 12.0f, toneKnob = 0.52f, diffuseKnob = 0.42f;
};
