#include "core/dsp/OutputFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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
        if (hpOn)
            runSvf (x, numSamples, ch, hp[(size_t) c], true);
        if (lpOn)
            runSvf (x, numSamples, cl, lp[(size_t) c], false);
    }
}

void OutputFilters::runSvf (float* x, int numSamples, const Coeffs& co, Svf& st, bool highPass) noexcept
{
    float s1 = st.s1, s2 = st.s2;
    for (int i = 0; i < numSamples; ++i)
    {
        const float v = x[i];
        const float t = v - s2;
        const float bp = co.a1 * s1 + co.a2 * t;
        const float low = s2 + co.a2 * s1 + co.a3 * t;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * low - s2;
        x[i] = highPass ? v - kDamping * bp - low : low;
    }
    st.s1 = s1;
    st.s2 = s2;
}

void ScopeTap::reset() noexcept
{
    for (auto& r : ring)
        r.store (0.0f, std::memory_order_relaxed);
    index.store (0);
    peak = 0.0f;
    counter = 0;
}

namespace
{
// |x| as its bit pattern: for finite values the integer order is the float order,
// and integer max reductions vectorise where float ones may not.
inline uint32_t absBits (float x) noexcept
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b & 0x7fffffffu;
}

inline float fromBits (uint32_t b) noexcept
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}
} // namespace

bool scrubNonFinite (float* x, int numSamples) noexcept
{
    uint32_t bad = 0;
    for (int i = 0; i < numSamples; ++i)
        bad |= (uint32_t) ((absBits (x[i]) & 0x7f800000u) == 0x7f800000u);
    if (bad == 0)
        return false;
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (x[i]))
            x[i] = 0.0f;
    return true;
}

void ScopeTap::push (const float* left, const float* right, int numSamples) noexcept
{
    if (right == nullptr)
        right = left;
    int i = 0;
    while (i < numSamples)
    {
        const int run = std::min (numSamples - i, kSize - counter);
        uint32_t m = absBits (peak);
        for (int k = i; k < i + run; ++k)
            m = std::max (m, std::max (absBits (left[k]), absBits (right[k])));
        peak = fromBits (m);
        counter += run;
        i += run;
        if (counter >= kSize)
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
