/*
 * Turns each input frame into a three-head echo with wow, hum and slow panning. The sum of the
 * heads goes to the output, while the main head alone is saturated, diffused, band-limited and
 * written back with the shaped input. updateDerived() computes the drives, depths and filter
 * coefficients that processFrame() reads, and prepareExtra() must have sized the diffusers before
 * a frame is processed.
 */
#include "engines/MagneticDrum.h"

#include <cmath>

void MagneticDrum::prepareExtra()
{
    const int shortStage = (int) (0.0056 * sampleRate);
    const int longStage = (int) (0.0093 * sampleRate);
    for (int c = 0; c < 2; ++c)
    {
        // Stages 2c and 2c + 1 belong to channel c; at 48 kHz they hold 268 and 446 samples.
        diffusers[2 * c].setLength (shortStage < 2 ? 1 : shortStage);
        diffusers[2 * c + 1].setLength (longStage < 2 ? 1 : longStage);
    }
}

void MagneticDrum::resetExtra() noexcept
{
    for (auto& d : diffusers)
        d.clear();
    lastMain[0] = lastMain[1] = 0.0f;
    lfos.reset();
}

void MagneticDrum::updateDerived() noexcept
{
    const double sr = sampleRate;
    setDelayTime();

    inputDrive = 0.1f + 0.45f * character;
    feedbackDrive = 0.2f + 0.55f * character;
    humLevel = 0.0007f * character;
    smear = rvdsp::clampf (0.2f + 0.45f * character + 0.25f * feedback, 0.0f, 0.9f);
    for (auto& d : diffusers)
        d.gain = 0.5f + 0.18f * character;

    // The min stops the corner at 1400 Hz, which tone 0 with character 1 reaches (0.65 + 0.4 =
    // 1.05, cut to 1).
    const float toneCorner = 9000.0f - 7600.0f * std::min (1.0f, (1.0f - tone) * 0.65f + 0.4f * character);
    toneCoeff = rvdsp::onePoleCoeff (toneCorner, sr);
    lowCutCoeff = rvdsp::onePoleCoeff (110.0, sr);
    smoothCoeff = rvdsp::onePoleCoeff (3000.0, sr);

    wowDepth = (float) (movement * 0.0045 * sr);
    headSpread = (float) (width * 0.012 * sr);
    panDepth = width * 0.3f;
    crossFeed = width * 0.28f;

    // Divides the saturated feedback: at character 1 the drive is 1.75 and the divisor 1.525, so
    // quiet repeats gain about 1.15 while loud ones stay below 0.66.
    feedbackNorm = 1.0f + 0.7f * feedbackDrive;
    colourGain = 1.4f * tone;
    sideScale = 2.0f * width;
    shaper.setAmount (0.5f * character);

    lfos.setRates ({ 0.3, 0.077, 0.15, 60.0 }, sr);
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

void MagneticDrum::processFrame (float inL, float inR, float& outL, float& outR) noexcept
{
    const rvdsp::Float4 s = lfos.next();

    const float duckGain = followDuck (inL, inR, 0.99975f, 2.6f);

    const float hum = s[3] * humLevel;
    // The weights sum to one, so the combined wow stays within wowDepth either way.
    const float mod = (0.6f * s[0] + 0.4f * s[1]) * wowDepth;

    const float halfSpread = headSpread * 0.5f;
    const float head[2] { readHeads (lineL, halfSpread, mod, lastMain[0]),
        readHeads (lineR, -halfSpread, mod, lastMain[1]) };

    // Input and feedback saturation of both channels in one four-lane pass
    // (the heads have just set lastMain).
    const rvdsp::Float4 sat = rvdsp::fastTanh (rvdsp::Float4 { inL * inputDrive, inR * inputDrive, (1.0f + feedbackDrive) * lastMain[0], (1.0f + feedbackDrive) * lastMain[1] });
    // Only the two input lanes are shaped; lanes 2 and 3 of sat go to the feedback loop below.
    const rvdsp::Float4 shaped = shaper (rvdsp::Float4 { sat[0], sat[1], 0.0f, 0.0f });

    float fb[2];
    for (int c = 0; c < 2; ++c)
    {
        float v = sat[2 + c] / feedbackNorm;
        const float diffused = diffusers[2 * c + 1].process (diffusers[2 * c].process (v));
        v = (1.0f - smear) * v + smear * diffused;
        fb[c] = bandLimit (c, v);
    }
    rvdsp::fastTanh2 (fb[0], fb[1]);

    writeLines (shaped[0], shaped[1], fb);

    float o[2];
    for (int c = 0; c < 2; ++c)
        o[c] = colour (c, head[c]);

    // Opposite gains move the sound sideways: at width 1, s[2] = 1 gives 1.3 on the left and 0.7
    // on the right.
    const float pan = s[2] * panDepth;
    o[0] = (o[0] + hum) * (1.0f + pan);
    o[1] = (o[1] + hum) * (1.0f - pan);

    blendOut (o, inL, inR, duckGain, outL, outR);
}
