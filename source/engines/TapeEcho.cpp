/*
 * Runs a two-head tape echo one frame at a time on the lines, filters and knobs of TapeMachine.
 * Knob changes go through updateDerived(), which turns them into per-sample coefficients that
 * processFrame() only reads. Each frame reads the heads, saturates input and feedback, writes the
 * lines, then colours the heads and adds hiss and dropouts to the output alone.
 */
#include "engines/TapeEcho.h"

#include <cmath>

void TapeEcho::resetExtra() noexcept
{
    lastMain[0] = lastMain[1] = 0.0f;
    lfos.reset();
    dropoutGain = 1.0f;
    dropoutTarget = 1.0f; // a previous render's dropout must not leak into this one
    random.seed (0x2545F491u);
}

void TapeEcho::updateDerived() noexcept
{
    const double sr = sampleRate;
    // Depends on lineLength, so prepare() sizes the lines first; the constructor's result is not
    // heard, because process() is silent at length 0.
    setDelayTime();

    inputDrive = 0.15f + 0.55f * character;
    feedbackDrive = 0.25f + 0.6f * character;
    hissLevel = 0.0012f * character;
    dropoutChance = 0.00004f * character * character;

    // Tone 0.55 and character 0.35 give 0.315 + 0.1575 = 0.4725, a corner near 6560 Hz; the min
    // stops it at 1600 Hz.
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

    lfos.setRates ({ 0.7, 0.13, 7.0, 0.07 }, sr);
}

// Main head at the delay, second head at half of it; both shifted by the
// channel's share of the head spread.
inline float TapeEcho::readHeads (const rvdsp::DelayLine& line, float offset, float mod, float& lastMainValue) const noexcept
{
    const float main = line.read (rvtape::headDelay (delaySamples + mod + offset));
    const float second = line.read (rvtape::headDelay (0.5f * delaySamples + 0.7f * mod + offset));
    // Only the main head is handed back for the feedback; the second one is heard but not
    // regenerated.
    lastMainValue = main;
    return main + 0.55f * second;
}

void TapeEcho::processFrame (float inL, float inR, float& outL, float& outR) noexcept
{
    const rvdsp::Float4 s = lfos.next();

    const float duckGain = followDuck (inL, inR, 0.9995f, 3.0f);

    const float u = random.next() * 0.5f + 0.5f;
    if (dropoutChance > u)
        dropoutTarget = 0.35f;
    // The target recovers slowly while the gain chases it about eleven times faster, so a dropout
    // falls quickly and fades back without a step.
    dropoutTarget += (1.0f - dropoutTarget) * 0.0009f;
    dropoutGain += (dropoutTarget - dropoutGain) * 0.01f;

    const float mod = wowDepth * (0.7f * s[0] + 0.3f * s[1]) + flutterDepth * s[2] + driftDepth * s[3];

    const float halfSpread = headSpread * 0.5f;
    const float head[2] { readHeads (lineL, halfSpread, mod, lastMain[0]),
        readHeads (lineR, -halfSpread, mod, lastMain[1]) };

    // Input and feedback saturation of both channels in one four-lane pass
    // (the heads have just set lastMain).
    const rvdsp::Float4 sat = shaper (rvdsp::fastTanh (rvdsp::Float4 { inL * inputDrive, inR * inputDrive, lastMain[0] * feedbackDrive, lastMain[1] * feedbackDrive }));

    float fb[2];
    for (int c = 0; c < 2; ++c)
        fb[c] = bandLimit (c, sat[2 + c]);
    rvdsp::fastTanh2 (fb[0], fb[1]);

    writeLines (sat[0], sat[1], fb);

    float o[2];
    for (int c = 0; c < 2; ++c)
        o[c] = colour (c, head[c]);

    // Both draws happen even with the hiss at zero, which keeps the dropout sequence independent
    // of the character knob.
    const float r1 = random.next();
    const float r2 = random.next();
    o[0] = (o[0] + hissLevel * r1) * dropoutGain;
    o[1] = (o[1] + hissLevel * r2) * dropoutGain;

    blendOut (o, inL, inR, duckGain, outL, outR);
}
