#include "engines/MagneticDrum.h"

#include <cmath>

MagneticDrum::MagneticDrum() noexcept
    : rvtape::TapeKnobs (kDefaults) { updateDerived(); }

void MagneticDrum::prepare (double newSampleRate)
{
    if (! rvtape::sizeStereoLines (newSampleRate, 3.0, 8, lineL, lineR, lineLength))
        return;
    sampleRate = newSampleRate;
    const int shortStage = (int) (0.0056 * sampleRate);
    const int longStage = (int) (0.0093 * sampleRate);
    for (int c = 0; c < 2; ++c)
    {
        diffusers[2 * c].setLength (shortStage < 2 ? 1 : shortStage);
        diffusers[2 * c + 1].setLength (longStage < 2 ? 1 : longStage);
    }
    updateDerived();
    reset();
}

void MagneticDrum::reset()
{
    lineL.clear();
    lineR.clear();
    for (auto& d : diffusers)
        d.clear();
    for (int c = 0; c < 2; ++c)
        toneState[c] = lowCutState[c] = smoothState[c] = lastMain[c] = 0.0f;
    for (auto& p : lfoPhase)
        p = 0.0f;
    envelope = 0.0f;
}

void MagneticDrum::setParams (const float* values)
{
    assign (values, kDefaults);
    updateDerived();
}

void MagneticDrum::updateDerived() noexcept
{
    const double sr = sampleRate;
    delaySamples = rvtape::delayInSamples (timeMs, sr, lineLength, 2.0f);

    inputDrive = 0.1f + 0.45f * character;
    feedbackDrive = 0.2f + 0.55f * character;
    humLevel = 0.0007f * character;
    smear = rvdsp::clampf (0.2f + 0.45f * character + 0.25f * feedback, 0.0f, 0.9f);
    for (auto& d : diffusers)
        d.gain = 0.5f + 0.18f * character;

    const float toneCorner = 9000.0f - 7600.0f * std::min (1.0f, (1.0f - tone) * 0.65f + 0.4f * character);
    toneCoeff = rvdsp::onePoleCoeff (toneCorner, sr);
    lowCutCoeff = rvdsp::onePoleCoeff (110.0, sr);
    smoothCoeff = rvdsp::onePoleCoeff (3000.0, sr);

    wowDepth = (float) (movement * 0.0045 * sr);
    headSpread = (float) (width * 0.012 * sr);
    panDepth = width * 0.3f;
    crossFeed = width * 0.28f;

    feedbackNorm = 1.0f + 0.7f * feedbackDrive;
    colourGain = 1.4f * tone;
    sideScale = 2.0f * width;
    shaper.setAmount (0.5f * character);

    const double rates[4] { 0.3, 0.077, 0.15, 60.0 };
    for (int i = 0; i < 4; ++i)
        lfoIncrement[i] = (float) (rates[i] / sr);
}

// Three heads at the delay, three quarters of it and half of it. The main and
// second heads never read closer than the last written sample; the third may
// read ahead at the shortest delays, which is part of the sound.
inline float MagneticDrum::readHeads (const rvdsp::DelayLine& line, float offset, float mod, float& lastMainValue) const noexcept
{
    const float main = line.read (rvtape::headDelay (delaySamples + mod + offset));
    const float second = line.read (rvtape::headDelay (0.75f * delaySamples + 0.8f * mod + offset + 13.0f));
    const float third = line.read (0.5f * delaySamples + 0.6f * mod + offset - 7.0f);
    lastMainValue = main;
    return main + 0.65f * second + 0.45f * third;
}

// A NaN or infinite input poisons the lines, diffusers and filter states, so
// the output stays non-finite for the rest of the render; reset() clears all of it.
void MagneticDrum::process (float inL, float inR, float& outL, float& outR)
{
    if (lineLength == 0)
    {
        outL = outR = 0.0f;
        return;
    }

    for (int i = 0; i < 4; ++i)
        lfoPhase[i] = rvtape::advancePhase (lfoPhase[i], lfoIncrement[i]);
    const rvdsp::Float4 s = rvdsp::sinTurns (rvdsp::Float4 { lfoPhase[0], lfoPhase[1], lfoPhase[2], lfoPhase[3] });

    envelope = rvdsp::duckFollow (envelope, 0.99975f, inL, inR);
    const float duckGain = rvdsp::duckGain (2.6f, duck, envelope);

    const float hum = s[3] * humLevel;
    const float mod = (0.6f * s[0] + 0.4f * s[1]) * wowDepth;

    const float halfSpread = headSpread * 0.5f;
    const float head[2] { readHeads (lineL, halfSpread, mod, lastMain[0]),
        readHeads (lineR, -halfSpread, mod, lastMain[1]) };

    // Input and feedback saturation of both channels in one four-lane pass
    // (the heads have just set lastMain).
    const rvdsp::Float4 sat = rvdsp::fastTanh (rvdsp::Float4 { inL * inputDrive, inR * inputDrive, (1.0f + feedbackDrive) * lastMain[0], (1.0f + feedbackDrive) * lastMain[1] });
    const rvdsp::Float4 shaped = shaper (rvdsp::Float4 { sat[0], sat[1], 0.0f, 0.0f });
    const float yL = shaped[0];
    const float yR = shaped[1];

    float fb[2];
    for (int c = 0; c < 2; ++c)
    {
        float v = sat[2 + c] / feedbackNorm;
        const float diffused = diffusers[2 * c + 1].process (diffusers[2 * c].process (v));
        v = (1.0f - smear) * v + smear * diffused;
        toneState[c] += (v - toneState[c]) * toneCoeff;
        lowCutState[c] += (toneState[c] - lowCutState[c]) * lowCutCoeff;
        fb[c] = toneState[c] - lowCutState[c];
    }
    rvdsp::fastTanh2 (fb[0], fb[1]);

    lineL.write (yL + feedback * ((1.0f - crossFeed) * fb[0] + crossFeed * fb[1]));
    lineR.write (yR + feedback * ((1.0f - crossFeed) * fb[1] + crossFeed * fb[0]));

    float o[2];
    for (int c = 0; c < 2; ++c)
    {
        smoothState[c] += (head[c] - smoothState[c]) * smoothCoeff;
        o[c] = smoothState[c] + colourGain * (head[c] - smoothState[c]);
    }

    const float pan = s[2] * panDepth;
    o[0] = (o[0] + hum) * (1.0f + pan);
    o[1] = (o[1] + hum) * (1.0f - pan);

    rvdsp::applyWidth (o[0], o[1], sideScale);
    float wetL = o[0], wetR = o[1];
    rvdsp::fastTanh2 (wetL, wetR);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}
