#include "engines/TapeEcho.h"

#include <cmath>

TapeEcho::TapeEcho() noexcept
    : rvtape::TapeKnobs (kDefaults) { updateDerived(); }

void TapeEcho::prepare (double newSampleRate)
{
    if (! rvtape::sizeStereoLines (newSampleRate, 3.0, 8, lineL, lineR, lineLength))
        return;
    sampleRate = newSampleRate;
    updateDerived();
    reset();
}

void TapeEcho::reset()
{
    lineL.clear();
    lineR.clear();
    for (int c = 0; c < 2; ++c)
        toneState[c] = lowCutState[c] = smoothState[c] = lastMain[c] = 0.0f;
    for (auto& p : lfoPhase)
        p = 0.0f;
    envelope = 0.0f;
    dropoutGain = 1.0f;
    dropoutTarget = 1.0f; // a previous render's dropout must not leak into this one
    random.seed (0x2545F491u);
}

void TapeEcho::setParams (const float* values)
{
    assign (values, kDefaults);
    updateDerived();
}

void TapeEcho::updateDerived() noexcept
{
    const double sr = sampleRate;
    delaySamples = rvtape::delayInSamples (timeMs, sr, lineLength, 2.0f);

    inputDrive = 0.15f + 0.55f * character;
    feedbackDrive = 0.25f + 0.6f * character;
    hissLevel = 0.0012f * character;
    dropoutChance = 0.00004f * character * character;

    const float toneCorner = 11000.0f - 9400.0f * std::min (1.0f, (1.0f - tone) * 0.7f + character * 0.45f);
    toneCoeff = rvdsp::onePoleCoeff (toneCorner, sr);
    lowCutCoeff = rvdsp::onePoleCoeff (95.0, sr);
    smoothCoeff = rvdsp::onePoleCoeff (3200.0, sr);

    wowDepth = (float) (movement * 0.0035 * sr);
    flutterDepth = (float) (movement * 0.0006 * sr);
    driftDepth = (float) (movement * 0.005 * sr);
    headSpread = (float) (width * 0.01 * sr);
    crossFeed = width * 0.3f;

    colourGain = 1.8f * tone;
    sideScale = 2.0f * width;
    shaper.setAmount (character);

    const double rates[4] { 0.7, 0.13, 7.0, 0.07 };
    for (int i = 0; i < 4; ++i)
        lfoIncrement[i] = (float) (rates[i] / sr);
}

// Main head at the delay, second head at half of it; both shifted by the
// channel's share of the head spread.
inline float TapeEcho::readHeads (const rvdsp::DelayLine& line, float offset, float mod, float& lastMainValue) const noexcept
{
    const float main = line.read (rvtape::headDelay (delaySamples + mod + offset));
    const float second = line.read (rvtape::headDelay (0.5f * delaySamples + 0.7f * mod + offset));
    lastMainValue = main;
    return main + 0.55f * second;
}

// A NaN or infinite input poisons the lines and filter states, so the output
// stays non-finite for the rest of the render; reset() clears all of it.
void TapeEcho::process (float inL, float inR, float& outL, float& outR)
{
    if (lineLength == 0)
    {
        outL = outR = 0.0f;
        return;
    }

    for (int i = 0; i < 4; ++i)
        lfoPhase[i] = rvtape::advancePhase (lfoPhase[i], lfoIncrement[i]);
    const rvdsp::Float4 s = rvdsp::sinTurns (rvdsp::Float4 { lfoPhase[0], lfoPhase[1], lfoPhase[2], lfoPhase[3] });

    envelope = rvdsp::duckFollow (envelope, 0.9995f, inL, inR);

    const float u = random.next() * 0.5f + 0.5f;
    if (dropoutChance > u)
        dropoutTarget = 0.35f;
    dropoutTarget += (1.0f - dropoutTarget) * 0.0009f;
    dropoutGain += (dropoutTarget - dropoutGain) * 0.01f;

    const float mod = wowDepth * (0.7f * s[0] + 0.3f * s[1]) + flutterDepth * s[2] + driftDepth * s[3];

    const float halfSpread = headSpread * 0.5f;
    const float head[2] { readHeads (lineL, halfSpread, mod, lastMain[0]),
        readHeads (lineR, -halfSpread, mod, lastMain[1]) };

    // Input and feedback saturation of both channels in one four-lane pass
    // (the heads have just set lastMain).
    const rvdsp::Float4 sat = shaper (rvdsp::fastTanh (rvdsp::Float4 { inL * inputDrive, inR * inputDrive, lastMain[0] * feedbackDrive, lastMain[1] * feedbackDrive }));
    const float yL = sat[0];
    const float yR = sat[1];

    float fb[2];
    for (int c = 0; c < 2; ++c)
    {
        const float v = sat[2 + c];
        toneState[c] += (v - toneState[c]) * toneCoeff;
        lowCutState[c] += (toneState[c] - lowCutState[c]) * lowCutCoeff;
        fb[c] = toneState[c] - lowCutState[c];
    }
    rvdsp::fastTanh2 (fb[0], fb[1]);

    const float duckGain = rvdsp::duckGain (3.0f, duck, envelope);

    lineL.write (yL + feedback * ((1.0f - crossFeed) * fb[0] + crossFeed * fb[1]));
    lineR.write (yR + feedback * ((1.0f - crossFeed) * fb[1] + crossFeed * fb[0]));

    float o[2];
    for (int c = 0; c < 2; ++c)
    {
        smoothState[c] += (head[c] - smoothState[c]) * smoothCoeff;
        o[c] = smoothState[c] + colourGain * (head[c] - smoothState[c]);
    }

    const float r1 = random.next();
    const float r2 = random.next();
    o[0] = (o[0] + hissLevel * r1) * dropoutGain;
    o[1] = (o[1] + hissLevel * r2) * dropoutGain;

    rvdsp::applyWidth (o[0], o[1], sideScale);
    float wetL = o[0], wetR = o[1];
    rvdsp::fastTanh2 (wetL, wetR);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}
