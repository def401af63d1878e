/*
 * Turns the knobs into delays, gains and filter coefficients, then renders a room in two steps.
 * inputSide() makes the early reflections, the diffused input and the duck gain from the input
 * alone; fromSide() feeds the diffused part to the feedback network and mixes the result. Only the
 * second step touches the network, so the first can run ahead on its own state.
 */
#include "engines/ModernSpace.h"

void ModernSpace::updateCoefficients() noexcept
{
    const double sr = sampleRate;
    const float* p = knobs;

    // Pre-delay keeps to half the line, so the early reflections behind it
    // still fit.
    setPreDelay ((float) (input.front.length / 2));
    takeSharedKnobs();
    duck = p[8];

    sizeFactor = 0.7f + 1.1f * p[0];
    erSpread = 0.5f + p[0];
    network.setDelays (kBaseDelayMs, sizeFactor, sr);
    input.diffusers.setGain (0.45f + 0.32f * p[4]);

    // Needs the line delays set above, since the loop gain follows from their mean. A knob of 0.32
    // gives about 1.98 s; at 1 the curve reaches about 12.03 s and is held to 12.
    setDecay (std::clamp (0.85 * std::exp (2.65 * (double) p[1]), 0.2, 12.0), 0.985);

    const double tone = p[3];
    network.dampCoeff = rvdsp::onePoleCoeff (4000.0 + 10000.0 * tone, sr);
    input.front.lowCutCoeff = rvdsp::onePoleCoeff (110.0, sr);
    input.front.highCutCoeff = rvdsp::onePoleCoeff (16000.0, sr);
    output.midCutCoeff = rvdsp::onePoleCoeff (160.0, sr);
    output.toneCoeff = rvdsp::onePoleCoeff (6000.0 + 8000.0 * tone, sr);

    network.modDepth = (float) ((double) modulation * 0.0014 * sr);
    network.setRates (kModRate, 0.4f + 1.6f * modulation, sr);
    erLevel = 0.35f;
    inputGain = 0.28f;

    // Reflections start after the pre-delay, so this must follow setPreDelay(). With the size knob
    // at 0.5 the spread is 1 and the table's times apply as they stand.
    for (int k = 0; k < 12; ++k)
        earlyDelay[k] = input.front.preDelay + (float) ((double) (kErMs[k] * erSpread) * 0.001 * sr);
}

void ModernSpace::inputSide (rvdsp::ReverbInput& in, float inL, float inR, float* side) noexcept
{
    const float pd = in.front.process (inL, inR);

    float earlyL = 0.0f, earlyR = 0.0f;
    for (int k = 0; k < 12; k += 2)
    {
        // Even reflections lean left and odd ones right, each leaking 45 % into the other side.
        const float even = in.front.tap (earlyDelay[k]) * kErG[k];
        earlyL += even;
        earlyR += 0.45f * even;
        const float odd = in.front.tap (earlyDelay[k + 1]) * kErG[k + 1];
        earlyR += odd;
        earlyL += 0.45f * odd;
    }
    side[0] = earlyL;
    side[1] = earlyR;
    side[2] = in.diffusers.process (pd);

    in.envelope = rvdsp::duckFollow (in.envelope, 0.9997f, inL, inR);
    side[3] = rvdsp::duckGain (2.6f, duck, in.envelope);
}

void ModernSpace::fromSide (Network::Running& net, const float* side, float inL, float inR, float& outL, float& outR) noexcept
{
    const float earlyL = side[0], earlyR = side[1], d = side[2], duckGain = side[3];

    float o[4];
    // The lines are read before this frame's feedback is written, so the loop has no delay-free
    // path.
    Network::read (net, o);

    float w[4];
    rvdsp::hadamard4Feedback (o, feedbackGain, inputGain * d, w);
    Network::writeAll (net, w);

    const float l = (o[0] - o[3]) + erLevel * earlyL;
    const float r = (o[1] - o[2]) + erLevel * earlyR;

    float wetL, wetR;
    output.process (l, r, wetL, wetR);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}
