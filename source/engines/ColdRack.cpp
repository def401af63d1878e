/*
 * Renders a stereo delay frame by frame from two circular lines of about three seconds. Each frame
 * reads one modulated tap per channel, smears it through two allpass stages and splits it: one
 * path is quantised, filtered and written back with the input, the other is smoothed, widened and
 * ducked for the output. updateDerived() turns knobs into coefficients and runs from both
 * setParams() and prepare(), so those two may come in either order.
 */
#include "engines/ColdRack.h"

#include <cmath>

namespace
{

int allpassLength (double sr, double seconds)
{
    const int n = (int) (seconds * sr);
    return n < 2 ? 1 : n;
}
} // namespace

void ColdRack::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lineLength = (int) (3.0 * sampleRate) + 8;
    lineL.assign ((size_t) lineLength, 0.0f);
    lineR.assign ((size_t) lineLength, 0.0f);
    diffusers[0].setLength (allpassLength (sampleRate, 0.0123));
    diffusers[1].setLength (allpassLength (sampleRate, 0.019));
    diffusers[2].setLength (allpassLength (sampleRate, 0.0123));
    diffusers[3].setLength (allpassLength (sampleRate, 0.019));
    // Needs the new sampleRate and lineLength, because the delay time is clamped to the line.
    updateDerived();
    reset();
}

void ColdRack::reset()
{
    lineL.zero();
    lineR.zero();
    writeL = writeR = 0;
    for (auto& d : diffusers)
        d.clear();
    for (int c = 0; c < 2; ++c)
        toneState[c] = lowCutState[c] = smoothState[c] = 0.0f;
    lfoPhase = 0.0f;
    envelope = 0.0f;
}

void ColdRack::setParams (const float* values)
{
    assign (values, kDefaults);
    updateDerived();
}

void ColdRack::updateDerived() noexcept
{
    if (sampleRate <= 0.0)
        return; // knobs are kept; everything rate-dependent is derived in prepare()

    const auto sr = sampleRate;
    delaySamples = rvdsp::clampf ((float) (timeMs * 0.001 * sr), 2.0f, (float) (lineLength - 4));

    // Character 0.3 gives 14.95, rounded to 15 bits, so 2^14 = 16384 levels on each side of zero.
    const float rawBits = 16.0f - 3.5f * character;
    const float bits = rawBits < 2.0f ? 2.0f : std::round (std::min (16.0f, rawBits));
    quantLevels = std::pow (2.0f, bits - 1.0f);
    quantRecip = 1.0f / quantLevels;

    smear = rvdsp::clampf (0.9f * character, 0.0f, 0.95f);
    for (auto& d : diffusers)
        d.gain = 0.62f;

    toneCoeff = rvdsp::onePoleCoeff (14000.0 - 11500.0 * std::min (1.0f, (1.0f - tone) * 0.8f), sr);
    lowCutCoeff = rvdsp::onePoleCoeff (120.0, sr);
    smoothCoeff = rvdsp::onePoleCoeff (2800.0, sr);

    lfoRate = 0.2f + 3.5f * movement;
    lfoIncrement = (float) (lfoRate / sr);
    lfoDepth = (float) (0.003 * sr * movement);
    rightPhaseOffset = 0.25f * width;
    headSpread = (float) (0.011 * sr * width);
    crossFeed = 0.45f * width;
}

void ColdRack::process (float inL, float inR, float& outL, float& outR)
{
    // Before prepare() the lines and the allpass buffers are empty and must not be indexed.
    if (lineLength == 0)
    {
        outL = outR = 0.0f;
        return;
    }

    lfoPhase += lfoIncrement;
    if (lfoPhase >= 1.0f)
        lfoPhase -= 1.0f;
    const float modL = rvdsp::sinTurns (lfoPhase) * lfoDepth;
    const float modR = rvdsp::sinTurns (lfoPhase + rightPhaseOffset) * lfoDepth;

    envelope = rvdsp::duckFollow (envelope, 0.99965f, inL, inR);
    // The envelope follows the dry input: at duck 0.2 a full-scale peak gives 1 - 2.6 * 0.2 =
    // 0.48.
    const float duckGain = rvdsp::duckGain (2.6f, duck, envelope);

    // A head never reads closer than the last written sample, or the wrap
    // would fetch the oldest content of the line.
    const float tapL = rvdsp::readFrac (lineL.data(), lineLength, writeL, std::max (delaySamples + headSpread + modL, 1.0f));
    const float tapR = rvdsp::readFrac (lineR.data(), lineLength, writeR, std::max (delaySamples - headSpread + modR, 1.0f));

    const float dL = diffusers[1].process (diffusers[0].process (tapL));
    const float dR = diffusers[3].process (diffusers[2].process (tapR));
    const float xL = (1.0f - smear) * tapL + smear * dL;
    const float xR = (1.0f - smear) * tapR + smear * dR;

    float fb[2];
    const float x[2] = { xL, xR };
    for (int c = 0; c < 2; ++c)
    {
        const float q = rvdsp::muLawQuantise (x[c], quantLevels);
        toneState[c] += (q - toneState[c]) * toneCoeff;
        lowCutState[c] += (toneState[c] - lowCutState[c]) * lowCutCoeff;
        // Subtracting the slower low-pass takes the lows, below about 120 Hz, out of the repeats.
        fb[c] = rvdsp::fastTanh (toneState[c] - lowCutState[c]);
    }

    // The two weights sum to one, so width moves repeats across channels without adding level.
    // Both taps were read before this write, so a delay of 1 means the previous frame.
    lineL[(size_t) writeL] = inL + feedback * ((1.0f - crossFeed) * fb[0] + crossFeed * fb[1]);
    lineR[(size_t) writeR] = inR + feedback * ((1.0f - crossFeed) * fb[1] + crossFeed * fb[0]);
    if (++writeL >= lineLength)
        writeL = 0;
    if (++writeR >= lineLength)
        writeR = 0;

    float o[2];
    for (int c = 0; c < 2; ++c)
    {
        smoothState[c] += (x[c] - smoothState[c]) * smoothCoeff;
        // Highs above the smoother are scaled by 1.6 * tone: 0.96 at tone 0.6, unchanged at 0.625.
        o[c] = smoothState[c] + 1.6f * tone * (x[c] - smoothState[c]);
    }

    rvdsp::applyWidth (o[0], o[1], 2.0f * width);
    float wetL = o[0], wetR = o[1];
    rvdsp::fastTanh2 (wetL, wetR);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}
