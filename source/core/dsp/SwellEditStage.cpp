/*
 * Renders the edit settings onto a whole buffer in place. process() runs the swept filter, fades,
 * reveal low-pass, damage, peak normalising, widener, level gain and a DC blocker with soft limit,
 * then a closing ramp. Normalising comes after the stages that change the peak unpredictably, so
 * the level gain works from a known one, and the limiter follows the last gain. Filter states are
 * local and the widener is reset, so no signal carries over between calls.
 */
#include "core/dsp/SwellEditStage.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#endif

namespace swelledit
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Denormals only arise in the long decays of the edit filter; flushing them
// keeps a quiet tail from crawling.
struct FlushDenormals
{
#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
    unsigned int saved = _mm_getcsr();
    // Sets flush-to-zero and denormals-are-zero for this thread; the destructor restores the
    // caller's mode when runFilter returns.
    FlushDenormals() noexcept { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }
#elif defined(__aarch64__)
    std::uint64_t saved = 0;
    FlushDenormals() noexcept
    {
        asm volatile("mrs %0, fpcr"
                     : "=r"(saved));
        asm volatile("msr fpcr, %0" ::"r"(saved | (1ull << 24)));
    }
    ~FlushDenormals() { asm volatile("msr fpcr, %0" ::"r"(saved)); }
#endif
};

struct SvfCoeffs
{
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
};

struct SvfState
{
    float s1 = 0.0f, s2 = 0.0f;
};

// f has to stay below half the rate, where the tangent runs away; both callers cap it at 0.45 *
// rate. k is the damping, 1 / Q.
SvfCoeffs svfCoeffs (double f, double rate, float k) noexcept
{
    const float g = (float) std::tan (kPi * f / rate);
    SvfCoeffs c;
    c.a1 = 1.0f / (1.0f + g * (g + k));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

// One trapezoidal state-variable step; returns the band output, low in `low`.
inline float svfTick (SvfState& s, const SvfCoeffs& c, float x, float& low) noexcept
{
    const float u = x - s.s2;
    const float band = c.a1 * s.s1 + c.a2 * u;
    low = s.s2 + c.a2 * s.s1 + c.a3 * u;
    s.s1 = 2.0f * band - s.s1;
    s.s2 = 2.0f * low - s.s2;
    return band;
}

float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }

void runFilter (float* const* channels, int numChannels, int n, double rate, int landing, const EditSettings& s) noexcept
{
    FlushDenormals flush;

    const double maxF = 0.45 * rate;
    const float drive = std::clamp (finiteOr (s.filterDrive, 0.25f), 0.0f, 1.0f);
    const float q = std::clamp (0.78f + 1.4f * drive, 0.5f, 2.4f);
    const float k = 1.0f / q;
    const int sections = s.filterSlope == 0 ? 1 : 2;

    // The landing point as a fraction of the buffer. Keeping it off 0 and 1 leaves motionValue a
    // usable divisor on both sides of it.
    float p = n >= 2 ? (float) ((double) landing / (double) n) : 0.85f;
    p = std::clamp (p, 0.05f, 0.98f);

    const float h0 = std::max (finiteOr (s.hpfStart, 20.0f), 20.0f);
    const float h1 = std::max (finiteOr (s.hpfEnd, 20.0f), 20.0f);
    const float l0 = std::max (finiteOr (s.lpfStart, 20000.0f), 20.0f);
    const float l1 = std::max (finiteOr (s.lpfEnd, 20000.0f), 20.0f);
    // Sweeping in logarithms makes equal steps of e equal musical intervals: from 200 to 3200 Hz,
    // e = 0.5 gives 800 Hz. The 20 Hz floor above keeps the logarithms finite.
    const float lnH0 = std::log (h0), lnH1 = std::log (h1);
    const float lnL0 = std::log (l0), lnL1 = std::log (l1);

    const bool driveOn = drive > 0.001f;
    const float pre = 1.0f + 1.6f * drive;

    // [channel][section]
    std::array<std::array<SvfState, 2>, 2> hp {}, lp {};
    const int nch = std::min (numChannels, 2);

    for (int start = 0; start < n; start += kFilterBlock)
    {
        const int end = std::min (n, start + kFilterBlock);
        const float t = n >= 2 ? (float) start / (float) (n - 1) : 0.0f;
        const float e = motionValue (s.filterMotionMode, s.filterCurve, t, p);

        float hpf = h0, lpf = l0;
        if (s.filterMotion)
        {
            hpf = std::exp (lnH0 + e * (lnH1 - lnH0));
            lpf = std::exp (lnL0 + e * (lnL1 - lnL0));
        }
        hpf = (float) std::min ((double) hpf, maxF);
        lpf = (float) std::min ((double) lpf, maxF);

        // Cutoffs at the edges of the band bypass their filter. At 44.1 kHz maxF is 19845 Hz, so a
        // 20 kHz low-pass is capped to it and switched off; at 48 kHz maxF is 21600 Hz and the
        // same setting still filters.
        const bool hpOn = hpf > 21.0f;
        const bool lpOn = lpf < 0.999 * maxF;
        const SvfCoeffs ch = hpOn ? svfCoeffs (hpf, rate, k) : SvfCoeffs {};
        const SvfCoeffs cl = lpOn ? svfCoeffs (lpf, rate, k) : SvfCoeffs {};

        for (int c = 0; c < nch; ++c)
        {
            float* x = channels[c];
            auto& hs = hp[(size_t) c];
            auto& ls = lp[(size_t) c];
            for (int i = start; i < end; ++i)
            {
                float y = x[i];
                float low = 0.0f;
                if (hpOn)
                    for (int sec = 0; sec < sections; ++sec)
                    {
                        const float band = svfTick (hs[(size_t) sec], ch, y, low);
                        // The high-pass is what remains after the band and low outputs, and needs
                        // the same k as the coefficients.
                        y = y - k * band - low;
                    }
                if (lpOn)
                    for (int sec = 0; sec < sections; ++sec)
                    {
                        svfTick (ls[(size_t) sec], cl, y, low);
                        y = low;
                    }
                // Dividing by pre keeps the slope at 1 for small samples, so only loud ones bend:
                // at drive 1, pre is 2.6 and an input of 1 comes out near 0.38.
                if (driveOn)
                    y = (1.0f - drive) * y + drive * std::tanh (pre * y) / pre;
                x[i] = y;
            }
        }
    }
}

