#include "engines/ShimmerVerb.h"

ShimmerVerb::ShimmerVerb()
{
    std::copy (std::begin (kDefaults), std::end (kDefaults), knobs);
}

void ShimmerVerb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;

    input.prepare ((int) (0.18 * sampleRate) + 4, sampleRate, kAllpassMs);
    sideInput.prepare ((int) (0.18 * sampleRate) + 4, sampleRate, kAllpassMs);
    network.prepare ((int) (0.14 * sampleRate) + 8);
    shifter.prepare (sampleRate);
    shifter.setRatio (2.0f, true); // settled at once by the reset below
    prepared = true;

    updateCoefficients();
    reset();
}

void ShimmerVerb::reset()
{
    input.reset();
    network.reset (kStartPhases);
    output.reset();
    feedCutState = 0.0f;
    shimmerToneState = 0.0f;
    shifter.reset();
}

void ShimmerVerb::setParams (const float* values)
{
    rvdsp::sanitiseReverbKnobs (values, kDefaults, kPreDelayMaxMs, knobs);
    if (prepared)
        updateCoefficients();
}

void ShimmerVerb::updateCoefficients() noexcept
{
    const double sr = sampleRate;
    const float* p = knobs;

    input.front.preDelay = rvdsp::clampf ((float) ((double) p[2] * 0.001 * sr), 0.0f, (float) (input.front.length - 4));

    modulation = p[5];
    output.width = p[6];
    mix = p[7];
    shimmer = p[8];
    output.outputGain = rvdsp::dbToGain (p[9]);

    network.setDelays (kBaseDelayMs, 0.7f + 1.2f * p[0], sr);
    input.diffusers.setGain (0.5f + 0.3f * p[4]);

    const double meanDelay = network.meanDelaySeconds (sr);
    const double t = std::clamp (0.5 * std::exp (4.094 * (double) p[1]), 0.5, 30.0);
    decaySeconds = (float) t;
    feedbackGain = (float) std::min (0.99, std::pow (10.0, -3.0 * meanDelay / t));
    loopGain = (1.0f - 0.12f * shimmer) * feedbackGain;

    const double tone = p[3];
    network.dampCoeff = rvdsp::onePoleCoeff (4500.0 + 7500.0 * tone, sr);
    input.front.lowCutCoeff = rvdsp::onePoleCoeff (120.0, sr);
    input.front.highCutCoeff = rvdsp::onePoleCoeff (16000.0, sr);
    feedCutCoeff = rvdsp::onePoleCoeff (320.0, sr);
    shimmerToneCoeff = rvdsp::onePoleCoeff (6000.0 + 6000.0 * tone, sr);
    output.midCutCoeff = rvdsp::onePoleCoeff (190.0, sr);
    output.toneCoeff = rvdsp::onePoleCoeff (6500.0 + 7500.0 * tone, sr);

    network.modDepth = (float) (0.0016 * sr * (double) modulation);
    network.setRates (kModRate, 0.3f + 1.5f * modulation, sr);

    sideInput.mirrorCoefficients (input);
}

void ShimmerVerb::process (float inL, float inR, float& outL, float& outR)
{
    if (! prepared)
    {
        outL = outR = 0.0f;
        return;
    }
    float side[1];
    inputSide (input, inL, inR, side);
    auto net = network.begin();
    fromSide (net, side, inL, inR, outL, outR);
    network.end (net);
}

void ShimmerVerb::processInputSide (const float* inL, const float* inR, float* const* side, int numFrames)
{
    rvdsp::runInputSide<1> (prepared, inL, inR, side, numFrames, [this] (float l, float r, float* s)
        { inputSide (sideInput, l, r, s); });
}

void ShimmerVerb::processFromSide (const float* const* side, float* left, float* right, int numFrames)
{
    auto net = network.begin();
    rvdsp::runFromSide<1> (prepared, side, left, right, numFrames, [&] (const float* s, float& l, float& r)
        { fromSide (net, s, l, r, l, r); });
    network.end (net);
}

void ShimmerVerb::inputSide (rvdsp::ReverbInput& in, float inL, float inR, float* side) noexcept
{
    side[0] = in.diffusers.process (in.front.process (inL, inR));
}

void ShimmerVerb::fromSide (Network::Running& net, const float* side, float inL, float inR, float& outL, float& outR) noexcept
{
    const float d = side[0];

    float o[4];
    Network::read (net, o);

    const float m = (o[0] + o[1] + o[2] + o[3]) / 4.0f;
    feedCutState += (m - feedCutState) * feedCutCoeff;
    const float feed = m - feedCutState;

    const float r = shifter.advance();
    const float shifted = shifter.processSample (0, feed, r);

    shimmerToneState += (shifted - shimmerToneState) * shimmerToneCoeff;
    const float t = rvdsp::fastTanh (shimmerToneState);

    const float injection = 0.25f * d + 0.55f * shimmer * t;
    const float g = loopGain;
    const float w[4] { 0.5f * (o[0] + o[1] + o[2] + o[3]) * g + injection,
        0.5f * (o[0] - o[1] + o[2] - o[3]) * g + injection,
        0.5f * (o[0] + o[1] - o[2] - o[3]) * g + injection,
        0.5f * (o[0] - o[1] - o[2] + o[3]) * g + injection };
    Network::writeAll (net, w);

    const float a = o[0] - o[3] + 0.3f * t;
    const float b = o[1] - o[2] + 0.3f * t;

    float wetL, wetR;
    output.process (a, b, wetL, wetR);

    outL = inL * (1.0f - mix) + wetL * mix;
    outR = inR * (1.0f - mix) + wetR * mix;
}
