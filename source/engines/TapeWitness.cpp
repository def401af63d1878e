#include "engines/TapeWitness.h"

#include <cmath>

TapeWitness::TapeWitness() noexcept
    : rvtape::TapeKnobs (kDefaults) { updateDerived(); }

void TapeWitness::prepare (double newSampleRate)
{
    if (! rvtape::sizeStereoLines (newSampleRate, 3.0, 8, lineL, lineR, lineLength))
        return;
    sampleRate = newSampleRate;
    updateDerived();
    reset();
}

void TapeWitness::reset()
{
    lineL.clear();
    lineR.clear();
    for (int c = 0; c < 2; ++c)
        inputState[c] = toneState[c] = lowCutState[c] = smoothState[c] = 0.0f;
    lfoPhase[0] = lfoPhase[1] = 0.0f;
    scrapeLevel = 0.0f;
    envelope = 0.0f;
    scrapeCountdown = 2000;
    random.seed (0x1F123BB5u);
}

void TapeWitness::setParams (const float* values)
{
    assign (values, kDefaults);
    updateDerived();
}

void TapeWitness::updateDerived() noexcept
{
    const double sr = sampleRate;
    delaySamples = rvtape::delayInSamples (timeMs, sr, lineLength, 2.0f);

    inputDrive = 1.0f + 1.8f * character;
    inputGain = 0.3f + 0.55f * character;
    feedbackDrive = 0.3f + 0.65f * character;
    hissLevel = 0.0009f * character;

    preEmphasisCoeff = rvdsp::onePoleCoeff (5200.0, sr);
    const float toneCorner = 10000.0f - 8300.0f * std::min (1.0f, (1.0f - tone) * 0.6f + 0.45f * character);
    toneCoeff = rvdsp::onePoleCoeff (toneCorner, sr);
    lowCutCoeff = rvdsp::onePoleCoeff (100.0, sr);
    smoothCoeff = rvdsp::onePoleCoeff (3400.0, sr);

    wowDepth = (float) (movement * 0.003 * sr);
    flutterDepth = (float) (movement * 0.0009 * sr);
    scrapeDepth = (float) ((0.4f + 0.6f * movement + 0.5f * character) * 0.0009 * sr);
    headSpread = (float) (width * 0.008 * sr);
    crossFeed = 0.22f * width;

    // Between 0.5 s and 1 s: more movement and character, more frequent scrapes.
    scrapeInterval = (int) (sr * (1.4 - std::min (1.1, 0.6 + 1.2 * (double) movement + 0.8 * (double) character)) + 0.2 * sr);

    colourGain = 1.2f * tone;
    sideScale = 1.6f * width;
    inputShaper.setAmount (0.7f * character);
    feedbackShaper.setAmount (0.8f * character);

    lfoIncrement[0] = (float) (0.5 / sr);
    lfoIncrement[1] = (float) (6.0 / sr);
}

// A NaN or infinite input poisons the lines and filter states, so the output
// stays non-finite for the rest of the render; reset() clears all of it.
void TapeWitness::process (float inL, float inR, float& outL, float& outR)
{
    if (lineLength == 0)
    {
        outL = outR = 0.0f;
        return;
    }

    lfoPhase[0] = rvtape::advancePhase (lfoPhase[0], lfoIncrement[0]);
    lfoPhase[1] = rvtape::advancePhase (lfoPhase[1], lfoIncrement[1]);
    const float s0 = rvdsp::sinTurns (lfoPhase[0]);
    const float s1 = rvdsp::sinTurns (lfoPhase[1]);

    if (scrapeCountdown-- <= 1)
    {
        scrapeLevel = 0.6f + 0.4f * std::abs (random.next());
        scrapeCountdown = scrapeInterval;
    }
    scrapeLevel *= 0.999f;

    const float mod = s0 * wowDepth + s1 * flutterDepth + scrapeDepth * scrapeLevel;

    envelope = rvdsp::duckFollow (envelope, 0.9995f, inL, inR);
    const float duckGain = rvdsp::duckGain (3.0f, duck, envelope);

    const float ins[2] { inL, inR };
    float y[2];
    for (int c = 0; c < 2; ++c)
    {
        const float x = inputShaper (rvdsp::fastTanh (ins[c] * inputDrive * inputGain));
        inputState[c] += (x - inputState[c]) * preEmphasisCoeff;
        y[c] = inputState[c];
    }

    const float halfSpread = headSpread * 0.5f;
    float head[2];
    head[0] = lineL.read (rvtape::headDelay (delaySamples + mod + halfSpread));
    head[1] = lineR.read (rvtape::headDelay (delaySamples + mod - halfSpread));

    float fb[2];
    for (int c = 0; c < 2; ++c)
    {
        const float v = feedbackShaper (rvdsp::fastTanh (head[c] * feedbackDrive));
        toneState[c] += (v - toneState[c]) * toneCoeff;
        lowCutState[c] += (toneState[c] - lowCutState[c]) * lowCutCoeff;
        fb[c] = rvdsp::fastTanh (toneState[c] - lowCutState[c]);
    }

    lineL.write (y[0] + feedback * ((1.0f - crossFeed) * fb[0] + crossFeed * fb[1]));
    lineR.write (y[1] + feedback * ((1.0f - crossFeed) * fb[1] + crossFeed * fb[0]));

    float o[2];
    for (int c = 0; c < 2; ++c)
    {
        smoothState[c] += (head[c] - smoothState[c]) * smoothCoeff;
        o[c] = smoothState[c] + colourGain * (head[c] - smoothState[c]);
    }

    const float r1 = random.next();
    const float r2 = random.next();
    const float scrapeDip = 1.0f - 0.18f * scrapeLevel;
    o[0] = (o[0] + hissLevel * r1) * scrapeDip;
    o[1] = (o[1] + hissLevel * r2) * scrapeDip;

    rvdsp::applyWidth (o[0], o[1], sideScale);
    float wetL = o[0], wetR = o[1];
    rvdsp::fastTanh2 (wetL, wetR);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}
