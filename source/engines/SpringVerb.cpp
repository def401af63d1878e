/*
 * Simulates a two-spring tank, one frame at a time or in blocks. frontEnd() yields the filtered,
 * pre-delayed input, two delay modulations and an attack pulse; each spring sends its line tap
 * plus the pulse through a chain of allpass sections, and finishTank() makes the output that feeds
 * back on the next frame. backEnd() then smears, filters, widens and ducks the pair and mixes it
 * with the dry input. processBlock() reorders the chain work but shares all state with process().
 * prepare() must run before there is any sound, while setParams() may come earlier.
 */
#include "engines/SpringVerb.h"

#include <cmath>

namespace
{
}

void SpringVerb::prepare (double newSampleRate)
{
    // The line lengths leave headroom over the longest delays: 80 ms of pre-delay in 90 ms, and 80
    // * 1.08 = 86.4 ms plus 1 ms of modulation in 120 ms.
    sampleRate = newSampleRate;
    front.prepare ((int) (0.09 * sampleRate) + 4);
    for (auto& s : springs)
    {
        s.length = (int) (0.12 * sampleRate) + 4;
        s.line.assign ((size_t) s.length, 0.0f);
    }
    const int firstLength = (int) (0.0047 * sampleRate) + 4;
    const int secondLength = (int) (0.0061 * sampleRate) + 4;
    smear[0].setLength (firstLength);
    smear[1].setLength (secondLength);
    smear[2].setLength (firstLength);
    smear[3].setLength (secondLength);
    // Follows the sizing above because its clamps read the line lengths.
    updateDerived();
    reset();
}

// Clears signal state only, so knobs and coefficients survive. waveInput and chainIn need no
// clearing, as wavefrontRun() fills each entry before reading it.
void SpringVerb::reset()
{
    front.reset();
    for (auto& s : springs)
    {
        std::fill (s.line.begin(), s.line.end(), 0.0f);
        s.writePos = 0;
        std::fill (std::begin (s.prevIn), std::end (s.prevIn), 0.0f);
        std::fill (std::begin (s.prevOut), std::end (s.prevOut), 0.0f);
        s.lowPass = s.lowCut = s.lastOut = 0.0f;
    }
    for (auto& a : smear)
        a.clear();
    for (int i = 0; i < 2; ++i)
        presenceUpper[i] = presenceLower[i] = 0.0f;
    midLowCut = toneL = toneR = 0.0f;
    fastEnv = slowEnv = duckEnv = 0.0f;
    phaseA = phaseB = 0.0f;
}

void SpringVerb::setParams (const float* p)
{
    using rvdsp::sanitiseKnob;
    sizeKnob = sanitiseKnob (p[0], 0.45f, 0.0f, 1.0f);
    decayKnob = sanitiseKnob (p[1], 0.38f, 0.0f, 1.0f);
    preDelayMs = sanitiseKnob (p[2], 12.0f, 0.0f, 80.0f);
    toneKnob = sanitiseKnob (p[3], 0.52f, 0.0f, 1.0f);
    diffuseKnob = sanitiseKnob (p[4], 0.42f, 0.0f, 1.0f);
    modulation = sanitiseKnob (p[5], 0.2f, 0.0f, 1.0f);
    width = sanitiseKnob (p[6], 0.58f, 0.0f, 1.0f);
    mix = sanitiseKnob (p[7], 0.22f, 0.0f, 1.0f);
    duck = sanitiseKnob (p[8], 0.12f, 0.0f, 1.0f);
    outputGain = std::pow (10.0f, sanitiseKnob (p[9], 0.0f, -24.0f, 12.0f) / 20.0f);
    updateDerived();
}

