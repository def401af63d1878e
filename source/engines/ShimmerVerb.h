/*
 * Supplies the tuning constants, hooks and extra state that the network-reverb base combines into
 * a four-line reverb with one side value per frame.
 */
#pragma once

#include "engines/ModernPitchShifter.h"
#include "engines/NetworkReverb.h"

// Four-line modulated network whose summed output is shifted up an octave
// and fed back, so the tail climbs as it decays.
class ShimmerVerb : public rvdsp::NetworkReverb<ShimmerVerb, 4, 1>
{
public:
    static constexpr float kModRate[4] = { 0.07f, 0.11f, 0.17f, 0.23f };
    static constexpr float kBaseDelayMs[4] = { 31.7f, 37.9f, 42.3f, 46.1f };
    static constexpr float kAllpassMs[6] = { 4.3f, 5.8f, 7.3f, 8.8f, 10.3f, 11.8f };
    // A quarter turn apart, so the four delay sweeps start out of step with each other.
    static constexpr float kStartPhases[4] = { 0.0f, 0.25f, 0.5f, 0.75f };
    static constexpr float kDefaults[10] = { 0.65f, 0.55f, 35.0f, 0.6f, 0.75f, 0.3f, 0.8f, 0.28f, 0.35f, 0.0f };
    static constexpr float kPreDelayMaxMs = 150.0f;
    static constexpr double kFrontSeconds = 0.18, kNetworkSeconds = 0.14;

private:
    // Lets the base reach the private hooks below.
    friend NetworkReverb;
    void prepareExtra();
    void resetExtra() noexcept;
    void updateCoefficients() noexcept;
    // side: diffused input
    void inputSide (rvdsp::ReverbInput& in, float inL, float inR, float* side) noexcept;
    void fromSide (Network::Running& net, const float* side, float inL, float inR, float& outL, float& outR) noexcept;

    ModernPitchShifter shifter;

    // feedbackGain less up to 12 %: a shimmer of 0.35 leaves 1 - 0.12 * 0.35 = 0.958 of it.
    float loopGain = 0.0f;
    float shimmer = 0.0f;
    float feedCutCoeff = 0.0f, shimmerToneCoeff = 1.0f;
    // Filter memories, cleared by resetExtra(); the coefficients above survive a reset.
    float feedCutState = 0.0f, shimmerToneState = 0.0f;
};
