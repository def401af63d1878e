#include "core/dsp/OutputFilters.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kDamping = 1.4142f; // Butterworth
constexpr double kPi = 3.14159265358979323846;
} // namespace

void OutputFilters::prepare (double sampleRate, float hpfTarget, float lpfTarget) noexcept
{
    sr = sampleRate > 0.0 ? sampleRate : 44100.0;
    k = 1.0 / (0.05 * std::max (sr, 1.0));
    hpfHz = hpfTarget;
    lpfHz = lpfTarget;
    hp = {};
    lp = {};
}

OutputFilters::Coeffs OutputFilters::coeffsFor (float fc) const noexcept
{
    fc = std::min (fc, (float) (0.45 * sr));
    if (fc < 10.0f)
        fc = 10.0f;
    const float g = (float) std::tan (kPi * fc / sr);
    const float a1 = 1.0f / (1.0f + g * (g + kDamping));
    const float a2 = g * a1;
    return { a1, a2, g * a2 };
}

void OutputFilters::process (float* const* channels, int numChannels, int numSamples, float hpfTarget, float lpfTarget) noexcept
{
    if (numSamples <= 0 || numChannels <= 0)
        return;

    const float e = (float) std::exp (-k * numSamples);
    hpfHz += (1.0f - e) * (hpfTarget - hpfHz);
    lpfHz += (1.0f - e) * (lpfTarget - lpfHz);

    const bool hpOn = hpfActive();
    const bool lpOn = lpfActive();
    if (! hpOn)
        hp = {};
    if (! lpOn)
        lp = {};
    if (! hpOn && ! lpOn)
        return;

    const Coeffs ch = coeffsFor (hpfHz);
    const Coeffs cl = coeffsFor (lpfHz);
    const int nch = std::min (numChannels, 2);

    for (int c = 0; c < nch; ++c)
    {
        float* x = channels[c];
        if (x == nullptr)
            continue;
        auto& h = hp[(size_t) c];
        auto& l = lp[(size_t) c];
        for (int i = 0; i < numSamples; ++i)
        {
            float v = x[i];
            if (hpOn)
            {
                const float t = v - h.s2;
                const float bp = ch.a1 * h.s1 + ch.a2 * t;
                const float low = h.s2 + ch.a2 * h.s1 + ch.a3 * t;
                h.s1 = 2.0f * bp - h.s1;
                h.s2 = 2.0f * low - h.s2;
                v = v - kDamping * bp - low;
            }
            if (lpOn)
            {
                const float t = v - l.s2;
                const float bp = cl.a1 * l.s1 + cl.a2 * t;
                const float low = l.s2 + cl.a2 * l.s1 + cl.a3 * t;
                l.s1 = 2.0f * bp - l.s1;
                l.s2 = 2.0f * low - l.s2;
                v = low;
            }
            x[i] = v;
        }
    }
}

void ScopeTap::reset() noexcept
{
    for (auto& r : ring)
        r.store (0.0f, std::memory_order_relaxed);
    index.store (0);
    peak = 0.0f;
    counter = 0;
}

void ScopeTap::push (const float* left, const float* right, int numSamples) noexcept
{
    if (right == nullptr)
        right = left;
    for (int i = 0; i < numSamples; ++i)
    {
        peak = std::max ({ std::abs (left[i]), std::abs (right[i]), peak });
        if (++counter >= kSize)
        {
            const int w = index.load (std::memory_order_relaxed);
            ring[(size_t) w].store (peak, std::memory_order_relaxed);
            index.store ((w + 1) % kSize, std::memory_order_release);
            peak = 0.0f;
            counter = 0;
        }
    }
}

void ScopeTap::copyOldestFirst (float* dest) const noexcept
{
    const int w = index.load (std::memory_order_acquire);
    for (int i = 0; i < kSize; ++i)
        dest[i] = ring[(size_t) ((w + i) % kSize)].load (std::memory_order_relaxed);
}

int ScopeTap::writeIndex() const noexcept { return index.load (std::memory_order_acquire); }
float ScopeTap::entry (int i) const noexcept { return ring[(size_t) (i & (kSize - 1))].load (std::memory_order_relaxed); }
