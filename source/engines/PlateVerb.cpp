/*
 * Renders a plate reverb from a diffused mono feed circulating in a two-half tank. inputSide()
 * filters, pre-delays and diffuses the input and follows its level; fromSide() runs the tank,
 * picks the stereo output from inside its delays and mixes it with the dry signal. process() does
 * both in one frame, while the block calls run them apart, the input side on state of its own.
 * updateCoefficients() therefore sets both copies alike, and relies on the memory lengths that
 * prepare() fixes.
 */
#include "engines/PlateVerb.h"

namespace
{
// Base lengths at the reference rate. Tank memories hold 1.8 x the base
// length; the modulated allpasses 3 ms more.
constexpr float kDiffuserBase[4] = { 142.0f, 107.0f, 379.0f, 277.0f };
constexpr float kTankAllpassBase[4] = { 672.0f, 1800.0f, 908.0f, 2656.0f }; // L mod, L second, R mod, R second
// The largest size scale is 1.5, so 1.8 times the base leaves room: the first allpass reaches 1008
// samples of its 1209 at the reference rate.
constexpr double kTankAllpassMemory[4] = { 1209.6, 3240.0, 1634.4, 4780.8 };
constexpr bool kTankAllpassModulated[4] = { true, false, true, false };
constexpr float kTankDelayBase[4] = { 4453.0f, 3720.0f, 4217.0f, 3163.0f }; // L first, L second, R first, R second
constexpr double kTankDelayMemory[4] = { 8015.4, 6696.0, 7590.6, 5693.4 };
} // namespace

PlateVerb::PlateVerb()
{
    std::copy (std::begin (kDefaults), std::end (kDefaults), knobs);
}

void PlateVerb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;
    const double s = sampleRate / kReferenceRate;

    // Long enough for the greatest pre-delay, 120 ms, with 10 ms to spare.
    front.prepare ((int) (0.13 * sampleRate) + 4);
    sideFront.prepare ((int) (0.13 * sampleRate) + 4);

    for (int i = 0; i < 4; ++i)
    {
        allpasses[(size_t) i].setLength ((int) ((double) kDiffuserBase[i] * s) + 4);
        sideDiffusers[(size_t) i].setLength ((int) ((double) kDiffuserBase[i] * s) + 4);
    }

    for (int i = 0; i < 4; ++i)
    {
        int len = (int) (kTankAllpassMemory[i] * s) + 4;
        // Modulation swings the read point by at most 1.2 ms either way, well inside these extra 3
        // ms.
        if (kTankAllpassModulated[i])
            len += (int) (0.003 * sampleRate);
        allpasses[(size_t) (4 + i)].setLength (len);
    }

    for (int i = 0; i < 4; ++i)
    {
        delays[(size_t) i].setLength ((int) (kTankDelayMemory[i] * s) + 4);
        // Taken from the memory length, not the current delay, so the output taps stay put when
        // the size knob moves. At the reference rate the first left delay holds 8019 samples and
        // its taps sit at 4410 and 1603.
        tapOffsetFirst[i] = (int) (0.55 * delays[(size_t) i].length);
        tapOffsetSecond[i] = (int) (0.2 * delays[(size_t) i].length);
    }

    prepared = true;
    // Comes after all the lengths are set, because the delays are clamped to them.
    updateCoefficients();
    reset();
}

void PlateVerb::reset()
{
    front.reset();
    output.reset();
    for (auto& a : allpasses)
        a.clear();
    for (auto& d : delays)
        d.clear();
    dampL = dampR = 0.0f;
    tankFeedback = 0.0f;
    lfoPhase = 0.0f;
    envelope = 0.0f;
}

void PlateVerb::resetInputSide()
{
    sideFront.reset();
    for (auto& a : sideDiffusers)
        a.clear();
    sideEnvelope = 0.0f;
}

void PlateVerb::setParams (const float* values)
{
    rvdsp::sanitiseReverbKnobs (values, kDefaults, kPreDelayMaxMs, knobs);
    // Before prepare() there are no lengths or sample rate to derive from, so the knobs just wait
    // for it.
    if (prepared)
        updateCoefficients();
}

