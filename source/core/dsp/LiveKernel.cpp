/*
 * Works out a kernel length in samples from tempo and metre, and reshapes separate channel buffers
 * in place: reversal, filtered envelopes, stereo placement, a level-matched blend of two layers,
 * mono bass, edge fades and a final scale. No state lives between calls, and every filter starts
 * from zero. delayEchoSpacing() yields a spacing that placeDelayStereo() can take, and
 * kernelShortness() steepens the envelope that shapeReverbLayer() applies. Order matters where a
 * gain is measured from the buffer: the level normaliseKernel() sets holds only if no later step
 * changes the samples.
 */
#include "core/dsp/LiveKernel.h"

#include <algorithm>
#include <cmath>

namespace rvlive
{
namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kPi = 3.1415926535897932384626433832795;
constexpr float kSqrt2 = 1.4142135f;

float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }

// NaN fails the comparison, so it becomes 120 too.
double tempoOr120 (double bpm) noexcept { return bpm > 1.0 ? bpm : 120.0; }

int metreValue (int v) noexcept { return v <= 0 ? 4 : v; }
} // namespace

double liveTimeBeats (int timeIndex) noexcept
{
    static constexpr double beats[] = { 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };
    return beats[std::clamp (timeIndex, 0, 7)];
}

int liveKernelLength (double bpm, double captureBpm, int timeIndex, int feel, int numerator, int denominator, double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return 0;

    const double tempo = bpm > 1.0 ? bpm : (captureBpm > 1.0 ? captureBpm : 120.0);
    timeIndex = std::clamp (timeIndex, 0, 7);
    double beats = liveTimeBeats (timeIndex);
    // Indices from 5 up count whole bars, stored as 4/4 beats. In 3/4, index 5 gives 4 * 0.25 * 3
    // = 3 quarters; in 6/8, index 6 gives 8 * 0.25 * 3 = 6.
    if (timeIndex >= 5)
        beats = beats * 0.25 * (4.0 * metreValue (numerator) / metreValue (denominator));

    static constexpr double feelFactor[] = { 1.0, 1.5, 2.0 / 3.0 };
    // At 120 bpm, one beat with feel 1 at 48000 Hz is 0.5 * 1.5 * 48000 = 36000 samples.
    const double len = 60.0 / tempo * beats * feelFactor[std::clamp (feel, 0, 2)] * sampleRate;
    const double lo = std::trunc (0.05 * sampleRate);
    const double hi = std::trunc (5.0 * sampleRate);
    // Keeps the result between 0.05 and 5 seconds, 2400 to 240000 samples at 48000 Hz. A length
    // that is not finite takes the upper end.
    return (int) std::clamp (std::trunc (std::isfinite (len) ? len : hi), lo, hi);
}

float kernelShortness (int length, double sampleRate) noexcept
{
    const double seconds = sampleRate > 0.0 ? (double) length / sampleRate : 0.0;
    // 1 for an empty kernel, 0.5 at 0.15 seconds, 0 from 0.3 seconds on.
    return (float) std::clamp ((0.3 - seconds) / 0.3, 0.0, 1.0);
}

void reverseChannels (float* const* ch, int numChannels, int length) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        std::reverse (ch[c], ch[c] + std::max (length, 0));
}

