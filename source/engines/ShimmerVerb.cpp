/*
 * Runs the two per-frame halves of a four-line feedback reverb whose loop carries an octave-up
 * path. inputSide() filters, pre-delays and diffuses the input into one side value. fromSide()
 * reads the lines, sends their high-passed mean through the pitch shifter and writes the result
 * back along with that side value. updateCoefficients() turns the knobs into the gains and filter
 * coefficients that both halves use.
 */
#include "engines/ShimmerVerb.h"

void ShimmerVerb::prepareExtra()
{
    shifter.prepare (sampleRate);
    shifter.setRatio (2.0f, true); // settled at once by the reset that follows
}

void ShimmerVerb::resetExtra() noexcept
{
    feedCutState = 0.0f;
    shimmerToneState = 0.0f;
    shifter.reset();
}

void ShimmerVerb::updateCoefficients() noexcept
{
    const double sr = sampleRate;
    const float* p = knobs;

    setPreDelay ((float) (input.front.length - 4));
    takeSharedKnobs();
    shimmer = p[8];

    // The size factor runs from 0.7 to 1.9, so at full size the longest line is 46.1 * 1.9 = 87.6
    // ms.
    network.setDelays (kBaseDelayMs, 0.7f + 1.2f * p[0], sr);
    input.diffusers.setGain (0.5f + 0.3f * p[4]);

    // Spans 0.5 s to about 30 s, since exp (4.094) is close to 60.
    setDecay (std::clamp (0.5 * std::exp (4.094 * (double) p[1]), 0.5, 30.0), 0.99);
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
}

void ShimmerVerb::inputSide (rvdsp::ReverbInput& in, float inL, float inR, float* side) noexcept
{
    side[0] = in.diffusers.process (in.front.process (inL, inR));
}

void ShimmerVerb::fromSide (Network::Running& net, const float* side, float inL, float inR, float& outL, float& outR) noexcept
{
    const float d = side[0];

    float o[4];
    // Has to precede writeAll(), which advances the write positions this read measures from.
    Network::read (net, o);

    const float m = (o[0] + o[1] + o[2] + o[3]) / 4.0f;
    feedCutState += (m - feedCutState) * feedCutCoeff;
    const float feed = m - feedCutState;

    const float r = shifter.advance();
    const float shifted = shifter.processSample (0, feed, r);

    shimmerToneState += (shifted - shimmerToneState) * shimmerToneCoeff;
    const float t = rvdsp::fastTanh (shimmerToneState);

    float w[4];
    // The shifted signal has been through the tanh, which bounds this extra feedback however loud
    // the tail gets.
    rvdsp::hadamard4Feedback (o, loopGain, 0.25f * d + 0.55f * shimmer * t, w);
    Network::writeAll (net, w);

    const float a = o[0] - o[3] + 0.3f * t;
    const float b = o[1] - o[2] + 0.3f * t;

    float wetL, wetR;
    output.process (a, b, wetL, wetR);

    outL = inL * (1.0f - mix) + wetL * mix;
    outR = inR * (1.0f - mix) + wetR * mix;
}
