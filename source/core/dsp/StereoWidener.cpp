/*
 * Scales the side signal of a stereo pair in place and, above half width, adds a diffused mid to
 * it. Line and filter state run on between process calls, so unrelated audio needs a reset()
 * first.
 */
#include "core/dsp/StereoWidener.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kHighPassHz = 150.0;
constexpr float kHighPassQ = 0.7071068f;
} // namespace

void StereoWidener::prepare (double rate) noexcept
{
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 44100.0;
    ap1.coeff = 0.55f;
    ap2.coeff = 0.62f;
    ap3.coeff = 0.5f;
    g = (float) std::tan (kPi * std::min (kHighPassHz, 0.45 * sampleRate) / sampleRate);
    k = 1.0f / kHighPassQ;
    a1 = 1.0f / (1.0f + g * (g + k));
    reset();
}

void StereoWidener::reset() noexcept
{
    ap1.line.fill (0.0f);
    ap2.line.fill (0.0f);
    ap3.line.fill (0.0f);
    ap1.pos = ap2.pos = ap3.pos = 0;
    s1 = s2 = 0.0f;
}

void StereoWidener::process (float* left, float* right, int numSamples, float width) noexcept
{
    const float w = std::isfinite (width) ? std::clamp (width, 0.0f, 1.0f) : 0.5f;
    // Stays 0 up to width 0.5, then rises to 1: width 0.75 gives e = 0.5, a side gain of 1.5, 0.35
    // of the diffused mid and a level trim of 0.96.
    const float e = 2.0f * std::max (w - 0.5f, 0.0f);
    const float sideGain = 2.0f * w;
    const float decorrelated = e * 0.7f;
    const float comp = 1.0f - 0.08f * e;

    for (int i = 0; i < numSamples; ++i)
    {
        const float mid = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f;

        const float diffused = ap3.run (ap2.run (ap1.run (mid)));
        const float hp = (diffused - (g + k) * s1 - s2) * a1;
        const float bp = g * hp + s1;
        s1 = g * hp + bp;
        const float lp = g * bp + s2;
        s2 = g * bp + lp;

        const float wideSide = side * sideGain + hp * decorrelated;
        // Opposite signs cancel the added signal in a mono sum, leaving 2 * mid * comp.
        left[i] = (mid + wideSide) * comp;
        right[i] = (mid - wideSide) * comp;
    }
}