float liveShapeEnvelope (float x, float liveShape, float shortness) noexcept
{
    const float shape = std::clamp (finiteOr (liveShape, 0.5f), 0.0f, 1.0f);
    // The exponent sets how late the rise comes; the curve reaches 1 at x = 1 whatever k is. Shape
    // 0.5 on a long kernel gives k = 2.6 and a start near 0.07; shape 0 is held at 0.8 and starts
    // near 0.45.
    const float k = std::clamp (2.6f + 2.0f * shortness + (shape - 0.5f) * (shape < 0.5f ? 5.0f : 6.0f), 0.8f, 8.5f);
    float e = std::exp (k * (x - 1.0f));

    if (shape < 0.2f)
    {
        // Raised floor: energy arrives earlier and gentler.
        const float f = (0.2f - shape) * 0.45f / 0.2f;
        // f grows from 0 at shape 0.2 to 0.45 at shape 0, so the curve does not jump as the knob
        // crosses 0.2, and its end stays at 1.
        e = e + (1.0f - e) * f;
    }

    if (shape > 0.8f)
    {
        // Silent start, then a late and dramatic bloom.
        const float o = (shape - 0.8f) * 1.25f;
        // At shape 1 the first quarter is silent (o = 0.25); x = 0.625 gives s = 0.5 and halves
        // the curve. At shape 0.8 o is 0, though the smooth step still applies just above it.
        const float s = std::clamp ((x - o) / (1.0f - o), 0.0f, 1.0f);
        e *= s * s * (3.0f - 2.0f * s);
    }
    return e;
}

void shapeReverbLayer (float* const* ch, int numChannels, int length, double sampleRate, float toneKnob, float liveShape) noexcept
{
    if (length <= 0 || sampleRate <= 0.0)
        return;

    const float shortness = kernelShortness (length, sampleRate);
    const float hpPole = (float) std::exp (-kTwoPi * 110.0 / sampleRate);
    // A knob at 0.5 gives a cutoff of 8500 Hz, 0 gives 5950 and 1 gives 11050.
    const double toneHz = std::clamp ((0.6 * finiteOr (toneKnob, 0.5f) + 0.7) * 8500.0, 3000.0, 15000.0);
    const float toneCoeff = (float) (1.0 - std::exp (-kTwoPi * toneHz / sampleRate));
    const float xScale = length > 1 ? 1.0f / (float) (length - 1) : 0.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        float* d = ch[c];
        float hpLow = 0.0f, tone = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const float x = d[i];
            hpLow = (1.0f - hpPole) * x + hpPole * hpLow;
            // Taking the 110 Hz low-pass away from the input leaves the highs, which the tone
            // low-pass then smooths.
            tone += (x - hpLow - tone) * toneCoeff;
            // A single sample counts as the end of the curve and keeps full envelope level.
            const float pos = length > 1 ? (float) i * xScale : 1.0f;
            d[i] = tone * liveShapeEnvelope (pos, liveShape, shortness);
        }
    }
}

void tamePeaks (float* const* ch, int numChannels, int length) noexcept
{
    if (numChannels <= 0 || length <= 0)
        return;

    double sum = 0.0;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            sum += (double) ch[c][i] * ch[c][i];

    // The ceiling is 24 times the RMS over all channels together, so one curve serves them all.
    // With an RMS of 0.01 it is 0.24: a sample of 0.01 hardly changes, while one of 0.24 comes out
    // near 0.183.
    const auto g = (float) (24.0 * std::sqrt (sum / ((double) numChannels * length)));
    if (g <= 1.0e-9f)
        return;

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            ch[c][i] = g * std::tanh (ch[c][i] / g);
}

void shapeDelayLayer (float* const* ch, int numChannels, int length, double sampleRate, float delaySwell, float delayDecay) noexcept
{
    if (length <= 0 || sampleRate <= 0.0)
        return;

    const float swell = std::clamp (finiteOr (delaySwell, 0.5f), 0.0f, 1.0f);
    const float decay = std::clamp (finiteOr (delayDecay, 0.4f), 0.0f, 1.0f);
    // At most 0.72, so the division by 1 - onset below stays well away from zero.
    const float onset = 0.72f * swell;
    const float power = 1.0f + 2.5f * swell;
    const float lift = 2.5f * decay;
    const float hpPole = (float) std::exp (-kTwoPi * 110.0 / sampleRate);
    const float lpCoeff = (float) (1.0 - std::exp (-kTwoPi * 9000.0 / sampleRate));
    const float tScale = 1.0f / (float) (std::max (length, 2) - 1);

    for (int c = 0; c < numChannels; ++c)
    {
        float* d = ch[c];
        float hpLow = 0.0f, y = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const float x = d[i];
            hpLow = (1.0f - hpPole) * x + hpPole * hpLow;
            y += (x - hpLow - y) * lpCoeff;

            const float t = (float) i * tScale;
            float out = y;
            // Even at swell 0 the curve would rise from silence across the whole buffer, so tiny
            // values bypass it.
            if (swell > 0.02f)
            {
                const float s = t > onset ? (t - onset) / (1.0f - onset) : 0.0f;
                out = std::pow (s * s * (3.0f - 2.0f * s), power) * y;
            }
            // The boost is largest at the start and gone at the end: a decay of 0.4 gives a lift
            // of 1, about 2.72 times at t = 0 and 1 at t = 1.
            if (lift > 0.001f)
                out *= std::exp ((1.0f - t) * lift);
            d[i] = out;
        }
    }
}