void SpringVerb::updateDerived() noexcept
{
    // The section count does not depend on the rate, so it is valid before prepare().
    const float t = 20.0f + 60.0f * sizeKnob; // ms
    // Ranges from 60 to 120, and 120 is kMaxSections, the size of the per-section arrays; a wider
    // range needs larger arrays.
    numSections = 60 + (int) (60.0f * sizeKnob);

    if (sampleRate <= 0.0)
        return; // everything else is derived in prepare()

    const auto sr = sampleRate;
    front.preDelay = rvdsp::clampf ((float) (preDelayMs * 0.001 * sr), 0.0f, (float) (front.length - 4));

    const float springDelay = (float) (t * 0.001 * sr);
    const float springMax = (float) (springs[0].length - 2);
    springs[0].delay = rvdsp::clampf (springDelay, 1.0f, springMax);
    // 8 % longer than the first, so the echoes of the two springs drift apart.
    springs[1].delay = rvdsp::clampf (1.08f * springDelay, 1.0f, springMax);

    // The gain that loses 60 dB over decayTime, counting 4 samples per section in the loop. Size
    // 0.5 at 48 kHz gives 0.05 + 360 / 48000 = 0.0575 s; with a decay of 0.6 s the gain is
    // 10^(-0.2875), about 0.52. At full decay the formula gives about 0.94 and the 0.9 cap
    // applies.
    const double loopTime = t * 0.001 + 4.0 * numSections / sr;
    const double decayTime = std::clamp (0.6 * std::exp (2.3 * (double) decayKnob), 0.25, 6.0);
    feedbackGain = (float) std::min (0.9, std::pow (10.0, -3.0 * loopTime / decayTime));

    diffusion = 0.7f * diffuseKnob;
    for (auto& a : smear)
        a.gain = 0.6f;
    pulseGain = 0.6f;

    springLowPassCoeff = rvdsp::onePoleCoeff (3500.0 + 6500.0 * toneKnob, sr);
    springLowCutCoeff = rvdsp::onePoleCoeff (180.0 - 60.0 * toneKnob, sr);
    front.lowCutCoeff = rvdsp::onePoleCoeff (160.0, sr);
    front.highCutCoeff = rvdsp::onePoleCoeff (12000.0, sr);
    midLowCutCoeff = rvdsp::onePoleCoeff (210.0, sr);
    outputToneCoeff = rvdsp::onePoleCoeff (4000.0 + 8000.0 * toneKnob, sr);
    presenceUpperCoeff = rvdsp::onePoleCoeff (3800.0, sr);
    presenceLowerCoeff = rvdsp::onePoleCoeff (1300.0, sr);

    // Peak sweep of 0.2 to 1 ms, which is 9.6 to 48 samples at 48 kHz.
    modDepth = (float) ((0.2 + 0.8 * modulation) * 0.001 * sr);
    lfoRateFactor = 0.4f + 1.6f * modulation;
    lfoIncA = (float) (0.17f * lfoRateFactor / sr);
    lfoIncB = (float) (0.31f * lfoRateFactor / sr);
}

// Reads the tap before writing, and writes with the lastOut of the previous frame, so it has to
// run before this frame's finishTank().
float SpringVerb::advanceLine (Spring& s, float input, float mod) noexcept
{
    const float tap = rvdsp::readFrac (s.line.data(), s.length, s.writePos, s.delay + mod);
    s.line[(size_t) s.writePos] = input + feedbackGain * s.lastOut;
    if (++s.writePos >= s.length)
        s.writePos = 0;
    return tap;
}

float SpringVerb::finishTank (Spring& s, float y) noexcept
{
    // The difference of two one-pole low-passes forms the band-pass.
    s.lowPass += (y - s.lowPass) * springLowPassCoeff;
    s.lowCut += (s.lowPass - s.lowCut) * springLowCutCoeff;
    const float band = s.lowPass - s.lowCut;
    // For small signals the slope is about 0.85 * 1.2 = 1.02; with feedbackGain capped at 0.9 the
    // loop stays near 0.92, below unity, so the tail dies away.
    s.lastOut = 0.85f * rvdsp::fastTanh (1.2f * band);
    return s.lastOut;
}

float SpringVerb::springTank (int spring, float input, float mod, float pulse) noexcept
{
    auto& s = springs[spring];
    float y = pulse + advanceLine (s, input, mod);
    float* pi = s.prevIn;
    float* po = s.prevOut;
    const int n = numSections;
    for (int j = 0; j < n; ++j)
    {
        // First-order allpass: all frequencies keep their level, but high ones leave later than
        // low ones, by up to about 4.3 samples per section against 0.23 at the bottom. The output
        // feeds the next section within the same frame.
        const float out = 0.62f * y + pi[j] - 0.62f * po[j];
        pi[j] = y;
        po[j] = out;
        y = out;
    }
    return finishTank (s, y);
}

