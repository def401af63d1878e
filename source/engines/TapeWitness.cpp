/*
 * Runs a single-head tape echo whose delay and level are disturbed by recurring scrape events.
 * updateDerived() turns the knobs into coefficients; processFrame() advances the LFOs and the
 * scrape, filters the input, reads the head, writes input plus feedback and shapes the output. The
 * one head supplies both the feedback and the sound, and scrapeLevel ties the bend of the delay to
 * the dip in level.
 */
#include "engines/TapeWitness.h"

#include <cmath>

void TapeWitness::resetExtra() noexcept
{
    inputState[0] = inputState[1] = 0.0f;
    lfoPhase[0] = lfoPhase[1] = 0.0f;
    scrapeLevel = 0.0f;
    // A fixed count, whatever the sample rate: the first scrape falls on frame 2000, later ones
    // follow scrapeInterval.
    scrapeCountdown = 2000;
    random.seed (0x1F123BB5u);
}

void TapeWitness::updateDerived() noexcept
{
    const double sr = sampleRate;
    setDelayTime();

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
    // The constant 0.4 keeps scrapes bending the delay at movement 0 and character 0: 0.4 x 0.0009
    // x 48000 is about 17 samples.
    scrapeDepth = (float) ((0.4f + 0.6f * movement + 0.5f * character) * 0.0009 * sr);
    headSpread = (float) (width * 0.008 * sr);
    crossFeed = 0.22f * width;

    // Between 0.5 s and 1 s: more movement and character, more frequent scrapes.
    scrapeInterval = (int) (sr * (1.4 - std::min (1.1, 0.6 + 1.2 * (double) movement + 0.8 * (double) character)) + 0.2 * sr);

    colourGain = 1.2f * tone;
    sideScale = 1.6f * width; // this machine's image is unchanged at width 0.625
    inputShaper.setAmount (0.7f * character);
    feedbackShaper.setAmount (0.8f * character);

    lfoIncrement[0] = (float) (0.5 / sr);
    lfoIncrement[1] = (float) (6.0 / sr);
}

void TapeWitness::processFrame (float inL, float inR, float& outL, float& outR) noexcept
{
    lfoPhase[0] = rvtape::advancePhase (lfoPhase[0], lfoIncrement[0]);
    lfoPhase[1] = rvtape::advancePhase (lfoPhase[1], lfoIncrement[1]);
    const float s0 = rvdsp::sinTurns (lfoPhase[0]);
    const float s1 = rvdsp::sinTurns (lfoPhase[1]);

    if (scrapeCountdown-- <= 1)
    {
        scrapeLevel = 0.6f + 0.4f * std::abs (random.next());
        // The running countdown ignores knob changes, so a new interval counts from the next
        // scrape on. Movement 0.2 and character 0.45 already reach the 0.5 s floor, about 24000
        // frames at 48 kHz.
        scrapeCountdown = scrapeInterval;
    }
    // Halves about every 693 frames; the level is not negative, so a scrape lengthens the delay
    // and then lets it slide back.
    scrapeLevel *= 0.999f;

    const float mod = s0 * wowDepth + s1 * flutterDepth + scrapeDepth * scrapeLevel;

    const float duckGain = followDuck (inL, inR, 0.9995f, 3.0f);

    const float ins[2] { inL, inR };
    float y[2];
    for (int c = 0; c < 2; ++c)
    {
        // Both gains sit inside the tanh and act as one drive: 0.3 at character 0, 2.8 x 0.85 =
        // 2.38 at character 1.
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
        fb[c] = rvdsp::fastTanh (bandLimit (c, feedbackShaper (rvdsp::fastTanh (head[c] * feedbackDrive))));

    writeLines (y[0], y[1], fb);

    float o[2];
    for (int c = 0; c < 2; ++c)
        o[c] = colour (c, head[c]);

    const float r1 = random.next();
    const float r2 = random.next();
    // A scrape level of 1 takes the output to 0.82, hiss included.
    const float scrapeDip = 1.0f - 0.18f * scrapeLevel;
    o[0] = (o[0] + hissLevel * r1) * scrapeDip;
    o[1] = (o[1] + hissLevel * r2) * scrapeDip;

    blendOut (o, inL, inR, duckGain, outL, outR);
}
