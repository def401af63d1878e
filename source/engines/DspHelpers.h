#pragma once

#include "engines/ZeroPages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

// Small building blocks shared by the engines. Each keeps the exact arithmetic
// the engines rely on, so a change here changes the sound of several engines.
namespace rvdsp
{
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Four lanes of the same work, for loops the compiler does not vectorise
// by itself (GCC and Clang vector extensions: lane-wise IEEE arithmetic, so
// a lane gives the scalar code's samples bit for bit).
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = int __attribute__ ((vector_size (16)));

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

// tanh to within 4e-7 relative: an odd rational of degree 13/6 on
// [-7.9, 7.9] (where tanh rounds to 1 in float), branch-free so that loops
// of it vectorise. NaN stays NaN.
inline float fastTanh (float a) noexcept
{
    const float x = a < -7.90531110763549805f ? -7.90531110763549805f : (a > 7.90531110763549805f ? 7.90531110763549805f : a);
    const float x2 = x * x;
    float p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 - 8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    float q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    const float r = p * x / q;
    return std::abs (a) < 0.0004f ? a : r;
}

// sin (2 pi p) for a phase p in turns (0 <= p < 2^30), to within 2e-7:
// reduced to a quarter turn and an odd Taylor polynomial of degree 11,
// branch-free so that loops over several oscillators vectorise.
inline float sinTurns (float p) noexcept
{
    float x = p - (float) (int) (p + 0.5f); // [-0.5, 0.5]
    const float half = x < 0.0f ? -0.5f : 0.5f;
    x = std::abs (x) > 0.25f ? half - x : x; // [-0.25, 0.25]: sin is symmetric about a quarter turn
    const float x2 = x * x;
    float s = -1.5094642576822984e+01f; // -(2 pi)^11 / 11!
    s = s * x2 + 4.2058693944897634e+01f; // (2 pi)^9 / 9!
    s = s * x2 - 7.6705859753061360e+01f; // -(2 pi)^7 / 7!
    s = s * x2 + 8.1605249276075040e+01f; // (2 pi)^5 / 5!
    s = s * x2 - 4.1341702240399755e+01f; // -(2 pi)^3 / 3!
    s = s * x2 + 6.2831853071795865e+00f; // 2 pi
    return s * x;
}

// Four phases at once, with exactly the arithmetic of sinTurns.

inline Float4 sinTurns (Float4 p) noexcept
{
    Float4 x = p - __builtin_convertvector(__builtin_convertvector(p + 0.5f, Int4), Float4);
    const Float4 half = x < 0.0f ? Float4 {} - 0.5f : Float4 {} + 0.5f;
    const Float4 ax = (Float4) ((Int4) x & 0x7fffffff);
    x = ax > 0.25f ? half - x : x;
    const Float4 x2 = x * x;
    Float4 s = x2 * -1.5094642576822984e+01f + 4.2058693944897634e+01f;
    s = s * x2 - 7.6705859753061360e+01f;
    s = s * x2 + 8.1605249276075040e+01f;
    s = s * x2 - 4.1341702240399755e+01f;
    s = s * x2 + 6.2831853071795865e+00f;
    return s * x;
}

// Four at once, with exactly the arithmetic of the scalar fastTanh.
inline Float4 fastTanh (Float4 a) noexcept
{
    constexpr float c = 7.90531110763549805f;
    Float4 x = a < -c ? Float4 {} - c : a;
    x = x > c ? Float4 {} + c : x;
    const Float4 x2 = x * x;
    Float4 p = x2 * -2.76076847742355e-16f + 2.00018790482477e-13f;
    p = p * x2 - 8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    Float4 q = x2 * 1.19825839466702e-06f + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    const Float4 r = p * x / q;
    const Float4 ax = (Float4) ((Int4) a & 0x7fffffff);
    return ax < 0.0004f ? a : r;
}

// A stereo pair through fastTanh in one go.
inline void fastTanh2 (float& l, float& r) noexcept
{
    const Float4 t = fastTanh (Float4 { l, r, 0.0f, 0.0f });
    l = t[0];
    r = t[1];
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

// Four reads with exactly readFrac's arithmetic, lane by lane (each lane its
// own line, length, write position and delay), for delays within two line
// lengths either way.
inline Float4 readFrac4 (const float* const (&lines)[4], Int4 lengths, Int4 writePos, Float4 delay) noexcept
{
    const Float4 len = __builtin_convertvector(lengths, Float4);
    Float4 pos = __builtin_convertvector(writePos, Float4) - delay;
    pos = pos < 0.0f ? pos + len : pos;
    pos = pos < 0.0f ? pos + len : pos;
    pos = pos >= len ? pos - len : pos;
    pos = pos >= len ? pos - len : pos;
    Int4 i0 = __builtin_convertvector(pos, Int4);
    i0 = i0 >= lengths ? lengths - 1 : i0; // float rounding at the top edge
    const Float4 frac = pos - __builtin_convertvector(i0, Float4);
    Int4 i1 = i0 + 1;
    i1 = i1 >= lengths ? Int4 {} : i1;
    const Float4 a { lines[0][i0[0]], lines[1][i0[1]], lines[2][i0[2]], lines[3][i0[3]] };
    const Float4 b { lines[0][i1[0]], lines[1][i1[1]], lines[2][i1[2]], lines[3][i1[3]] };
    return a + (b - a) * frac;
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

// A short circular line: its samples, its length and where it stands.
struct CircularLine
{
    std::vector<float> line;
    int pos = 0;
    int length = 1;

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
};

// Schroeder allpass stage on a circular line (v = line[pos]; y = v - g x;
// line[pos] = x + g y).
struct AllpassStage : CircularLine
{
    float gain = 0.5f;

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

// A long delay line's samples: zeroed pages straight from the kernel, so an
// engine that never renders holds no memory for its seconds of line. The
// first zero() after assign() costs nothing (the pages are zero), so call it
// before anything is written: engines reset in prepare().
class ZeroedFloats
{
public:
    // Maps n zeroed floats; throws std::bad_alloc when they cannot be had.
    void assign (size_t n, float /* always zero */)
    {
        // Lines of one engine start at different offsets within their pages:
        // page-aligned twins written at the same index stall each other.
        static std::atomic<unsigned> lines { 0 };
        const size_t skew = 16 * (size_t) (1 + lines.fetch_add (1, std::memory_order_relaxed) % 31);
        if (! pages.map (n + skew))
            throw std::bad_alloc();
        start = pages.data() + skew;
        count = n;
        fresh = true;
    }
    void zero() noexcept
    {
        if (! fresh && start != nullptr)
            std::memset (start, 0, sizeof (float) * count);
        fresh = false;
    }

    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    float* data() noexcept { return start; }
    const float* data() const noexcept { return start; }
    float& operator[] (size_t i) noexcept { return start[i]; }
    float operator[] (size_t i) const noexcept { return start[i]; }
    size_t residentBytes() const noexcept { return pages.residentBytes(); }

private:
    ZeroPages pages;
    float* start = nullptr;
    size_t count = 0;
    bool fresh = false;
};

// Circular delay line written one sample per frame.
struct DelayLine
{
    ZeroedFloats line;
    int writePos = 0;

    void setLength (int len)
    {
        line.assign ((size_t) std::max (1, len), 0.0f);
        writePos = 0;
    }

    void clear() noexcept
    {
        line.zero();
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
