#include "core/dsp/OutputFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr float kDamping = 1.4142f; // Butterworth
constexpr double kPi = 3.14159265358979323846;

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

void OutputFilters::prepare (double sampleRate, float hpfTarget, float lpfTarget) noexcept
{
    sr = sampleRate > 0.0 ? sampleRate : 44100.0;
    k = 1.0 / (0.05 * std::max (sr, 1.0));
    hpfHz = hpfTarget;
    lpfHz = lpfTarget;
    glideBlock = 0;
    hpCoeffsHz = lpCoeffsHz = -1.0f;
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
    filteredPeak.reset();
    if (numSamples <= 0 || numChannels <= 0)
        return;

    if (hpfHz != hpfTarget || lpfHz != lpfTarget)
    {
        if (numSamples != glideBlock)
        {
            glideBlock = numSamples;
            glideStep = 1.0f - (float) std::exp (-k * numSamples);
        }
        // Within a hundredth of a hertz the glide lands, so a settled block skips it.
        const auto glide = [this] (float& hz, float target)
        {
            hz += glideStep * (target - hz);
            if (std::abs (target - hz) < 0.01f)
                hz = target;
        };
        glide (hpfHz, hpfTarget);
        glide (lpfHz, lpfTarget);
    }

    const bool hpOn = hpfActive();
    const bool lpOn = lpfActive();
    if (! hpOn)
        hp = {};
    if (! lpOn)
        lp = {};
    if (! hpOn && ! lpOn)
        return;

    if (hpfHz != hpCoeffsHz)
    {
        hpCoeffsHz = hpfHz;
        hpCoeffs = coeffsFor (hpfHz);
    }
    if (lpfHz != lpCoeffsHz)
    {
        lpCoeffsHz = lpfHz;
        lpCoeffs = coeffsFor (lpfHz);
    }

    float* x[2] = { channels[0], numChannels > 1 ? channels[1] : nullptr };
    if (x[0] == nullptr)
        std::swap (x[0], x[1]);
    if (x[0] == nullptr)
        return;
    const bool stereo = x[1] != nullptr;
    filteredPeak = 0u;
    if (stereo && hpOn && lpOn)
        run<2, true, true> (x, numSamples);
    else if (stereo && hpOn)
        run<2, true, false> (x, numSamples);
    else if (stereo)
        run<2, false, true> (x, numSamples);
    else if (hpOn && lpOn)
        run<1, true, true> (x, numSamples);
    else if (hpOn)
        run<1, true, false> (x, numSamples);
    else
        run<1, false, true> (x, numSamples);
}

namespace
{
inline float svfTick (float v, const float* co, float& s1, float& s2, bool highPass) noexcept
{
    const float t = v - s2;
    const float bp = co[0] * s1 + co[1] * t;
    const float low = s2 + co[1] * s1 + co[2] * t;
    s1 = 2.0f * bp - s1;
    s2 = 2.0f * low - s2;
    return highPass ? v - kDamping * bp - low : low;
}

inline void recoverIfNonFinite (float& s1, float& s2) noexcept
{
    // One NaN or infinity from the input would otherwise silence the output for good.
    if (! std::isfinite (s1) || ! std::isfinite (s2))
        s1 = s2 = 0.0f;
}
} // namespace

// Every channel and filter advances in the same loop: each recursion is a chain
// of dependent multiplies, and running them side by side overlaps the chains.
template <int Channels, bool High, bool Low>
void OutputFilters::run (float* const* x, int numSamples) noexcept
{
    const float ch[3] = { hpCoeffs.a1, hpCoeffs.a2, hpCoeffs.a3 };
    const float cl[3] = { lpCoeffs.a1, lpCoeffs.a2, lpCoeffs.a3 };
    float h1[Channels], h2[Channels], l1[Channels], l2[Channels];
    uint32_t peak = 0; // free here: the loop waits on its recursions anyway
    for (int c = 0; c < Channels; ++c)
    {
        h1[c] = hp[(size_t) c].s1;
        h2[c] = hp[(size_t) c].s2;
        l1[c] = lp[(size_t) c].s1;
        l2[c] = lp[(size_t) c].s2;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < Channels; ++c)
        {
            float v = x[c][i];
            if constexpr (High)
                v = svfTick (v, ch, h1[c], h2[c], true);
            if constexpr (Low)
                v = svfTick (v, cl, l1[c], l2[c], false);
            x[c][i] = v;
            peak = std::max (peak, absBits (v));
        }
    }
    filteredPeak = peak;
    for (int c = 0; c < Channels; ++c)
    {
        recoverIfNonFinite (h1[c], h2[c]);
        recoverIfNonFinite (l1[c], l2[c]);
        hp[(size_t) c] = { h1[c], h2[c] };
        lp[(size_t) c] = { l1[c], l2[c] };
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

// The largest |x| of a run as bits; a NaN or an infinity lifts it to
// kNonFiniteBits or above. Built for several instruction sets and picked at load
// time: this read of every output sample is most of what an idle block costs.
// Sanitizer runtimes start after load-time resolvers run, so those builds keep one version.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define REVENANT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define REVENANT_SANITIZED 1
#endif
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && ! defined(REVENANT_SANITIZED)
#define REVENANT_SCAN_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
#define REVENANT_SCAN_CLONES
#endif

REVENANT_SCAN_CLONES uint32_t peakBits (const float* x, int numSamples) noexcept
{
    uint32_t m = 0;
    for (int i = 0; i < numSamples; ++i)
        m = std::max (m, absBits (x[i]));
    return m;
}

namespace
{
constexpr uint32_t kNonFiniteBits = 0x7f800000u;

// Both channels in one loop: two independent maxima keep the loads flowing.
REVENANT_SCAN_CLONES uint32_t stereoPeakBits (const float* left, const float* right, int numSamples) noexcept
{
    uint32_t l = 0, r = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        l = std::max (l, absBits (left[i]));
        r = std::max (r, absBits (right[i]));
    }
    return std::max (l, r);
}

void scrubRun (float* x, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (x[i]))
            x[i] = 0.0f;
}
} // namespace

bool scrubNonFinite (float* x, int numSamples) noexcept
{
    if (peakBits (x, numSamples) < kNonFiniteBits)
        return false;
    scrubRun (x, numSamples);
    return true;
}

void ScopeTap::scrubAndPush (float* left, float* right, int numSamples, std::optional<uint32_t> knownPeakBits) noexcept
{
    const bool stereo = right != nullptr && right != left;
    const bool known = knownPeakBits.has_value() && counter + numSamples <= kSize;
    int i = 0;
    while (i < numSamples)
    {
        const int run = std::min (numSamples - i, kSize - counter);
        uint32_t m = known    ? *knownPeakBits
                     : stereo ? stereoPeakBits (left + i, right + i, run)
                              : peakBits (left + i, run);
        if (m >= kNonFiniteBits)
        {
            scrubRun (left + i, run);
            if (stereo)
                scrubRun (right + i, run);
            m = stereo ? stereoPeakBits (left + i, right + i, run) : peakBits (left + i, run);
        }
        peak = fromBits (std::max (m, absBits (peak)));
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