void PlateVerb::updateCoefficients() noexcept
{
    const double sr = sampleRate;
    const float* p = knobs;
    const double s = sr / kReferenceRate;

    front.preDelay = rvdsp::clampf ((float) ((double) p[2] * 0.001 * sr), 0.0f, (float) (front.length - 4));

    modulation = p[5];
    output.width = p[6];
    mix = p[7];
    duck = p[8];
    output.outputGain = rvdsp::dbToGain (p[9]);

    const double sizeScale = 0.7 + 0.8 * (double) p[0];
    const double k = sizeScale * s;

    // Keeps each delay at least one sample and two short of its memory, leaving room for the
    // interpolated read.
    auto limit = [] (double d, int length)
    { return rvdsp::clampf ((float) d, 1.0f, (float) (length - 2)); };

    // The input diffusers follow only the sample rate; the size knob scales the tank alone.
    for (int i = 0; i < 4; ++i)
    {
        auto& a = allpasses[(size_t) i];
        a.delay = limit ((double) kDiffuserBase[i] * s, a.length);
    }
    for (int i = 0; i < 4; ++i)
    {
        auto& a = allpasses[(size_t) (4 + i)];
        a.delay = limit ((double) kTankAllpassBase[i] * k, a.length);
    }
    for (int i = 0; i < 4; ++i)
    {
        auto& d = delays[(size_t) i];
        d.delay = limit ((double) kTankDelayBase[i] * k, d.length);
    }

    // The first pair of diffusers spans 0.55 to 0.75 and the second pair stays 0.12 lower: a knob
    // of 0.85 gives 0.72 and 0.60.
    const float g = 0.55f + 0.2f * p[4];
    allpasses[0].gain = g;
    allpasses[1].gain = g;
    allpasses[2].gain = g - 0.12f;
    allpasses[3].gain = g - 0.12f;
    allpasses[kLeftMod].gain = 0.7f;
    allpasses[kRightMod].gain = 0.7f;
    allpasses[kLeftSecond].gain = 0.5f;
    allpasses[kRightSecond].gain = 0.5f;

    // 21589 is the sum of the eight tank base lengths, so this is one full trip round both halves
    // in seconds. Changing a base length means changing this too. At size 0.55 the scale is 1.14
    // and the trip about 0.83 s.
    const double loopTime = sizeScale * 21589.0 / kReferenceRate;
    const double t = std::clamp (0.7 * std::exp (2.43 * (double) p[1]), 0.4, 8.0);
    decaySeconds = (float) t;
    // The gain acts once in each half, so twice per trip; half of the usual exponent of -3 goes to
    // each. With a trip of 0.83 s and a decay of 1.94 s it is about 0.23.
    tankDecay = (float) std::min (0.86, std::pow (10.0, -1.5 * loopTime / t));

    const double tone = p[3];
    dampCoeff = rvdsp::onePoleCoeff (3500.0 + 9500.0 * tone, sr);
    front.lowCutCoeff = rvdsp::onePoleCoeff (120.0, sr);
    front.highCutCoeff = rvdsp::onePoleCoeff (15000.0, sr);
    output.midCutCoeff = rvdsp::onePoleCoeff (200.0, sr);
    output.toneCoeff = rvdsp::onePoleCoeff (5500.0 + 8500.0 * tone, sr);

    modDepth = (float) ((0.4 + 0.8 * (double) modulation) * 0.001 * sr);
    // The LFO runs from 0.09 Hz with no modulation to 0.39 Hz at full, so the tank keeps moving
    // slowly even at zero.
    lfoInc = (float) (0.3 * (0.3 + (double) modulation) / sr);

    // Without this copy the split block path would sound different from process() after a knob
    // change.
    sideFront.preDelay = front.preDelay;
    sideFront.lowCutCoeff = front.lowCutCoeff;
    sideFront.highCutCoeff = front.highCutCoeff;
    for (size_t d = 0; d < sideDiffusers.size(); ++d)
    {
        sideDiffusers[d].gain = allpasses[d].gain;
        sideDiffusers[d].delay = allpasses[d].delay;
    }
}

void PlateVerb::process (float inL, float inR, float& outL, float& outR)
{
    if (! prepared)
    {
        outL = outR = 0.0f;
        return;
    }
    float side[2];
    inputSide (front, allpasses.data(), envelope, inL, inR, side);
    fromSide (side, inL, inR, outL, outR);
}