void applyFades (float* const* channels, int numChannels, int n, double rate, const EditSettings& s) noexcept
{
    // Even a fade of 0 gets about 1 ms, 44 samples at 44.1 kHz, against clicks at the edges. Both
    // lengths stay within n, and where the fades overlap their gains multiply.
    const int minimum = std::min ((int) (0.001 * rate), n);
    const int fadeInLen = std::max (std::clamp (s.fadeIn, 0, n), minimum);
    const int fadeOutLen = std::max (std::clamp (s.fadeOut, 0, n), minimum);

    for (int c = 0; c < numChannels; ++c)
    {
        float* x = channels[c];
        for (int i = 0; i < fadeInLen; ++i)
            x[i] *= fadeGain (s.fadeInCurve, std::min (1.0f, (float) i / (float) fadeInLen));
        for (int j = 0; j < fadeOutLen; ++j)
            x[n - 1 - j] *= fadeGain (s.fadeOutCurve, std::min (1.0f, (float) j / (float) fadeOutLen));
    }
}

void applyReveal (float* const* channels, int numChannels, int n, double rate, float reveal) noexcept
{
    const double maxF = 0.45 * rate;
    // Also logarithmic: reveal 0 gives about 650 Hz, 0.5 about 3.6 kHz and 1 about 20 kHz.
    const double fc = std::min ((double) std::exp (6.4769726f + 3.4265146f * reveal), maxF);
    const float k = 1.0f / 0.95f;
    const SvfCoeffs c = svfCoeffs (fc, rate, k);

    for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
    {
        float* x = channels[ch];
        SvfState a, b;
        float low = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            svfTick (a, c, x[i], low);
            // low can be both input and output because the input is passed by value.
            svfTick (b, c, low, low);
            x[i] = low;
        }
    }
}

void applyDamage (float* const* channels, int numChannels, int n, float d) noexcept
{
    const float pre = 1.0f + 3.0f * d;
    DamageNoise noise;
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const float r = noise.next();
            float y = d * std::tanh (pre * x[i]) + (1.0f - d) * x[i];
            // The noise scales with the sample, so silence stays silent: d = 1, r = 0.75 and y =
            // 0.5 add 0.5 * 0.5 * 0.02 = 0.005.
            y += std::abs (y) * (2.0f * std::min (r, 0.9999999f) - 1.0f) * 0.02f * d;
            x[i] = y;
        }
    }
}

void normalise (float* const* channels, int numChannels, int n) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (channels[c][i]));
    if (! (peak > 0.0001f))
        return;
    // One gain for all channels keeps their balance. A peak of 0.3 is doubled to 0.6; below 0.075
    // the cap of 8 holds, so 0.01 reaches just 0.08.
    const float gain = std::min (8.0f, 0.6f / peak);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] *= gain;
}

