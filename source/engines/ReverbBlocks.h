#pragma once

#include "engines/DspHelpers.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

// Building blocks shared by the network reverbs (Velvet Hall, Modern Space,
// Ghost Shimmer) and, for the front end and output stage, the plate. Each
// block keeps the exact per-frame arithmetic of the engines that use it.
namespace rvdsp
{
constexpr float kTwoPiF = (float) kTwoPi;

// Knob values arrive from presets, automation and render macros; anything
// non-finite falls back to the knob's default, then every value is clamped
// to its range. Index 2 is "PreDly" (0 to preDelayMaxMs), index 9 "Output"
// (-24 to 12 dB), all others 0 to 1.
inline void sanitiseReverbKnobs (const float* in, const float* defaults, float preDelayMaxMs, float* out) noexcept
{
    for (int i = 0; i < 10; ++i)
    {
        float lo = 0.0f, hi = 1.0f;
        if (i == 2)
            hi = preDelayMaxMs;
        else if (i == 9)
        {
            lo = -24.0f;
            hi = 12.0f;
        }
        out[i] = sanitiseKnob (in != nullptr ? in[i] : defaults[i], defaults[i], lo, hi);
    }
}

inline float dbToGain (float db) noexcept { return (float) std::pow (10.0, (double) db / 20.0); }

// Mono input conditioning (low-cut, high-cut) and a pre-delay line that is
// written before it is read, so a pre-delay of 0 passes the input through.
struct ReverbFrontEnd
{
    std::vector<float> line;
    int length = 0;
    int writePos = 0;
    float preDelay = 0.0f;
    float lowCutCoeff = 0.0f;
    float highCutCoeff = 1.0f;
    float lowCutState = 0.0f;
    float highCutState = 0.0f;

    void prepare (int lineLength)
    {
        length = std::max (1, lineLength);
        line.assign ((size_t) length, 0.0f);
        writePos = 0;
    }

    void reset() noexcept
    {
        std::fill (line.begin(), line.end(), 0.0f);
        writePos = 0;
        lowCutState = 0.0f;
        highCutState = 0.0f;
    }

    // Returns the pre-delayed signal; afterwards the write position has
    // advanced, which is where tap() measures from.
    float process (float inL, float inR) noexcept
    {
        float x = (inL + inR) * 0.5f;
        lowCutState += (x - lowCutState) * lowCutCoeff;
        x = x - lowCutState;
        highCutState += (x - highCutState) * highCutCoeff;
        x = highCutState;

        line[(size_t) writePos] = x;
        const float pd = readFrac (line.data(), length, writePos, preDelay);
        if (++writePos >= length)
            writePos = 0;
        return pd;
    }

    float tap (float delaySamples) const noexcept { return readFrac (line.data(), length, writePos, delaySamples); }
    Float4 tap4 (Float4 delaySamples) const noexcept
    {
        const float* const l = line.data();
        const float* const ls[4] { l, l, l, l };
        return readFrac4 (ls, Int4 {} + length, Int4 {} + writePos, delaySamples);
    }
};

// Six Schroeder allpasses in series with one shared gain.
struct DiffuserChain
{
    std::array<AllpassStage, 6> stages;

    void prepare (double sampleRate, const float (&lengthsMs)[6])
    {
        for (size_t i = 0; i < stages.size(); ++i)
        {
            int len = (int) ((double) lengthsMs[i] * 0.001 * sampleRate);
            if (len < 2)
                len = 1;
            stages[i].setLength (len);
        }
    }

    void reset() noexcept
    {
        for (auto& s : stages)
            s.clear();
    }

    void setGain (float g) noexcept
    {
        for (auto& s : stages)
            s.gain = g;
    }