double delayDivisionQuarters (int division) noexcept
{
    static constexpr double quarters[] = { 4.0, 2.0, 1.5, 1.0, 2.0 / 3.0, 0.75, 0.5, 1.0 / 3.0, 0.25 };
    return quarters[std::clamp (division, 0, 8)];
}

int delayEchoSpacing (int length, double sampleRate, bool sync, int division, float timeKnobMs, double bpm) noexcept
{
    if (sampleRate <= 0.0)
        return 1;

    // Caps the spacing at a fifth of the kernel. One second of kernel allows 200 ms, so a synced
    // quarter at 120 bpm, 500 ms, is cut to 200.
    const double longestMs = (double) length / sampleRate * 1000.0 / 5.0;
    double timeMs = sync ? 60000.0 / tempoOr120 (bpm) * delayDivisionQuarters (division) : (double) timeKnobMs;
    if (! std::isfinite (timeMs))
        timeMs = longestMs;
    return std::max (1, (int) (std::min (longestMs, timeMs) * 0.001 * sampleRate));
}

void placeDelayStereo (float* const* ch, int numChannels, int length, double sampleRate, int stereoMode, int echoSpacing, double bpm, int numerator, int denominator) noexcept
{
    if (numChannels < 2 || length <= 0 || stereoMode < 1 || stereoMode > 3)
        return;

    float* left = ch[0];
    float* right = ch[1];
    const int spacing = std::max (1, echoSpacing);

    double span = kPi;
    if (stereoMode == 3)
    {
        const double barSeconds = std::max (metreValue (numerator) * 4.0 / metreValue (denominator) * 60.0 / tempoOr120 (bpm), 0.05);
        const double cycles = sampleRate > 0.0 ? (double) length / sampleRate / barSeconds : 0.0;
        // One pan cycle per bar, at most 8. At 120 bpm in 4/4 a bar lasts 2 seconds, so 4 seconds
        // give 2 cycles; 0.8 seconds would give 0.4 and take a single half sine instead.
        span = cycles < 0.5 ? kPi : std::min (cycles, 8.0) * kTwoPi;
    }
    const double phaseStep = span / (double) (std::max (length, 2) - 1);

    for (int i = 0; i < length; ++i)
    {
        const float m = (left[i] + right[i]) * 0.5f;
        switch (stereoMode)
        {
            case 1:
                left[i] = right[i] = m;
                break;
            case 2:
            {
                // With a spacing of 100, samples 0 to 99 go left and 100 to 199 right. The factor
                // of root two gives one side the power that m has in both.
                const bool even = ((i / spacing) % 2) == 0;
                left[i] = even ? kSqrt2 * m : 0.0f;
                right[i] = even ? 0.0f : kSqrt2 * m;
                break;
            }
            default:
            {
                // The angle swings between 0.14 and 0.86 of a quarter turn, so neither side falls
                // silent. Squared cosine and sine add up to 1, which holds the total power steady.
                const double theta = (0.5 + 0.36 * std::sin ((double) i * phaseStep)) * kPi * 0.5;
                left[i] = kSqrt2 * (float) std::cos (theta) * m;
                right[i] = kSqrt2 * (float) std::sin (theta) * m;
                break;
            }
        }
    }
}

