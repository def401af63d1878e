/*
 * Implements a stereo delay whose repeats are resampled by a hold clock and reduced in bits each
 * time they go round. Each frame reads both lines at a drifting delay, sends the taps through
 * jitter and filters into the feedback, writes the held and quantised values, and builds the
 * output from the unjittered taps. prepare() has to run before there is sound, since the lines and
 * derived values depend on its rate; reset() puts seeds and signal state back to a fixed start and
 * leaves the knobs alone.
 */
#include "engines/VaultDelay.h"

#include <cmath>

// The line length is set before updateDerived(), which clamps the delay to it; reset() comes last
// and arms the jitter snap for the next setParams().
void VaultDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lineLength = (int) (3.0 * sampleRate) + 8;
    lineL.assign ((size_t) lineLength, 0.0f);
    lineR.assign ((size_t) lineLength, 0.0f);
    for (auto& c : clocks)
        c.sampleRate = sampleRate;
    jitter.prepare (sampleRate);
    updateDerived();
    reset();
}

// Both clocks restart from the same seed and share step and jitter amount, so the two channels
// take new samples on the same frames. With started false, the first frame samples at once.
void VaultDelay::resetClock (HoldClock& c) noexcept
{
    c.phase = 0.0f;
    c.started = false;
    c.rng = kClockSeed;
    c.held = 0.0f;
    c.heldQuantised = 0.0f;
}

void VaultDelay::reset()
{
    lineL.zero();
    lineR.zero();
    writeL = writeR = 0;
    for (int c = 0; c < 2; ++c)
        toneState[c] = lowCutState[c] = smoothState[c] = 0.0f;
    for (auto& c : clocks)
        resetClock (c);
    jitter.reset();
    snapJitterMix = true;
    driftValue = driftTarget = 0.0f;
    envelope = 0.0f;
    driftCountdown = 1000;
    rng = kEngineSeed;
}

void VaultDelay::setParams (const float* values)
{
    assign (values, kDefaults);
    updateDerived();

    // Without this a render would start from the previous render's jitter mix.
    if (snapJitterMix)
    {
        jitter.snapMixToTarget();
        snapJitterMix = false;
    }
}

void VaultDelay::updateDerived() noexcept
{
    if (sampleRate <= 0.0)
        return; // knobs are kept; everything rate-dependent is derived in prepare()

    const auto sr = sampleRate;
    delaySamples = rvdsp::clampf ((float) (timeMs * 0.001 * sr), 2.0f, (float) (lineLength - 4));

    // Runs from 1.2 times the sample rate down to 6000 Hz: at 48 kHz, character 0.35 gives 39540,
    // a step of about 1.21 frames, and character 1 a step of 8.
    const double clockRate = std::max (10.0, 1.2 * sr + (6000.0 - 1.2 * sr) * character);
    for (auto& c : clocks)
    {
        c.step = (float) (sr / clockRate);
        c.jitterAmount = rvdsp::clampf (0.6f * movement, 0.0f, 1.0f);
    }

    // Character 0.35 gives 13.2, rounded to 13 bits, so 2^12 = 4096 levels.
    const float rawBits = 16.0f - 8.0f * character;
    const float bits = rawBits < 2.0f ? 2.0f : std::round (std::min (16.0f, rawBits));
    quantLevels = std::pow (2.0f, bits - 1.0f);
    quantRecip = 1.0f / quantLevels;

    const float a = rvdsp::clampf (0.55f * movement, 0.0f, 1.0f);
    const float depth = (float) (0.0007 * sr * a * a);
    const int period = std::max (8, (int) (1600.0f - 1480.0f * rvdsp::clampf (0.5f * movement + 0.3f, 0.0f, 1.0f)));
    jitter.configure (depth, period, movement);

    toneCoeff = rvdsp::onePoleCoeff (9000.0 - 7500.0 * std::min (1.0f, (1.0f - tone) * 0.6f + 0.4f * character), sr);
    lowCutCoeff = rvdsp::onePoleCoeff (110.0, sr);
    smoothCoeff = rvdsp::onePoleCoeff (3000.0, sr);

    outputDrive = 0.85f * character;
    noiseLevel = 0.03f * character;
    driftDepth = (float) (movement * movement * 0.0025 * sr);
    headSpread = (float) (width * 0.01 * sr);
    crossFeed = 0.4f * width;
    driftPeriod = (int) (sr * 0.05 * (1.6 - std::min (1.2f, movement)));
}

