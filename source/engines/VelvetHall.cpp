#include "engines/VelvetHall.h"

namespace
{
// Entry (i, j) is +1 when popcount(i & j) is even, -1 otherwise.
constexpr float hadamardSign (int i, int j)
{
    int bits = i & j, count = 0;
    while (bits != 0)
    {
        count += bits & 1;
        bits >>= 1;
    }
    return (count & 1) == 0 ? 1.0f : -1.0f;
}

struct Hadamard8
{
    float m[8][8] {};
    constexpr Hadamard8()
    {
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                m[i][j] = hadamardSign (i, j);
    }
};

constexpr Hadamard8 kHadamard;
} // namespace

VelvetHall::VelvetHall()
{
    std::copy (std::begin (kDefaults), std::end (kDefaults), knobs);
}

void VelvetHall::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;

    // Room for the longest early reflection behind the longest pre-delay:
    // 250 ms + 23 ms x 1.6.
    front.prepare ((int) (0.30 * sampleRate) + 4);
    network.prepare ((int) (0.15 * sampleRate) + 8);
    diffusers.prepare (sampleRate, kAllpassMs);
    prepared = true;

    updateCoefficients();
    reset();
}

void VelvetHall::reset()
{
    front.reset();
    diffusers.reset();
    network.reset (kStartPhases);
    output.reset();
    envelope = 0.0f;
}

void VelvetHall::setParams (const float* values)
{
    rvdsp::sanitiseReverbKnobs (values, kDefaults, kPreDelayMaxMs, knobs);
    if (prepared)
        updateCoefficients();
}

void VelvetHall::updateCoefficients() noexcept
{
    const double sr = sampleRate;
    const float* p = knobs;

    front.preDelay = rvdsp::clampf ((float) ((double) p[2] * 0.001 * sr), 0.0f, (float) (front.length - 4));

    modulation = p[5];
    output.width = p[6];
    mix = p[7];
    duck = p[8];
    output.outputGain = rvdsp::dbToGain (p[9]);

    sizeFactor = 0.6f + p[0];
    network.setDelays (kBaseDelayMs, sizeFactor, sr);
    diffusers.setGain (0.5f + 0.3f * p[4]);

    const double meanDelay = network.meanDelaySeconds (sr);
    const double t = std::clamp (0.71 * std::exp (3.23 * (double) p[1]), 0.3, 18.0);
    decaySeconds = (float) t;
    feedbackGain = (float) std::min (0.985, std::pow (10.0, -3.0 * meanDelay / t));

    const double tone = p[3];
    network.dampCoeff = rvdsp::onePoleCoeff (3400.0 + 9100.0 * tone, sr);
    front.lowCutCoeff = rvdsp::onePoleCoeff (120.0, sr);
    front.highCutCoeff = rvdsp::onePoleCoeff (15000.0, sr);
    output.midCutCoeff = rvdsp::onePoleCoeff (150.0, sr);
    output.toneCoeff = rvdsp::onePoleCoeff (8000.0 + 7000.0 * tone, sr);

    network.modDepth = (float) ((double) modulation * 0.002 * sr);
    network.setRates (kModRate, 0.6f + 1.4f * modulation, sr);
    inputGain = 0.18f;

    for (int k = 0; k < 4; ++k)
        earlyDelay[k] = front.preDelay + (float) ((double) (kEarlyMs[k] * sizeFactor) * 0.001 * sr);
}

void VelvetHall::process (float inL, float inR, float& outL, float& outR)
{
    if (! prepared)
    {
        outL = outR = 0.0f;
        return;
    }

    const float pd = front.process (inL, inR);

    const float e7 = front.tap (earlyDelay[0]);
    const float e13 = front.tap (earlyDelay[1]);
    const float e19 = front.tap (earlyDelay[2]);
    const float e23 = front.tap (earlyDelay[3]);
    const float er = 0.12f * (0.8f * e7 + 0.6f * e13 + 0.5f * e19 + 0.4f * e23);

    const float d = diffusers.process (pd);

    float o[8];
    network.read (o);

    const float injection = inputGain * d;
    for (int i = 0; i < 8; ++i)
    {
        float h = 0.0f;
        for (int j = 0; j < 8; ++j)
            h += kHadamard.m[i][j] * o[j];
        network.write (i, h * 0.353553385f * feedbackGain + injection);
    }

    const float l = 0.5f * (o[0] - o[2] + o[5] - o[7]) + er;
    const float r = 0.5f * (o[1] - o[3] + o[4] - o[6]) + er;

    float wetL, wetR;
    output.process (l, r, wetL, wetR);

    envelope = rvdsp::duckFollow (envelope, 0.99965f, inL, inR);
    const float duckGain = rvdsp::duckGain (2.6f, duck, envelope);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}
