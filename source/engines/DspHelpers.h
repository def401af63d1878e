#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Small building blocks shared by the engines. Each keeps the exact arithmetic
// the engines rely on, so a change here changes the sound of several engines.
namespace rvdsp
{
constexpr double kTwoPi = 6.283185307179586476925286766559;

inline float clampf (float x, float lo, float hi) noexcept { return x < lo ? lo : (x > hi ? hi : x); }

// Non-finite knob values fall back to the knob's default before clamping.
inline float sanitiseKnob (float x, float defaultValue, float lo, float hi) noexcept
{
    return clampf (std::isfinite (x) ? x : defaultValue, lo, hi);
}

// One-pole low-pass coefficient for a corner at f Hz: s += (x - s) * c.
inline float onePoleCoeff (double f, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-kTwoPi * f / sampleRate));
}

// Pole p = exp(-2 pi f / sr), for the form s = (1 - p) x + p s.
inline float onePolePole (double f, double sampleRate) noexcept
{
    return (float) std::exp (-kTwoPi * f / sampleRate);
}

// Circular line read at a fractional delay behind the write position, wrapped
// into [0, length) and linearly interpolated towards the next sample.
inline float readFrac (const float* line, int length, int writePos, float delay) noexcept
{
    float pos = (float) writePos - delay;
    const auto len = (float) length;
    while (pos < 0.0f)
        pos += len;
    while (pos >= len)
        pos -= len;
    int i0 = (int) pos;
    if (i0 >= length) // float rounding at the top edge
        i0 = length - 1;
    const float frac = pos - (float) i0;
    int i1 = i0 + 1;
    if (i1 >= length)
        i1 = 0;
    return line[i0] + (line[i1] - line[i0]) * frac;
}

inline float readFrac (const std::vector<float>& line, int writePos, float delay) noexcept
{
    return readFrac (line.data(), (int) line.size(), writePos, delay);
}

// 32-bit linear congruential generator; next() returns a value in [-1, 1).
struct Lcg
{
    uint32_t state = 0;

    explicit Lcg (uint32_t seed = 0) noexcept
        : state (seed) {}
    void seed (uint32_t s) noexcept { state = s; }

    uint32_t nextRaw() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }

    float next() noexcept { return (float) (int32_t) nextRaw() * (1.0f / 2147483648.0f); }
};

// Mu-law (mu = 255) quantisation with the given number of levels; halves round
// away from zero.
float muLawQuantise (float v, float levels) noexcept;

// Mid/side width: side scaled by sideScale (2 x width for most engines).
inline void applyWidth (float& l, float& r, float sideScale) noexcept
{
    const float mid = (l + r) * 0.5f;
    const float side = (l - r) * 0.5f * sideScale;
    l = mid + side;
    r = mid - side;
}

// Ducking envelope follower: env = max(env * decay, peak of the input frame).
inline float duckFollow (float env, float decay, float inL, float inR) noexcept
{
    return std::max (env * decay, std::max (std::abs (inL), std::abs (inR)));
}

inline float duckGain (float k, float duck, float env) noexcept
{
    return clampf (1.0f - k * duck * env, 0.0f, 1.0f);
}

// Schroeder allpass stage on a circular line (v = line[pos]; y = v - g x;
// line[pos] = x + g y).
struct AllpassStage
{
    std::vector<float> line;
    int pos = 0;
    int length = 1;
    float gain = 0.5f;

    void setLength (int len)
    {
        length = std::max (1, len);
        line.assign ((size_t) length, 0.0f);
        pos = 0;
    }

    void clear() noexcept
    {
        std::fill (line.begin(), line.end(), 0.0f);
        pos = 0;
    }

    float process (float x) noexcept
    {
        const float v = line[(size_t) pos];
        const float y = v - gain * x;
        line[(size_t) pos] = x + gain * y;
        if (++pos >= length)
            pos = 0;
        return y;
    }
};

// Circular delay line written one sample per frame.
struct DelayLine
{
    std::vector<float> line;
    int writePos = 0;

    void setLength (int len)
    {
        line.assign ((size_t) std::max (1, len), 0.0f);
        writePos = 0;
    }

    void clear() noexcept
    {
        std::fill (line.begin(), line.end(), 0.0f);
        writePos = 0;
    }

    int length() const noexcept { return (int) line.size(); }
    float read (float delay) const noexcept { return readFrac (line.data(), (int) line.size(), writePos, delay); }

    void write (float x) noexcept
    {
        line[(size_t) writePos] = x;
        if (++writePos >= (int) line.size())
            writePos = 0;
    }
};

} // namespace rvdsp