void VaultDelay::process (float inL, float inR, float& outL, float& outR)
{
    if (lineLength == 0)
    {
        outL = outR = 0.0f;
        return;
    }

    // A working copy of the engine's generator: its state is stored back after the noise draws, so
    // a draw placed after that would not advance the sequence.
    rvdsp::Lcg gen (rng);

    if (driftCountdown-- <= 1)
    {
        driftTarget = gen.next();
        driftCountdown = driftPeriod;
    }
    driftValue += (driftTarget - driftValue) * 0.0009f;
    const float mod = driftValue * driftDepth;

    envelope = rvdsp::duckFollow (envelope, 0.99965f, inL, inR);
    const float duckGain = rvdsp::duckGain (2.6f, duck, envelope);

    // A head never reads closer than the last written sample, or the wrap
    // would fetch the oldest content of the line.
    const float tap[2] = {
        rvdsp::readFrac (lineL.data(), lineLength, writeL, std::max (delaySamples + mod + headSpread * 0.5f, 1.0f)),
        rvdsp::readFrac (lineR.data(), lineLength, writeR, std::max (delaySamples + mod - headSpread * 0.5f, 1.0f))
    };

    // Both channels are finished here before the write loop, because each side takes crossFeed of
    // the other's feedback.
    float fb[2];
    for (int c = 0; c < 2; ++c)
    {
        const float j = jitter.processSample (c, tap[c]);
        toneState[c] += (j - toneState[c]) * toneCoeff;
        lowCutState[c] += (toneState[c] - lowCutState[c]) * lowCutCoeff;
        // Exact tanh: the feedback feeds a quantiser, where a last-bit
        // difference can move a sample to the next level.
        fb[c] = std::tanh (toneState[c] - lowCutState[c]);
    }

    const float noise[2] = { gen.next(), gen.next() };
    rng = gen.state;

    const float in[2] = { inL, inR };
    for (int c = 0; c < 2; ++c)
    {
        auto& clk = clocks[c];
        clk.phase += 1.0f;
        float jit = 0.0f;
        if (clk.jitterAmount != 0.0f)
        {
            rvdsp::Lcg cg (clk.rng);
            jit = clk.jitterAmount * cg.next() * 0.4f;
            clk.rng = cg.state;
        }
        const float threshold = clk.step + jit;
        if (! clk.started || clk.phase >= threshold)
        {
            // Carrying the overshoot keeps the average spacing at the step: at 1.5 without jitter,
            // samples come 2 frames apart, then 1, then 2. Zeroing the phase would make it 2 every
            // time.
            clk.phase = clk.started ? clk.phase - threshold : 0.0f;
            clk.started = true;
            const float fbOther = fb[1 - c];
            // The noise scales with the input and feedback levels, so silence gets none.
            clk.held = in[c] + feedback * ((1.0f - crossFeed) * fb[c] + crossFeed * fbOther)
                       + noise[c] * noiseLevel * (feedback * std::abs (fb[c]) + std::abs (in[c]));
            clk.heldQuantised = rvdsp::muLawQuantise (clk.held, quantLevels);
        }
    }

    // Written on every frame, also between clock ticks: the line repeats the held value, so a
    // slower clock does not stretch the delay time.
    lineL[(size_t) writeL] = clocks[0].heldQuantised;
    lineR[(size_t) writeR] = clocks[1].heldQuantised;
    if (++writeL >= lineLength)
        writeL = 0;
    if (++writeR >= lineLength)
        writeR = 0;

    const float drive = 1.0f + 2.0f * outputDrive;
    float o[2];
    for (int c = 0; c < 2; ++c)
    {
        smoothState[c] += (tap[c] - smoothState[c]) * smoothCoeff;
        o[c] = rvdsp::fastTanh ((smoothState[c] + 1.3f * tone * (tap[c] - smoothState[c])) * drive);
    }

    rvdsp::applyWidth (o[0], o[1], 2.0f * width);
    float wetL = o[0], wetR = o[1];
    rvdsp::fastTanh2 (wetL, wetR);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}