    float process (float x) noexcept
    {
        for (auto& s : stages)
            x = s.process (x);
        return x;
    }
};

// The block loops of a reverb split into its input side and the rest, around
// the engine's per-frame halves: `frame (inL, inR, side)` makes one frame's
// side, `frame (side, left, right)` turns it and the input into the output,
// in place. An unprepared engine gives silence.
template <int Channels, typename Frame>
void runInputSide (bool prepared, const float* inL, const float* inR, float* const* side, int numFrames, Frame&& frame)
{
    for (int i = 0; i < numFrames; ++i)
    {
        float s[Channels] {};
        if (prepared)
            frame (inL[i], inR[i], s);
        for (int c = 0; c < Channels; ++c)
            side[c][i] = s[c];
    }
}

template <int Channels, typename Frame>
void runFromSide (bool prepared, const float* const* side, float* left, float* right, int numFrames, Frame&& frame)
{
    for (int i = 0; i < numFrames; ++i)
    {
        if (! prepared)
        {
            left[i] = right[i] = 0.0f;
            continue;
        }
        float s[Channels];
        for (int c = 0; c < Channels; ++c)
            s[c] = side[c][i];
        frame (s, left[i], right[i]);
    }
}

// What a reverb does to its input before its decay matters: conditioning and
// pre-delay, diffusion, and the duck follower's envelope.
struct ReverbInput
{
    ReverbFrontEnd front;
    DiffuserChain diffusers;
    float envelope = 0.0f;

    void prepare (int frontLength, double sampleRate, const float (&allpassMs)[6])
    {
        front.prepare (frontLength);
        diffusers.prepare (sampleRate, allpassMs);
    }

    void reset() noexcept
    {
        front.reset();
        diffusers.reset();
        envelope = 0.0f;
    }

    // Every coefficient of `other` (prepared alike), none of its state.
    void mirrorCoefficients (const ReverbInput& other) noexcept
    {
        front.preDelay = other.front.preDelay;
        front.lowCutCoeff = other.front.lowCutCoeff;
        front.highCutCoeff = other.front.highCutCoeff;
        for (size_t i = 0; i < diffusers.stages.size(); ++i)
            diffusers.stages[i].gain = other.diffusers.stages[i].gain;
    }
};

// N modulated, damped delay lines; the owner mixes the outputs and writes
// the lines back, all at once.
template <int N>
struct ModulatedLines
{
    std::array<std::vector<float>, (size_t) N> lines;
    std::array<int, (size_t) N> lengths {};
    std::array<int, (size_t) N> writePos {};
    std::array<float, (size_t) N> delays {};
    std::array<float, (size_t) N> damping {};
    std::array<float, (size_t) N> phases {};
    std::array<float, (size_t) N> phaseInc {};
    float modDepth = 0.0f;
    float dampCoeff = 1.0f;

    void prepare (int lineLength)
    {
        for (int i = 0; i < N; ++i)
        {
            lengths[(size_t) i] = std::max (1, lineLength);
            lines[(size_t) i].assign ((size_t) lengths[(size_t) i], 0.0f);
        }
    }

    void reset (const float (&startPhases)[(size_t) N]) noexcept
    {
        for (int i = 0; i < N; ++i)
        {
            std::fill (lines[(size_t) i].begin(), lines[(size_t) i].end(), 0.0f);
            writePos[(size_t) i] = 0;
            damping[(size_t) i] = 0.0f;
            phases[(size_t) i] = startPhases[i];
        }
    }

    // Base delays in ms scaled by the size factor, kept at least 4 samples
    // and inside the line.
    void setDelays (const float (&baseMs)[(size_t) N], float sizeFactor, double sampleRate) noexcept
    {
        for (int i = 0; i < N; ++i)
        {
            const float d = (float) ((double) (baseMs[i] * sizeFactor) * 0.001 * sampleRate);
            delays[(size_t) i] = clampf (d, 4.0f, (float) (lengths[(size_t) i] - 4));
        }
    }

    // Mean network delay in seconds.
    double meanDelaySeconds (double sampleRate) const noexcept
    {
        double sum = 0.0;
        for (int i = 0; i < N; ++i)
            sum += (double) delays[(size_t) i];
        return sum / N / sampleRate;
    }

    void setRates (const float (&ratesHz)[(size_t) N], float rateFactor, double sampleRate) noexcept
    {
        for (int i = 0; i < N; ++i)
            phaseInc[(size_t) i] = (float) ((double) (ratesHz[i] * rateFactor) / sampleRate);
    }

    // What a frame reads and changes, copied out for a run of frames: a line
    // write may alias any float member, so the members themselves would be
    // reloaded every frame; copies stay in registers.
    struct Running
    {
        static constexpr size_t kGroups = (size_t) N / 4;
        Float4 phase[kGroups], inc[kGroups], base[kGroups], damp[kGroups];
        Int4 wp[kGroups], len[kGroups];
        float* line[(size_t) N];
        float depth, coeff;
    };
    static_assert (N % 4 == 0);