// Both springs in one pass: the same arithmetic as two springTank() calls, but
// the two dispersion chains (each a long serial dependency) run side by side.
void SpringVerb::springTankPair (float input, float mod0, float mod1, float pulse0, float pulse1, float& out0, float& out1) noexcept
{
    float y0 = pulse0 + advanceLine (springs[0], input, mod0);
    float y1 = pulse1 + advanceLine (springs[1], input, mod1);
    float* pi0 = springs[0].prevIn;
    float* po0 = springs[0].prevOut;
    float* pi1 = springs[1].prevIn;
    float* po1 = springs[1].prevOut;
    const int n = numSections;
    for (int j = 0; j < n; ++j)
    {
        const float o0 = 0.62f * y0 + pi0[j] - 0.62f * po0[j];
        const float o1 = 0.62f * y1 + pi1[j] - 0.62f * po1[j];
        pi0[j] = y0;
        po0[j] = o0;
        y0 = o0;
        pi1[j] = y1;
        po1[j] = o1;
        y1 = o1;
    }
    out0 = finishTank (springs[0], y0);
    out1 = finishTank (springs[1], y1);
}

SpringVerb::FrontEnd SpringVerb::frontEnd (float inL, float inR) noexcept
{
    phaseA += lfoIncA;
    if (phaseA >= 1.0f)
        phaseA -= 1.0f;
    phaseB += lfoIncB;
    if (phaseB >= 1.0f)
        phaseB -= 1.0f;

    const float pd = front.process (inL, inR);

    // The weights sum to 1, so neither modulation exceeds modDepth; processBlock() relies on that
    // bound.
    const float m0 = modDepth * (0.7f * rvdsp::sinTurns (phaseA) + 0.3f * rvdsp::sinTurns (phaseB));
    const float m1 = modDepth * rvdsp::sinTurns (phaseA + 0.4f);

    const float mag = std::abs (pd);
    fastEnv += (mag - fastEnv) * 0.3f;
    slowEnv += (mag - slowEnv) * 0.002f;
    // Only a rising level lifts the fast envelope clear of the slow one. A lead of 0.05 gives 0.6
    // * 0.2 = 0.12; from 0.125 upwards the pulse stays at 0.6 * 0.5 = 0.3.
    const float pulse = pulseGain * std::min (0.5f, 4.0f * std::max (0.0f, fastEnv - slowEnv));
    return { pd, m0, m1, pulse };
}

void SpringVerb::backEnd (float s0, float s1, float inL, float inR, float& outL, float& outR) noexcept
{
    // Crossfades each spring with its copy through two allpasses; diffusion tops out at 0.7, so
    // some direct signal always remains.
    float a = (1.0f - diffusion) * s0 + diffusion * smear[1].process (smear[0].process (s0));
    float b = (1.0f - diffusion) * s1 + diffusion * smear[3].process (smear[2].process (s1));

    presenceUpper[0] += (a - presenceUpper[0]) * presenceUpperCoeff;
    presenceLower[0] += (a - presenceLower[0]) * presenceLowerCoeff;
    // Adds 30 % of the band between the two low-passes, a mild lift from roughly 1.3 to 3.8 kHz.
    a = a + 0.3f * (presenceUpper[0] - presenceLower[0]);
    presenceUpper[1] += (b - presenceUpper[1]) * presenceUpperCoeff;
    presenceLower[1] += (b - presenceLower[1]) * presenceLowerCoeff;
    b = b + 0.3f * (presenceUpper[1] - presenceLower[1]);

    midLowCut += ((a + b) * 0.5f - midLowCut) * midLowCutCoeff;
    // Taking the same value from both sides thins the low mid but leaves a - b, the stereo
    // difference, unchanged.
    a -= midLowCut;
    b -= midLowCut;

    rvdsp::applyWidth (a, b, 1.6f * width);

    toneL += (a - toneL) * outputToneCoeff;
    toneR += (b - toneR) * outputToneCoeff;
    float wetL = outputGain * toneL, wetR = outputGain * toneR;
    rvdsp::fastTanh2 (wetL, wetR);

    // Follows the dry input, not the tank, so the wet signal dips while someone plays and returns
    // in the gaps.
    duckEnv = rvdsp::duckFollow (duckEnv, 0.99965f, inL, inR);
    const float duckGain = rvdsp::duckGain (2.6f, duck, duckEnv);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}

void SpringVerb::process (float inL, float inR, float& outL, float& outR)
{
    // Silence until prepare() has sized the lines.
    if (front.length == 0)
    {
        outL = outR = 0.0f;
        return;
    }
    const auto f = frontEnd (inL, inR);
    float s0, s1;
    springTankPair (f.pd, f.m0, f.m1, f.pulse, 0.9f * f.pulse, s0, s1);
    backEnd (s0, s1, inL, inR, outL, outR);
}

