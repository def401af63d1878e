/*
 * Builds the inputs and the reference results for convolution tests: seeded noise kernels and
 * signals, sines, and a direct convolution to compare against. Audio is held as one vector per
 * channel, and ptrs turns that into the list of channel pointers. The random data depends on the
 * caller's seed, so a failing case can be run again.
 */
#pragma once

#include "engines/DspHelpers.h"

#include <cmath>
#include <vector>

// Fixtures shared by the live convolution tests.
namespace livetest
{
using Planar = std::vector<std::vector<float>>;

// The pointers refer to p's own storage, so they hold only while p lives and no channel is
// resized.
inline std::vector<const float*> ptrs (const Planar& p)
{
    std::vector<const float*> out;
    for (auto& ch : p)
        out.push_back (ch.data());
    return out;
}

inline std::vector<float*> ptrs (Planar& p)
{
    std::vector<float*> out;
    for (auto& ch : p)
        out.push_back (ch.data());
    return out;
}

// Random kernel with a decaying envelope, each channel scaled to unit energy
// times `energy`.
inline Planar randomKernel (int channels, int length, uint32_t seed, float energy = 1.0f)
{
    // One generator runs on across the channels, so each gets its own stretch of the sequence.
    rvdsp::Lcg g (seed);
    Planar k ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& ch : k)
    {
        double sum = 0.0;
        for (int i = 0; i < length; ++i)
        {
            ch[(size_t) i] = g.next() * std::exp (-3.0f * (float) i / (float) length);
            sum += (double) ch[(size_t) i] * ch[(size_t) i];
        }
        // `energy` scales the amplitude: 2 gives a sum of squares of 4.
        const auto s = (float) (energy / std::sqrt (sum));
        for (auto& v : ch)
            v *= s;
    }
    return k;
}

inline Planar randomSignal (int channels, int length, uint32_t seed, float amplitude)
{
    rvdsp::Lcg g (seed);
    Planar x ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& ch : x)
        for (auto& v : ch)
            v = g.next() * amplitude;
    return x;
}

inline Planar sine (int channels, int length, double freq, double sampleRate, float amplitude)
{
    Planar x ((size_t) channels, std::vector<float> ((size_t) length));
    // Channels sit 0.7 rad apart in phase, so swapped channels show up.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            x[(size_t) c][(size_t) i] = amplitude * (float) std::sin (6.283185307179586 * freq * i / sampleRate + 0.7 * c);
    return x;
}

// Direct convolution in double precision, first `length` output samples.
inline std::vector<double> convolve (const std::vector<float>& x, const std::vector<float>& h, int length)
{
    std::vector<double> y ((size_t) length, 0.0);
    const int nx = (int) x.size();
    const int nh = (int) h.size();
    for (int i = 0; i < std::min (nx, length); ++i)
    {
        const double xi = x[(size_t) i];
        if (xi == 0.0)
            continue;
        // Keeps i + k below length: with length 10, i = 8 and a 5-tap kernel, only y[8] and y[9]
        // are written.
        const int top = std::min (nh, length - i);
        for (int k = 0; k < top; ++k)
            y[(size_t) (i + k)] += xi * h[(size_t) k];
    }
    return y;
}
} // namespace livetest
