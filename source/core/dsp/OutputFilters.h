#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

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

    // When the last process() call filtered, the largest |x| it wrote to the
    // filtered channels, as peakBits gives it; empty when it left the block alone.
    std::optional<uint32_t> lastFilteredPeakBits() const noexcept { return filteredPeak; }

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
    template <int Channels, bool High, bool Low>
    void run (float* const* x, int numSamples) noexcept;

    double sr = 44100.0;
    double k = 1.0 / (0.05 * 44100.0);
    float hpfHz = 20.0f, lpfHz = 20000.0f;
    int glideBlock = 0; // the block length glideStep was computed for
    float glideStep = 0.0f;
    float hpCoeffsHz = -1.0f, lpCoeffsHz = -1.0f; // the cutoffs the coefficients below belong to
    Coeffs hpCoeffs {}, lpCoeffs {};
    std::optional<uint32_t> filteredPeak;
    std::array<Svf, 2> hp {}, lp {};
};

// Replaces NaN and infinite samples by 0; true when any was found.
bool scrubNonFinite (float* x, int numSamples) noexcept;

// The largest |x| of the run as the bit pattern of a float; NaN or infinity
// give 0x7f800000 or above.
uint32_t peakBits (const float* x, int numSamples) noexcept;

// Peak meter ring for the live scope: one entry per 512 output samples.
class ScopeTap
{
public:
    static constexpr int kSize = 512;

    void reset() noexcept;
    // Replaces NaN and infinite samples of both channels by 0 (the host must never
    // see them) and meters the result, in one read of the block. A null right
    // channel meters the left alone. A peak the caller already knows for exactly
    // these samples (the output filters' own) spares that read when the block
    // falls within one entry of the ring.
    void scrubAndPush (float* left, float* right, int numSamples, std::optional<uint32_t> knownPeakBits = {}) noexcept;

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
