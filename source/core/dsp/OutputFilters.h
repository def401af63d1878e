#pragma once

#include <array>
#include <atomic>

// The global high-pass / low-pass pair of the output stage: Butterworth
// state-variable filters whose cutoffs glide towards their targets with a
// 50 ms time constant, updated once per block.
class OutputFilters
{
public:
    static constexpr float kHpfActiveAbove = 22.0f;
    static constexpr float kLpfActiveBelow = 19000.0f;

    void prepare (double sampleRate, float hpfTarget, float lpfTarget) noexcept;

    // Filters channels 0 and (when present) 1 in place; further channels are left alone.
    void process (float* const* channels, int numChannels, int numSamples, float hpfTarget, float lpfTarget) noexcept;

    float smoothedHpf() const noexcept { return hpfHz; }
    float smoothedLpf() const noexcept { return lpfHz; }
    bool hpfActive() const noexcept { return hpfHz > kHpfActiveAbove; }
    bool lpfActive() const noexcept { return lpfHz < kLpfActiveBelow; }

private:
    struct Svf
    {
        float s1 = 0, s2 = 0;
    };
    struct Coeffs
    {
        float a1, a2, a3;
    };
    Coeffs coeffsFor (float fc) const noexcept;
    static void runSvf (float* x, int numSamples, const Coeffs& c, Svf& state, bool highPass) noexcept;

    double sr = 44100.0;
    double k = 1.0 / (0.05 * 44100.0);
    float hpfHz = 20.0f, lpfHz = 20000.0f;
    std::array<Svf, 2> hp {}, lp {};
};

// Replaces NaN and infinite samples by 0; true when any was found.
bool scrubNonFinite (float* x, int numSamples) noexcept;

// Peak meter ring for the live scope: one entry per 512 output samples.
class ScopeTap
{
public:
    static constexpr int kSize = 512;

    void reset() noexcept;
    void push (const float* left, const float* right, int numSamples) noexcept;

    // Copies the ring oldest first.
    void copyOldestFirst (float* dest) const noexcept;
    int writeIndex() const noexcept;
    float entry (int i) const noexcept;

private:
    std::array<std::atomic<float>, kSize> ring {};
    std::atomic<int> index { 0 };
    float peak = 0.0f;
    int counter = 0;
};
