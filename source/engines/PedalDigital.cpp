/*
 * Runs a stereo delay with separate left and right feedback lines, both moved by one LFO. Each
 * frame process() advances the LFO and the duck envelope, reads and refeeds each line through
 * tap(), then applies width and mixes. Knob changes go through updateDerived(), which also depends
 * on the sample rate and line length, so prepare() calls it again once both are known.
 */
#include "engines/PedalDigital.h"

#include <cmath>

PedalDigital::PedalDigital() noexcept { updateDerived(); }

void PedalDigital::prepare (double newSampleRate)
{
    // On failure the sample rate, derived values and filter states keep what they held.
    if (! rvtape::sizeStereoLines (newSampleRate, 2.5, 4, lineL, lineR, lineLength))
        return;
    sampleRate = newSampleRate;
    updateDerived();
    reset();
}

void PedalDigital::reset()
{
    lineL.clear();
    lineR.clear();
    lowPass[0] = lowPass[1] = 0.0f;
    lfoPhase = 0.0f;
    envelope = 0.0f;
}

void PedalDigital::setParams (const float* values)
{
    float p[rvengine::kNumDelayKnobs];
    rvtape::sanitiseDelayKnobs (values, kDefaults, p);
    timeMs = p[0];
    feedback = p[1];
    tone = p[2];
    character = p[3];
    mod = p[4];
    width = p[5];
    mix = p[6];
    duck = p[7];
    updateDerived();
}

void PedalDigital::updateDerived() noexcept
{
    delaySamples = rvtape::delayInSamples (timeMs, sampleRate, lineLength, 1.0f);
    tonePole = rvdsp::onePolePole (3000.0, sampleRate);

    // Character runs from 16 bits down to 6: 0.2 gives 14 bits and 8192 levels, 1 gives 6 bits and
    // 32 levels.
    const float depthBits = 16.0f - 10.0f * character;
    const float bits = depthBits < 2.0f ? 2.0f : std::round (std::min (16.0f, depthBits));
    quantLevels = std::pow (2.0f, bits - 1.0f);
    quantise = character > 0.001f; // below this the repeats stay unquantised, not 16-bit

    modDepth = (float) (mod * 0.004 * sampleRate);
    lfoIncrement = (float) (1.2 / sampleRate);
    brightGain = 1.8f * tone;
    sideScale = 2.0f * width;
}

inline float PedalDigital::tap (rvdsp::DelayLine& line, float& lp, float in, float modSamples) noexcept
{
    const float y = line.read (rvtape::headDelay (delaySamples + modSamples));
    lp = (1.0f - tonePole) * y + tonePole * lp;
    // Adds back a share of what the low-pass removed: tone 0 leaves only the lows, about 0.56 is
    // flat, and 1 lifts the highs 1.8 times.
    float z = lp + brightGain * (y - lp);
    if (quantise)
        z = rvdsp::muLawQuantise (z, quantLevels);
    // The tanh bounds what each repeat feeds back, so the loop cannot run away even with high
    // feedback; the returned tap is not limited by it.
    line.write (in + feedback * rvdsp::fastTanh (z));
    return z;
}

// A NaN or infinite input poisons the lines and filter states, so the output
// stays non-finite for the rest of the render; reset() clears all of it.
void PedalDigital::process (float inL, float inR, float& outL, float& outR)
{
    if (lineLength == 0)
    {
        outL = outR = 0.0f;
        return;
    }

    lfoPhase = rvtape::advancePhase (lfoPhase, lfoIncrement);
    const float modSamples = rvdsp::sinTurns (lfoPhase) * modDepth;

    envelope = rvdsp::duckFollow (envelope, 0.9995f, inL, inR);
    const float duckGain = rvdsp::duckGain (4.0f, duck, envelope);

    float tL = tap (lineL, lowPass[0], inL, modSamples);
    float tR = tap (lineR, lowPass[1], inR, modSamples);
    // Applied after both lines are written, so width shapes what is heard but does not build up
    // over the repeats.
    rvdsp::applyWidth (tL, tR, sideScale);

    outL = inL * (1.0f - mix) + tL * mix * duckGain;
    outR = inR * (1.0f - mix) + tR * mix * duckGain;
}
