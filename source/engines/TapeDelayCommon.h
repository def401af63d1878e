#pragma once

#include "engines/DspHelpers.h"
#include "engines/EngineInterfaces.h"

#include <cmath>

// Pieces shared by the echo engines: knob sanitising for the 8-knob delay
// layouts, the knob set of the five that share one order, the asymmetric tape
// shaper, line sizing and the LFO phase step.
namespace rvtape
{
constexpr float kTwoPiF = (float) rvdsp::kTwoPi;

// Every delay layout: index 0 "Time" 1..2000 ms, index 1 "Feedback" 0..0.95,
// everything else 0..1. Non-finite values take the knob's default first.
inline void sanitiseDelayKnobs (const float* values, const float* defaults, float* out) noexcept
{
    for (int i = 0; i < rvengine::kNumDelayKnobs; ++i)
    {
        const float lo = i == 0 ? 1.0f : 0.0f;
        const float hi = i == 0 ? 2000.0f : (i == 1 ? 0.95f : 1.0f);
        out[i] = rvdsp::sanitiseKnob (values != nullptr ? values[i] : defaults[i], defaults[i], lo, hi);
    }
}

// The knob values of the echo engines whose layouts share one order (all
// but Digital Pedal): Time, Feedback, Tone, Character, Movement, Width, Duck, Mix.
struct EchoKnobs
{
    explicit EchoKnobs (const float* defaults) noexcept { assign (nullptr, defaults); }

    void assign (const float* values, const float* defaults) noexcept
    {
        float p[rvengine::kNumDelayKnobs];
        sanitiseDelayKnobs (values, defaults, p);
        timeMs = p[0];
        feedback = p[1];
        tone = p[2];
        character = p[3];
        movement = p[4];
        width = p[5];
        duck = p[6];
        mix = p[7];
    }

    float timeMs, feedback, tone, character, movement, width, duck, mix;
};

// Delay time in samples: at least minSamples, otherwise at most length - 4.
inline float delayInSamples (float timeMs, double sampleRate, int lineLength, float minSamples) noexcept
{
    const auto d = (float) (timeMs * 0.001 * sampleRate);
    return d < minSamples ? minSamples : std::min (d, (float) (lineLength - 4));
}

// A head never reads closer than the last written sample: a shorter (or
// negative) delay would wrap round to the oldest content of the line.
inline float headDelay (float d) noexcept { return d < 1.0f ? 1.0f : d; }

// Tape saturation that pushes positive swings harder than negative ones:
// x -> tanh(k x) / tanh(k), k depending on the sign; off for tiny amounts.
struct AsymShaper
{
    bool active = false;
    float kPos = 1.0f, kNeg = 1.0f, normPos = 1.0f, normNeg = 1.0f;

    void setAmount (float amount) noexcept
    {
        active = amount > 0.001f;
        kPos = 1.0f + 0.45f * amount;
        kNeg = 1.0f + 0.1575f * amount;
        normPos = rvdsp::fastTanh (kPos);
        normNeg = rvdsp::fastTanh (kNeg);
    }

    rvdsp::Float4 operator() (rvdsp::Float4 x) const noexcept
    {
        if (! active)
            return x;
        const rvdsp::Float4 k = x > 0.0f ? rvdsp::Float4 {} + kPos : rvdsp::Float4 {} + kNeg;
        const rvdsp::Float4 norm = x > 0.0f ? rvdsp::Float4 {} + normPos : rvdsp::Float4 {} + normNeg;
        return rvdsp::fastTanh (k * x) / norm;
    }

    float operator() (float x) const noexcept
    {
        if (! active)
            return x;
        return x > 0.0f ? rvdsp::fastTanh (kPos * x) / normPos : rvdsp::fastTanh (kNeg * x) / normNeg;
    }
};

// Sizes both channel lines for a new rate: seconds x rate + padding samples.
// An unusable rate gives a zero length, which keeps the engine silent.
inline bool sizeStereoLines (double rate, double seconds, int padding, rvdsp::DelayLine& left, rvdsp::DelayLine& right, int& lineLength)
{
    if (! std::isfinite (rate) || rate <= 0.0)
    {
        lineLength = 0;
        return false;
    }
    lineLength = (int) (seconds * rate) + padding;
    left.setLength (lineLength);
    right.setLength (lineLength);
    return true;
}

inline float advancePhase (float phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
    return phase;
}
} // namespace rvtape
