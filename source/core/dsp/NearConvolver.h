#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// The live kernel's taps just after the direct FIR, convolved in the caller
// in uniformly partitioned blocks of kBlock samples with no latency of their
// own: each call takes the newest block of input and returns that block of
// output. The kernel's spectra (Kernel) are immutable and built off the
// audio thread; the input spectra are the instance's own.
//
// Threads: Kernel::build() on a non-audio thread; prepare() while the audio
// side is stopped; process() and clear() on the audio side (no allocation,
// lock or wait).
class NearConvolver
{
public:
    static constexpr int kBlock = 64;

    struct Plans;
    struct FloatsFree
    {
        void operator() (float* p) const noexcept;
    };
    using Floats = std::unique_ptr<float[], FloatsFree>;

    struct Kernel
    {
        // Taps [from, to) of kernel channel min(c, numKernelChannels - 1)
        // for each of `channels` channels; null on bad arguments or when
        // memory or a plan cannot be had.
        static std::unique_ptr<Kernel> build (const float* const* kernel, int numKernelChannels, int channels, int from, int to);

        int channels = 0, parts = 0;
        Floats spectra; // [channel][partition]: real then imaginary, kStride each
        const float* at (int c, int p) const noexcept { return spectra.get() + ((size_t) (c * parts + p)) * 2 * kStride; }
    };

    NearConvolver();
    ~NearConvolver();
    NearConvolver (const NearConvolver&) = delete;
    NearConvolver& operator= (const NearConvolver&) = delete;

    // Room for kernels of up to maxParts partitions; clears the history.
    // False when memory or a plan cannot be had.
    bool prepare (int channels, int maxParts);
    // Silence as the input so far (a new kernel starts from it).
    void clear() noexcept;

    // in[c]: the newest kBlock input samples; out[c]: the kernel's output
    // for them, for the kernel's channels.
    void process (const Kernel& k, const float* const* in, float* const* out) noexcept;

    // Floats per half spectrum, padded for the vector sums.
    static constexpr size_t kStride = 72;

private:
    int channels = 0, maxParts = 0, newest = 0;
    std::unique_ptr<Plans> plans;
    Floats window, spectrum, time, history, sumRe, sumIm;
    std::vector<const float*> xs, hs;
};