void PlateVerb::processInputSide (const float* inL, const float* inR, float* const* side, int numFrames)
{
    // Works on its own front end, diffusers and envelope, so it leaves everything fromSide() uses
    // unchanged.
    rvdsp::runInputSide<2> (prepared, inL, inR, side, numFrames, [this] (float l, float r, float* s)
        { inputSide (sideFront, sideDiffusers.data(), sideEnvelope, l, r, s); });
}

void PlateVerb::processFromSide (const float* const* side, float* left, float* right, int numFrames)
{
    // fromSide() takes its inputs by value, so each sample can be both dry input and output.
    rvdsp::runFromSide<2> (prepared, side, left, right, numFrames, [this] (const float* s, float& l, float& r)
        { fromSide (s, l, r, l, r); });
}

void PlateVerb::inputSide (rvdsp::ReverbFrontEnd& in, Allpass* diffusers, float& env, float inL, float inR, float* side) noexcept
{
    float e = in.process (inL, inR);
    for (int i = 0; i < 4; ++i)
        e = diffusers[i].process (e, diffusers[i].delay);
    side[0] = e;

    // Follows the raw input, ahead of the pre-delay, so ducking starts with the sound itself.
    env = rvdsp::duckFollow (env, 0.99965f, inL, inR);
    side[1] = rvdsp::duckGain (2.6f, duck, env);
}

void PlateVerb::fromSide (const float* side, float inL, float inR, float& outL, float& outR) noexcept
{
    const float e = side[0], duckGain = side[1];

    lfoPhase += lfoInc;
    if (lfoPhase >= 1.0f)
        lfoPhase -= 1.0f;
    const float m1 = rvdsp::sinTurns (lfoPhase);
    // About a quarter turn apart, so the two halves do not drift in step.
    const float m2 = rvdsp::sinTurns (lfoPhase + 0.27f);

    // Left half.
    {
        auto& ap1 = allpasses[kLeftMod];
        // tankFeedback is the right half's output from the previous frame, which closes the figure
        // eight.
        const float a1 = ap1.process (e + tankFeedback, ap1.delay + m1 * modDepth);
        auto& d1 = delays[kLeftFirstDelay];
        // Each delay is read before it is written; the other order would shorten it by one sample.
        const float r1 = d1.read();
        d1.write (a1);
        dampL += (r1 - dampL) * dampCoeff;
        auto& ap2 = allpasses[kLeftSecond];
        const float a2 = ap2.process (dampL * tankDecay, ap2.delay);
        auto& d2 = delays[kLeftSecondDelay];
        const float qL = d2.read();
        d2.write (a2);

        // Right half, fed by the left half's output.
        auto& ap3 = allpasses[kRightMod];
        // The right half gets the left half's output of this same frame, plus the input at half
        // strength.
        const float a3 = ap3.process (0.5f * e + qL, ap3.delay + m2 * modDepth);
        auto& d3 = delays[kRightFirstDelay];
        const float r3 = d3.read();
        d3.write (a3);
        dampR += (r3 - dampR) * dampCoeff;
        auto& ap4 = allpasses[kRightSecond];
        const float a4 = ap4.process (dampR * tankDecay, ap4.delay);
        auto& d4 = delays[kRightSecondDelay];
        // Held for the left half's next frame; reset() must zero it or an old tail would re-enter
        // the tank.
        tankFeedback = d4.read();
        d4.write (a4);
    }

    // Each output takes its stronger tap from the opposite half's first delay and the other from
    // its own half's second, which separates the channels. The taps count back from the newest
    // sample, so they belong after the writes above.
    const float a = 0.8f * delays[kRightFirstDelay].tap (tapOffsetFirst[kRightFirstDelay])
                    + delays[kLeftSecondDelay].tap (tapOffsetSecond[kLeftSecondDelay]);
    const float b = 0.8f * delays[kLeftFirstDelay].tap (tapOffsetFirst[kLeftFirstDelay])
                    + delays[kRightSecondDelay].tap (tapOffsetSecond[kRightSecondDelay]);

    float wetL, wetR;
    output.process (a, b, wetL, wetR);

    // Only the wet part is ducked; the dry signal keeps its level.
    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}