void SpringVerb::processBlock (float* left, float* right, int numFrames)
{
    // A frame's tap must not read what the chains have not yet written back:
    // the shortest modulated spring delay has to outlast the chain's depth.
    const float shortest = std::min (springs[0].delay, springs[1].delay) - std::abs (modDepth);
    // Written as a negated >= so that a NaN also takes the frame-by-frame path. At 48 kHz with
    // size 0 and full modulation, 960 - 48 = 912 samples easily clears the 64 required; only very
    // low sample rates fall short.
    if (front.length == 0 || ! (shortest >= (float) (numSections + 4)))
    {
        ReverbSpace::processBlock (left, right, numFrames);
        return;
    }
    // waveInput holds kWave frames, so longer blocks are split.
    for (int done = 0; done < numFrames;)
        done += wavefrontRun (left + done, right + done, std::min (kWave, numFrames - done));
}

// Frame f enters section 0 at step f and leaves the last section at step
// f + n - 1; at every step section j works on frame step - j. Each section sees
// its frames in order with the same arithmetic as springTank(), so the samples
// match process(). A line write needs the frame before it to have left the
// chain, so it lags its tap read; the guard in processBlock() keeps every read
// behind the writes.
int SpringVerb::wavefrontRun (float* left, float* right, int frames) noexcept
{
    const int n = numSections;
    // Positions stay fixed for the run; line slots are computed from them, and writePos moves only
    // at the end.
    const int w0[2] = { springs[0].writePos, springs[1].writePos };
    const auto writeLine = [this] (int spring, int frame, int start)
    {
        auto& s = springs[spring];
        // lastOut must belong to the frame just before this one, so call it after that frame's
        // finishTank() and before the next.
        s.line[(size_t) ((start + frame) % s.length)] = waveInput[frame] + feedbackGain * s.lastOut;
    };

    for (int step = 0; step < frames + n - 1; ++step)
    {
        // The sections that hold a frame at this step. With 4 frames and 60 sections, step 10
        // covers sections 7 to 10, working on frames 3 down to 0.
        const int lo = std::max (0, step - frames + 1), hi = std::min (n - 1, step);
        if (step < frames)
        {
            const auto f = frontEnd (left[step], right[step]);
            waveInput[step] = f.pd;
            const float pulses[2] = { f.pulse, 0.9f * f.pulse };
            const float mods[2] = { f.m0, f.m1 };
            for (int k = 0; k < 2; ++k)
            {
                auto& s = springs[k];
                const int pos = (w0[k] + step) % s.length;
                chainIn[k][0] = pulses[k] + rvdsp::readFrac (s.line.data(), s.length, pos, s.delay + mods[k]);
                // Frame 0 can be written at once, since lastOut still holds the final output of
                // the previous run or call.
                if (step == 0)
                    writeLine (k, 0, w0[k]);
            }
        }
        for (int k = 0; k < 2; ++k)
        {
            float* __restrict in = chainIn[k];
            float* __restrict pi = springs[k].prevIn;
            float* __restrict po = springs[k].prevOut;
            // Gathers the inputs before any section updates: po[j - 1] still holds the previous
            // step's output, which is the frame section j needs now. Merged with the loop below,
            // it would pick up a newer frame. Section 0 already got its input from the tap.
            for (int j = std::max (lo, 1); j <= hi; ++j)
                in[j] = po[j - 1];
            for (int j = lo; j <= hi; ++j)
            {
                const float out = 0.62f * in[j] + pi[j] - 0.62f * po[j];
                pi[j] = in[j];
                po[j] = out;
            }
        }
        const int leaving = step - (n - 1);
        if (leaving >= 0)
        {
            const float s0 = finishTank (springs[0], springs[0].prevOut[n - 1]);
            const float s1 = finishTank (springs[1], springs[1].prevOut[n - 1]);
            // The last frame has no successor here; the next run writes that slot at its step 0.
            if (leaving + 1 < frames)
                for (int k = 0; k < 2; ++k)
                    writeLine (k, leaving + 1, w0[k]);
            // Overwriting in place works because frontEnd() has already consumed this frame, and
            // backEnd() takes the dry input by value.
            backEnd (s0, s1, left[leaving], right[leaving], left[leaving], right[leaving]);
        }
    }
    for (int k = 0; k < 2; ++k)
    {
        auto& s = springs[k];
        s.writePos = (w0[k] + frames) % s.length;
    }
    return frames;
}
