#pragma once

#include "engines/chain/DelaySync.h"

#include <algorithm>
#include <cmath>

// The closed-form pieces of the swell render: tail length estimates, the tempo
// sync of the delay, the reverb fitting's step, the delay bloom and Pull curves,
// and the final DC blocker with its soft knee.
namespace swellmath
{
template <typename T>
T clampv (T x, T lo, T hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// A delay's audible tail: the time plus as many repeats as the feedback needs to
// fall by 60 dB, between 0.3 and 10 seconds.
inline double delayTailSeconds (double timeMs, double feedback) noexcept
{
    const double t = std::isfinite (timeMs) ? timeMs * 0.001 : 0.0;
    const double fb = clampv (std::isfinite (feedback) ? feedback : 0.0, 0.0, 0.95);
    const double repeats = fb < 0.05 ? 1.0 : 60.0 / (-20.0 * std::log10 (fb));
    return clampv (t + t * repeats, 0.3, 10.0);
}

// A reverb's audible tail from its "Decay" and "PreDly" knobs.
inline double reverbTailSeconds (double decay, double preDelayMs) noexcept
{
    const double d = clampv (std::isfinite (decay) ? decay : 0.0, 0.0, 1.0);
    const double p = std::isfinite (preDelayMs) ? preDelayMs : 0.0;
    return 0.4 + 11.6 * d + p * 0.001 + 0.3;
}

using rvchain::syncedDelayMs;

// The reverb fitting: the first decay for a swell of this many seconds.
inline double initialFitDecay (double swellSeconds) noexcept
{
    return clampv (0.1 + 0.085 * swellSeconds, 0.1, 0.92);
}

// One step of the fitting from the tail/swell length ratio s. Returns false when
// the fit is good enough or the decay would barely move.
inline bool nextFitDecay (double decay, double s, double& next) noexcept
{
    if (s >= 0.9 && s <= 1.2)
        return false;
    next = s < 0.9 ? std::min (0.97, decay + std::max (0.05, (1.0 - s) * 0.45))
                   : std::max (0.06, decay - std::max (0.05, (s - 1.05) * 0.3));
    return std::abs (next - decay) >= 0.01;
}

// Gain of the delay layer at body sample j of `length`: silent up to a knee,
// then a smoothstep raised to a power; Bloom moves the knee later and the rise
// steeper.
inline float bloomShape (int j, int length, float bloom) noexcept
{
    if (! (bloom >= 0.02f))
        return 1.0f;
    bloom = std::min (bloom, 1.0f);
    const float knee = 0.72f * bloom;
    const float power = 1.0f + 2.5f * bloom;
    const float x = (float) j / (float) (std::max (2, length) - 1);
    const float r = x <= knee ? 0.0f : std::min (1.0f, (x - knee) / (1.0f - knee));
    return std::pow (r * r * (3.0f - 2.0f * r), power);
}

// Pull gain at body sample j of a body of d samples; a = (pull - 0.5) * 2.
inline float pullGain (int j, int d, float a) noexcept
{
    const float x = (float) j / (float) (d - 1);
    if (a >= 0.0f)
        return 1.0f - a + (0.05f + 0.95f * std::pow (x, 2.5f)) * a;
    return 1.0f + (-a) * std::pow (1.0f - x, 1.5f);
}

// DC blocker followed by a soft knee above 0.9 that never reaches 1.
class SwellCleaner
{
public:
    float process (float x) noexcept
    {
        s = 0.9995f * s + x - previous;
        previous = x;
        return softKnee (s);
    }

    static float softKnee (float v) noexcept
    {
        const float m = std::abs (v);
        if (m <= 0.9f)
            return v;
        const float y = 0.9f + 0.1f * std::tanh ((m - 0.9f) / 0.1f);
        return v < 0.0f ? -y : y;
    }

private:
    float s = 0.0f;
    float previous = 0.0f;
};
} // namespace swellmath
