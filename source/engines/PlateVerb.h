#pragma once

#include "engines/EngineInterfaces.h"
#include "engines/ReverbBlocks.h"

// Plate: four input diffusers into a figure-eight tank of two halves, each a
// modulated allpass, a delay, damping, a second allpass and a second delay.
// Lengths are given at a reference rate of 29761 Hz.
class PlateVerb : public ReverbSpace
{
public:
    static constexpr double kReferenceRate = 29761.0;
    static constexpr float kDefaults[10] = { 0.55f, 0.42f, 22.0f, 0.58f, 0.85f, 0.18f, 0.72f, 0.24f, 0.18f, 0.0f };
    static constexpr float kPreDelayMaxMs = 120.0f;

    PlateVerb();

    void prepare (double sampleRate) override;
    void reset() override;
    void setParams (const float* values) override;
    void process (float inL, float inR, float& outL, float& outR) override;
    int sideChannels() const noexcept override { return 2; }
    void processInputSide (const float* inL, const float* inR, float* const* side, int numFrames) override;
    void processFromSide (const float* const* side, float* left, float* right, int numFrames) override;
    void resetInputSide() override;

    float getDecaySeconds() const noexcept { return decaySeconds; }
    float getTankDecayGain() const noexcept { return tankDecay; }

    // Stage order: input diffusers 1-4, left modulated allpass, left second
    // allpass, right modulated allpass, right second allpass.
    float getAllpassDelay (int stage) const noexcept { return allpasses[(size_t) stage].delay; }
    // Order: left first, left second, right first, right second.
    float getTankDelay (int line) const noexcept { return delays[(size_t) line].delay; }
    int getTankMemoryLength (int line) const noexcept { return delays[(size_t) line].length; }

private:
    // Allpass whose delay is read (interpolated) D samples behind its position.
    struct Allpass : rvdsp::CircularLine
    {
        float gain = 0.5f;
        float delay = 1.0f;

        float process (float x, float d) noexcept
        {
            const float v = rvdsp::readFrac (line.data(), length, pos, d);
            const float y = v - gain * x;
            line[(size_t) pos] = x + gain * y;
            if (++pos >= length)
                pos = 0;
            return y;
        }
    };

    struct Delay : rvdsp::CircularLine
    {
        float delay = 1.0f;

        float read() const noexcept { return rvdsp::readFrac (line.data(), length, pos, delay); }
        void write (float x) noexcept
        {
            line[(size_t) pos] = x;
            if (++pos >= length)
                pos = 0;
        }
        // Sample `offset` frames behind the one just written.
        float tap (int offset) const noexcept { return line[(size_t) (((pos - 1 - offset) % length + length) % length)]; }
    };

    enum
    {
        kLeftMod = 4,
        kLeftSecond = 5,
        kRightMod = 6,
        kRightSecond = 7
    };
    enum
    {
        kLeftFirstDelay = 0,
        kLeftSecondDelay = 1,
        kRightFirstDelay = 2,
        kRightSecondDelay = 3
    };

    void updateCoefficients() noexcept;
    // side: diffused input, duck gain; from the given front end, input
    // diffusers and envelope (process()'s, or the side's own)
    void inputSide (rvdsp::ReverbFrontEnd& in, Allpass* diffusers, float& env, float inL, float inR, float* side) noexcept;
    void fromSide (const float* side, float inL, float inR, float& outL, float& outR) noexcept;

    double sampleRate = 0.0;
    bool prepared = false;
    float knobs[10] {};

    rvdsp::ReverbFrontEnd front;
    rvdsp::ReverbOutputStage output;
    std::array<Allpass, 8> allpasses;
    std::array<Delay, 4> delays;
    int tapOffsetFirst[4] {}; // int(0.55 x memory) per tank delay
    int tapOffsetSecond[4] {}; // int(0.2 x memory) per tank delay

    float tankDecay = 0.0f;
    float decaySeconds = 0.0f;
    float modulation = 0.0f, mix = 0.0f, duck = 0.0f;
    float modDepth = 0.0f;
    float lfoInc = 0.0f;
    float dampCoeff = 1.0f;

    float dampL = 0.0f, dampR = 0.0f;
    float tankFeedback = 0.0f;
    float lfoPhase = 0.0f;
    float envelope = 0.0f;

    // processInputSide()'s own state, which reset() leaves alone
    rvdsp::ReverbFrontEnd sideFront;
    std::array<Allpass, 4> sideDiffusers;
    float sideEnvelope = 0.0f;
};