    Running begin() noexcept
    {
        Running r;
        for (size_t g = 0; g < Running::kGroups; ++g)
        {
            std::memcpy (&r.phase[g], phases.data() + 4 * g, sizeof (Float4));
            std::memcpy (&r.inc[g], phaseInc.data() + 4 * g, sizeof (Float4));
            std::memcpy (&r.base[g], delays.data() + 4 * g, sizeof (Float4));
            std::memcpy (&r.damp[g], damping.data() + 4 * g, sizeof (Float4));
            std::memcpy (&r.wp[g], writePos.data() + 4 * g, sizeof (Int4));
            std::memcpy (&r.len[g], lengths.data() + 4 * g, sizeof (Int4));
        }
        for (size_t i = 0; i < (size_t) N; ++i)
            r.line[i] = lines[i].data();
        r.depth = modDepth;
        r.coeff = dampCoeff;
        return r;
    }

    void end (const Running& r) noexcept
    {
        for (size_t g = 0; g < Running::kGroups; ++g)
        {
            std::memcpy (phases.data() + 4 * g, &r.phase[g], sizeof (Float4));
            std::memcpy (damping.data() + 4 * g, &r.damp[g], sizeof (Float4));
            std::memcpy (writePos.data() + 4 * g, &r.wp[g], sizeof (Int4));
        }
    }

    // The damped outputs of one frame, the oscillators four at a time.
    static void read (Running& r, float (&o)[(size_t) N]) noexcept
    {
        for (size_t g = 0; g < Running::kGroups; ++g)
        {
            Float4 p = r.phase[g] + r.inc[g];
            p = p >= 1.0f ? p - 1.0f : p;
            r.phase[g] = p;
            const Float4 dk = r.base[g] + sinTurns (p) * r.depth;
            const float* const ls[4] { r.line[4 * g], r.line[4 * g + 1], r.line[4 * g + 2], r.line[4 * g + 3] };
            const Float4 v = readFrac4 (ls, r.len[g], r.wp[g], dk);
            r.damp[g] += (v - r.damp[g]) * r.coeff;
            std::memcpy (o + 4 * g, &r.damp[g], sizeof (Float4));
        }
    }

    // Every line's next sample at once; each line is written once per frame.
    static void writeAll (Running& r, const float (&x)[(size_t) N]) noexcept
    {
        for (size_t g = 0; g < Running::kGroups; ++g)
        {
            int at[4];
            std::memcpy (at, &r.wp[g], sizeof (at));
            for (size_t i = 0; i < 4; ++i)
                r.line[4 * g + i][(size_t) at[i]] = x[4 * g + i];
            Int4 wp = r.wp[g] + 1;
            r.wp[g] = wp >= r.len[g] ? Int4 {} : wp;
        }
    }
};

// Four line outputs through the 4x4 Hadamard matrix (halved, so it keeps
// the energy), scaled by the loop gain, plus what the input injects.
inline void hadamard4Feedback (const float (&o)[4], float gain, float injection, float (&w)[4]) noexcept
{
    w[0] = 0.5f * (o[0] + o[1] + o[2] + o[3]) * gain + injection;
    w[1] = 0.5f * (o[0] - o[1] + o[2] - o[3]) * gain + injection;
    w[2] = 0.5f * (o[0] + o[1] - o[2] - o[3]) * gain + injection;
    w[3] = 0.5f * (o[0] - o[1] - o[2] + o[3]) * gain + injection;
}

// Mid low-cut, width, tone low-pass and the tanh output stage.
struct ReverbOutputStage
{
    float midCutCoeff = 0.0f;
    float toneCoeff = 1.0f;
    float width = 0.5f;
    float outputGain = 1.0f;
    float midState = 0.0f;
    float toneL = 0.0f;
    float toneR = 0.0f;

    void reset() noexcept
    {
        midState = 0.0f;
        toneL = 0.0f;
        toneR = 0.0f;
    }

    void process (float l, float r, float& wetL, float& wetR) noexcept
    {
        midState += ((l + r) * 0.5f - midState) * midCutCoeff;
        l -= midState;
        r -= midState;
        applyWidth (l, r, 2.0f * width);
        toneL += (l - toneL) * toneCoeff;
        toneR += (r - toneR) * toneCoeff;
        wetL = outputGain * toneL;
        wetR = outputGain * toneR;
        fastTanh2 (wetL, wetR);
    }
};

} // namespace rvdsp
