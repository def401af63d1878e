#pragma once

#include "engines/NetworkReverb.h"

// Large, slowly modulated hall: pre-delay with four early reflections, six
// diffusers and an eight-line feedback network mixed by a Hadamard matrix.
class VelvetHall : public rvdsp::NetworkReverb<VelvetHall, 8, 3>
{
public:
    static constexpr float kModRate[8] = { 0.21f, 0.24f, 0.29f, 0.33f, 0.37f, 0.41f, 0.45f, 0.49f };
    static constexpr float kBaseDelayMs[8] = { 23.3f, 29.7f, 31.5f, 37.1f, 41.1f, 43.7f, 47.3f, 53.9f };
    static constexpr float kAllpassMs[6] = { 4.7f, 6.4f, 8.1f, 9.8f, 12.1f, 14.3f };
    static constexpr float kStartPhases[8] = { 0.0f, 0.13f, 0.26f, 0.39f, 0.52f, 0.65f, 0.78f, 0.91f };
    static constexpr float kEarlyMs[4] = { 7.0f, 13.0f, 19.0f, 23.0f };
    static constexpr float kDefaults[10] = { 0.55f, 0.35f, 20.0f, 0.66f, 0.72f, 0.25f, 0.7f, 0.25f, 0.2f, 0.0f };
    static constexpr float kPreDelayMaxMs = 250.0f;
    // Room for the longest early reflection behind the longest pre-delay:
    // 250 ms + 23 ms x 1.6.
    static constexpr double kFrontSeconds = 0.30, kNetworkSeconds = 0.15;

    float getPreDelaySamples() const noexcept { return input.front.preDelay; }
    int getPreDelayLineLength() const noexcept { return input.front.length; }

private:
    friend NetworkReverb;
    void updateCoefficients() noexcept;
    // side: early reflections, diffused input, duck gain
    void inputSide (rvdsp::ReverbInput& in, float inL, float inR, float* side) noexcept;
    void fromSide (Network::Running& net, const float* side, float inL, float inR, float& outL, float& outR) noexcept;

    float duck = 0.0f;
    float sizeFactor = 1.0f;
    float inputGain = 0.18f;
    float earlyDelay[4] {};
};
