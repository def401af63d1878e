/*
 * Computes a reverb from an eight-line feedback network fed with diffused input, plus four early
 * reflections. updateCoefficients() derives delays, corners and rates from the knobs. For each
 * frame inputSide() fills three values that fromSide() reads by the same index, before it mixes
 * the network and blends wet with dry. The diffused input is heard only after passing through the
 * network.
 */
#include "engines/VelvetHall.h"

void VelvetHall::updateCoefficients() noexcept
{
    const double sr = sampleRate;
    const float* p = knobs;

    setPreDelay ((float) (input.front.length - 4));
    takeSharedKnobs();
    duck = p[8];

    // Runs from 0.6 to 1.6 for a knob of 0 to 1 and scales network and early reflections together;
    // the longest line becomes 53.9 x 1.6 = 86 ms, within the 150 ms of kNetworkSeconds.
    sizeFactor = 0.6f + p[0];
    network.setDelays (kBaseDelayMs, sizeFactor, sr);
    input.diffusers.setGain (0.5f + 0.3f * p[4]);

    setDecay (std::clamp (0.71 * std::exp (3.23 * (double) p[1]), 0.3, 18.0), 0.985);

    const double tone = p[3];
    network.dampCoeff = rvdsp::onePoleCoeff (3400.0 + 9100.0 * tone, sr);
    input.front.lowCutCoeff = rvdsp::onePoleCoeff (120.0, sr);
    input.front.highCutCoeff = rvdsp::onePoleCoeff (15000.0, sr);
    output.midCutCoeff = rvdsp::onePoleCoeff (150.0, sr);
    output.toneCoeff = rvdsp::onePoleCoeff (8000.0 + 7000.0 * tone, sr);

    network.modDepth = (float) ((double) modulation * 0.002 * sr);
    network.setRates (kModRate, 0.6f + 1.4f * modulation, sr);
    inputGain = 0.18f;

    // At size knob 0.55 the 7 ms reflection moves to 8.05 ms, 386.4 samples at 48 kHz, counted
    // from the pre-delay, so setPreDelay() comes first.
    for (int k = 0; k < 4; ++k)
        earlyDelay[k] = input.front.preDelay + (float) ((double) (kEarlyMs[k] * sizeFactor) * 0.001 * sr);
}

void VelvetHall::inputSide (rvdsp::ReverbInput& in, float inL, float inR, float* side) noexcept
{
    const float pd = in.front.process (inL, inR);

    const rvdsp::Float4 e = in.front.tap4 (rvdsp::Float4 { earlyDelay[0], earlyDelay[1], earlyDelay[2], earlyDelay[3] });
    const float e7 = e[0], e13 = e[1], e19 = e[2], e23 = e[3];
    side[0] = 0.12f * (0.8f * e7 + 0.6f * e13 + 0.5f * e19 + 0.4f * e23);
    side[1] = in.diffusers.process (pd);

    in.envelope = rvdsp::duckFollow (in.envelope, 0.99965f, inL, inR);
    side[2] = rvdsp::duckGain (2.6f, duck, in.envelope);
}

void VelvetHall::fromSide (Network::Running& net, const float* side, float inL, float inR, float& outL, float& outR) noexcept
{
    const float er = side[0], d = side[1], duckGain = side[2];

    float o[8];
    Network::read (net, o);

    // The 8x8 Hadamard mix as three butterfly stages (24 additions, not 64
    // multiply-adds), four lanes at a time.
    using rvdsp::Float4;
    const Float4 lo { o[0], o[1], o[2], o[3] }, hi { o[4], o[5], o[6], o[7] };
    const Float4 s1 = lo + hi, d1 = lo - hi; // span 4: rows 0-3 and 4-7
    float h[8];
    const auto twoStages = [] (Float4 v, float* out)
    {
        // span 1 then span 2 within a group of four
        const Float4 a { v[0] + v[1], v[0] - v[1], v[2] + v[3], v[2] - v[3] };
        out[0] = a[0] + a[2];
        out[1] = a[1] + a[3];
        out[2] = a[0] - a[2];
        out[3] = a[1] - a[3];
    };
    twoStages (s1, h);
    twoStages (d1, h + 4);
    const float injection = inputGain * d;
    // The factor 1/sqrt(8) makes the Hadamard mix preserve energy, leaving the loss to
    // feedbackGain. Eight ones mix to 8 and seven zeros; scaled, 2.83 squared is 8 again.
    const float g = 0.353553385f * feedbackGain;
    float w[8];
    for (int i = 0; i < 8; ++i)
        w[i] = h[i] * g + injection;
    Network::writeAll (net, w);

    // Each side taps four lines the other does not use, two of them inverted, so left and right
    // differ; the early reflections are equal in both.
    const float l = 0.5f * (o[0] - o[2] + o[5] - o[7]) + er;
    const float r = 0.5f * (o[1] - o[3] + o[4] - o[6]) + er;

    float wetL, wetR;
    output.process (l, r, wetL, wetR);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}