void clean (float* const* channels, int numChannels, int n) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = channels[c];
        float s = 0.0f, prev = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float in = x[i];
            // DC blocker: a constant input adds nothing after its first sample, and s decays
            // towards 0.
            s = 0.9995f * s + in - prev;
            prev = in;
            const float a = std::abs (s);
            // Unchanged up to 0.9, then bent smoothly towards a ceiling of 1: a level of 1.0 comes
            // out near 0.976.
            x[i] = a <= 0.9f ? s : std::copysign (0.9f + 0.1f * std::tanh ((a - 0.9f) / 0.1f), s);
        }
    }
}
} // namespace

// Each curve runs from 0 at x = 0 to 1 at x = 1; callers keep x in that range. At x = 0.5, curves
// 1 to 4 give 0.25, 0.71, 0.5 and 0.71.
float fadeGain (int curve, float x) noexcept
{
    switch (curve)
    {
        case 1:
            return x * x;
        case 2:
            return std::sqrt (x);
        case 3:
            return x * x * (3.0f - 2.0f * x);
        case 4:
            return (float) std::sin (x * kPi * 0.5);
        default:
            return x;
    }
}

float motionCurve (int curve, float u) noexcept
{
    switch (curve)
    {
        case 1:
            return u * u;
        case 2:
            return 1.0f - (1.0f - u) * (1.0f - u);
        case 3:
            return u * u * (3.0f - 2.0f * u);
        default:
            return u;
    }
}

// Mode 2 falls from 1 to 0 over the whole length and ignores p; mode 1 rises until p and falls
// back; other modes rise and hold. With a linear curve and p = 0.8, t = 0.9 gives 0.1, 0.5 and 1
// in turn. p must be above 0.
float motionValue (int mode, int curve, float t, float p) noexcept
{
    float e;
    if (mode == 2)
        e = 1.0f - motionCurve (curve, t);
    else if (t <= p)
        e = motionCurve (curve, t / p);
    else if (mode == 1)
        e = 1.0f - motionCurve (curve, (t - p) / std::max (1.0f - p, 0.0001f));
    else
        e = 1.0f;
    return std::clamp (e, 0.0f, 1.0f);
}

// Level 0.8 is unity gain, 0 is -24 dB and 1 is +6 dB, about twice the amplitude.
float levelGain (float level) noexcept
{
    const float db = level < 0.0f ? -24.0f : std::min (level, 1.0f) * 30.0f - 24.0f;
    return std::pow (10.0f, db / 20.0f);
}

void process (float* const* channels, int numChannels, int n, double rate, int landing, const EditSettings& s, StereoWidener& widener) noexcept
{
    if (n <= 0 || numChannels <= 0)
        return;
    if (! (rate > 0.0) || ! std::isfinite (rate))
        rate = 44100.0;

    if (s.filterOn)
        runFilter (channels, numChannels, n, rate, landing, s);

    applyFades (channels, numChannels, n, rate, s);

    const float reveal = finiteOr (s.reveal, 1.0f);
    if (reveal < 0.97f)
        applyReveal (channels, numChannels, n, rate, std::max (reveal, 0.0f));

    const float damage = std::min (finiteOr (s.damage, 0.0f), 1.0f);
    if (damage > 0.001f)
        applyDamage (channels, numChannels, n, damage);

    normalise (channels, numChannels, n);

    if (numChannels >= 2)
    {
        // The rate is not handed on: the widener's high-pass keeps the one from its last
        // prepare(), so the caller must have prepared it for this rate.
        widener.reset();
        widener.process (channels[0], channels[1], n, finiteOr (s.width, 0.7f));
    }

    const float gain = levelGain (finiteOr (s.level, 0.8f));
    if (std::abs (gain - 1.0f) > 0.0001f)
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                channels[c][i] *= gain;

    clean (channels, numChannels, n);

    // Reveal, the widener's all-pass copy and the DC blocker all carry signal
    // from before the fade-out past it, so the file could still end on a click.
    // A final 1 ms ramp puts the last sample back at silence. The first sample
    // needs nothing: every stage after the fade-in starts from zero state.
    const int guard = std::min ((int) (0.001 * rate), n);
    // j = 0 silences the last sample. With a guard of 0 the loop never runs, so nothing divides by
    // zero.
    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < guard; ++j)
            channels[c][n - 1 - j] *= (float) j / (float) guard;
}
} // namespace swelledit