void mixDelayLayer (float* const* kernel, const float* const* delay, int numChannels, int length, float reverbBlend, float delayBlend) noexcept
{
    double reverbEnergy = 0.0, delayEnergy = 0.0;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
        {
            reverbEnergy += (double) kernel[c][i] * kernel[c][i];
            delayEnergy += (double) delay[c][i] * delay[c][i];
        }

    double g = 1.0;
    // Matches the delay layer's energy to the kernel's before the blend: energies of 4 and 1 give
    // a gain of 2. If either is near silence the gain stays 1.
    if (reverbEnergy > 1.0e-12 && delayEnergy > 1.0e-12)
        g = std::clamp (std::sqrt (reverbEnergy / delayEnergy), 0.25, 16.0);

    // At least 0.05, so a blend of 0 still leaves a trace of the kernel.
    const float reverbGain = std::max (std::clamp (finiteOr (reverbBlend, 1.0f), 0.0f, 1.0f), 0.05f);
    const float delayGain = std::clamp (finiteOr (delayBlend, 0.0f), 0.0f, 1.0f) * (float) g;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            kernel[c][i] = kernel[c][i] * reverbGain + delay[c][i] * delayGain;
}

void bassToMono (float* const* ch, int numChannels, int length, double sampleRate) noexcept
{
    if (numChannels < 2 || sampleRate <= 0.0)
        return;

    const float pole = (float) std::exp (-kTwoPi * 240.0 / sampleRate);
    float sideLow = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const float mid = (ch[0][i] + ch[1][i]) * 0.5f;
        const float side = (ch[0][i] - ch[1][i]) * 0.5f;
        // Only the side signal loses its lows, so the sum of both channels is unchanged.
        sideLow = (1.0f - pole) * side + pole * sideLow;
        const float sideHigh = side - sideLow;
        ch[0][i] = mid + sideHigh;
        ch[1][i] = mid - sideHigh;
    }
}

void applyEdgeFades (float* const* ch, int numChannels, int length, double sampleRate) noexcept
{
    if (length <= 0)
        return;

    // 36000 samples at 48000 Hz fade in over 960 and out over 288.
    int fadeIn = length < 64 ? 8 : std::min ((int) (0.02 * sampleRate), length / 8);
    int fadeOut = length < 56 ? 4 : std::min ((int) (0.006 * sampleRate), length / 7);
    // Keeps the loops inside a very short buffer and the divisors above zero.
    fadeIn = std::clamp (fadeIn, 1, length);
    fadeOut = std::clamp (fadeOut, 1, length);

    for (int c = 0; c < numChannels; ++c)
    {
        float* d = ch[c];
        for (int i = 0; i < fadeIn; ++i)
        {
            const float g = (float) i / (float) fadeIn;
            d[i] *= g * g;
        }
        // Reaches exactly 0 on the last sample: a fade of 4 runs 0.75, 0.5, 0.25, 0.
        for (int i = length - fadeOut; i < length; ++i)
            d[i] *= (float) (length - 1 - i) / (float) fadeOut;
    }
}

void normaliseKernel (float* const* ch, int numChannels, int length) noexcept
{
    double loudest = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        double sum = 0.0;
        for (int i = 0; i < length; ++i)
            sum += (double) ch[c][i] * ch[c][i];
        // The loudest channel sets one scale for all, which keeps their balance. Energies of 4 and
        // 1 give a norm of 2 and a scale of 0.2, and end at 0.16 and 0.04.
        loudest = std::max (loudest, sum);
    }

    const double norm = std::sqrt (loudest);
    // A nearly silent kernel is left as it is, since scaling it would blow up noise or divide by
    // zero.
    if (norm <= 1.0e-6)
        return;

    const auto scale = (float) (0.4 / norm);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            ch[c][i] *= scale;
}

} // namespace rvlive
