#pragma once

#include "engines/NetworkReverb.h"

// Tighter room: twelve stereo-panned early reflections, six diffusers and a
// four-line feedback network mixed by a 4x4 Hadamard matrix.
class ModernSpace : public rvdsp::NetworkReverb<ModernSpace, 4, 4>
{
public:
    static constexpr float kErMs[12] = { 7.3f, 11.1f, 16.7f, 21.3f, 28.9f, 34.7f, 41.3f, 48.7f, 56.1f, 63.3f, 71.9f, 79.1f };
    static constexpr float kErG[12] = { 0.70f, 0.62f, 0.55f, 0.49f, 0.43f, 0.38f, 0.34f, 0.30f, 0.26f, 0.23f, 0.20f, 0.17f };
    static constexpr float kModRate[4] = { 0.10f, 0.16f, 0.24f, 0.34f };
    static constexpr float kBaseDelayMs[4] = { 30.5f, 36.3f, 40.9f, 44.3f };
    static constexpr float kAllpassMs[6] = { 4.1f, 5.4f, 6.7f, 8.0f, 9.3f, 10.6f };
    static constexpr float kStartPhases[4] = { 0.0f, 0.25f, 0.5f, 0.75f };
    static constexpr float kDefaults[10] = { 0.5f, 0.32f, 15.0f, 0.55f, 0.55f, 0.15f, 0.65f, 0.22f, 0.15f, 0.0f };
    static constexpr float kPreDelayMaxMs = 200.0f;
    static constexpr double kFrontSeconds = 0.55, kNetworkSeconds = 0.13;

private:
    friend NetworkReverb;
    void updateCoefficients() noexcept;
    // side: early reflections left and right, diffused input, duck gain
    void inputSide (rvdsp::ReverbInput& in, float inL, float inR, float* side) noexcept;
    void fromSide (Network::Running& net, const float* side, float inL, float inR, float& outL, float& outR) noexcept;

    float duck = 0.0f;
    float sizeFactor = 1.0f;
    float erSpread = 1.0f;
    float erLevel = 0.35f;
    float inputGain = 0.28f;
    float earlyDelay[12] {};
};
