/*
 * Convolves a stretch of kernel taps with a stream, one block of kBlock samples at a time, by
 * overlap-save with equal partitions. Kernel::build turns the taps into one spectrum per partition
 * ahead of time. Each process() call transforms the newest input block into a ring of past
 * spectra, pairs each kernel partition with the input block of matching age, sums the products and
 * makes one inverse transform per channel. prepare() must succeed first, with at least as many
 * parts as the largest kernel to be run.
 */
#include "core/dsp/NearConvolver.h"

#include "core/dsp/ConvolverSupport.h"
#include "core/dsp/SpectralSums.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr int kB = NearConvolver::kBlock;
constexpr size_t kSt = NearConvolver::kStride;
// A real transform of 2 x kBlock samples has kBlock + 1 bins, and each spectrum stores its real
// parts followed by its imaginary parts, kStride floats apart. The multiple of 8 keeps both halves
// equally aligned for 32-byte vectors.
static_assert (kSt >= (size_t) kB + 1 && kSt % 8 == 0);

NearConvolver::Floats zeros (size_t n)
{
    // FFTW's allocator gives the alignment its vector code wants, so the memory has to go back
    // through fftwf_free.
    auto* p = static_cast<float*> (fftwf_malloc (sizeof (float) * std::max<size_t> (n, 16)));
    if (p == nullptr)
        throw std::bad_alloc();
    std::fill (p, p + std::max<size_t> (n, 16), 0.0f);
    return NearConvolver::Floats (p);
}
} // namespace

void NearConvolver::FloatsFree::operator() (float* p) const noexcept { fftwf_free (p); }

struct NearConvolver::Plans
{
    fftwf_plan forward = nullptr, inverse = nullptr;
    ~Plans()
    {
        // Creating and destroying FFTW plans is not thread-safe, unlike executing them, so both go
        // through one common lock.
        std::lock_guard<std::mutex> lock (convolver::plannerMutex());
        for (auto* p : { forward, inverse })
            if (p != nullptr)
                fftwf_destroy_plan (p);
    }
};

// Tap `from` becomes tap 0 of the result, so the caller has to supply that delay itself. Output
// channels beyond the kernel's channels reuse its last one.
std::unique_ptr<NearConvolver::Kernel> NearConvolver::Kernel::build (const float* const* kernel, int numKernelChannels, int numChannels, int from, int to)
{
    if (kernel == nullptr || numKernelChannels < 1 || numChannels < 1 || from < 0 || to <= from)
        return {};
    try
    {
        auto k = std::make_unique<Kernel>();
        k->channels = numChannels;
        // Rounded up: with blocks of 64, taps 64 to 199 (to = 200) make 3 partitions, the last
        // holding 8 taps and zeros.
        k->parts = (to - from + kB - 1) / kB;
        k->spectra = zeros ((size_t) (numChannels * k->parts) * 2 * kSt);
        auto time = zeros (2 * kB);
        auto spectrum = zeros (2 * (kB + 1));
        fftwf_plan plan = nullptr;
        {
            std::lock_guard<std::mutex> lock (convolver::plannerMutex());
            convolver::makePlannerThreadSafe();
            plan = fftwf_plan_dft_r2c_1d (2 * kB, time.get(), reinterpret_cast<fftwf_complex*> (spectrum.get()), FFTW_ESTIMATE);
        }
        if (plan == nullptr)
            return {};
        // FFTW's inverse is unnormalised: the kernel carries the scale.
        const float scale = 1.0f / (float) (2 * kB);
        for (int c = 0; c < numChannels; ++c)
        {
            const float* src = kernel[std::min (c, numKernelChannels - 1)];
            for (int p = 0; p < k->parts; ++p)
            {
                // The second half stays zero, which leaves room for the overlap; a short last
                // partition also needs the taps of the previous one wiped.
                std::fill (time.get(), time.get() + 2 * kB, 0.0f);
                const int start = from + p * kB, n = std::min (kB, to - start);
                for (int i = 0; i < n; ++i)
                    time[(size_t) i] = src[start + i] * scale;
                fftwf_execute (plan);
                auto* dst = const_cast<float*> (k->at (c, p));
                for (size_t i = 0; i <= (size_t) kB; ++i)
                {
                    // FFTW interleaves real and imaginary parts; they are split here into the
                    // layout that the input history uses too.
                    dst[i] = spectrum[2 * i];
                    dst[kSt + i] = spectrum[2 * i + 1];
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock (convolver::plannerMutex());
            fftwf_destroy_plan (plan);
        }
        return k;
    }
    catch (...)
    {
        return {};
    }
}

NearConvolver::NearConvolver() = default;
NearConvolver::~NearConvolver() = default;

bool NearConvolver::prepare (int numChannels, int parts)
{
    channels = std::clamp (numChannels, 1, 2);
    maxParts = std::max (parts, 1);
    newest = 0;
    window = zeros ((size_t) channels * 2 * kB);
    spectrum = zeros (2 * (kB + 1));
    time = zeros (2 * kB);
    history = zeros ((size_t) (channels * maxParts) * 2 * kSt);
    sumRe = zeros (kSt);
    sumIm = zeros (kSt);
    // Sized here so that process() does not allocate.
    xs.assign ((size_t) maxParts, nullptr);
    hs.assign ((size_t) maxParts, nullptr);
    auto p = std::make_unique<Plans>();
    {
        // The lock must end with this block: if planning fails, p is destroyed on return and its
        // destructor takes the same mutex.
        std::lock_guard<std::mutex> lock (convolver::plannerMutex());
        convolver::makePlannerThreadSafe();
        // Planned on these arrays, run on each channel's window (same alignment).
        p->forward = fftwf_plan_dft_r2c_1d (2 * kB, window.get(), reinterpret_cast<fftwf_complex*> (spectrum.get()), FFTW_ESTIMATE);
        // FFTW_ESTIMATE plans without touching the arrays, so they keep their zeros; a measuring
        // flag would overwrite them.
        p->inverse = fftwf_plan_dft_c2r_1d (2 * kB, reinterpret_cast<fftwf_complex*> (spectrum.get()), time.get(), FFTW_ESTIMATE);
    }
    const bool ok = p->forward != nullptr && p->inverse != nullptr;
    plans = ok ? std::move (p) : nullptr;
    return ok;
}

void NearConvolver::clear() noexcept
{
    if (window == nullptr)
        return;
    std::fill (window.get(), window.get() + (size_t) channels * 2 * kB, 0.0f);
    std::fill (history.get(), history.get() + (size_t) (channels * maxParts) * 2 * kSt, 0.0f);
    newest = 0;
}

void NearConvolver::process (const Kernel& k, const float* const* in, float* const* out) noexcept
{
    if (plans == nullptr || k.parts > maxParts)
        return;
    // One slot serves all channels of a block, so it moves once per call, before the channel loop.
    newest = newest + 1 == maxParts ? 0 : newest + 1;
    float* sp = spectrum.get();
    for (int c = 0; c < std::min (channels, k.channels); ++c)
    {
        // Overlap-save: the previous block and the newest one.
        float* win = window.get() + (size_t) c * 2 * kB;
        std::memcpy (win + kB, in[c], sizeof (float) * kB);
        fftwf_execute_dft_r2c (plans->forward, win, reinterpret_cast<fftwf_complex*> (sp));
        // Slides the newest block into the first half for the next call. The forward transform
        // leaves its input intact, so this can follow it.
        std::memcpy (win, win + kB, sizeof (float) * kB);
        float* x = history.get() + ((size_t) (c * maxParts + newest)) * 2 * kSt;
        for (size_t i = 0; i <= (size_t) kB; ++i)
        {
            x[i] = sp[2 * i];
            x[kSt + i] = sp[2 * i + 1];
        }

        for (int p = 0; p < k.parts; ++p)
        {
            // Partition p meets the block from p calls ago. With 4 slots and newest = 1, p = 3
            // gives -2, which wraps to slot 2. One addition is enough because k.parts does not
            // exceed maxParts.
            const int slot = newest - p < 0 ? newest - p + maxParts : newest - p;
            xs[(size_t) p] = history.get() + ((size_t) (c * maxParts + slot)) * 2 * kSt;
            hs[(size_t) p] = k.at (c, p);
        }
        spectral::ProductSums s;
        s.x = xs.data();
        s.h[0] = hs.data();
        s.re[0] = sumRe.get();
        s.im[0] = sumIm.get();
        s.parts = k.parts;
        s.stride = kSt;
        spectral::sumProducts (s);

        for (size_t i = 0; i <= (size_t) kB; ++i)
        {
            sp[2 * i] = sumRe[i];
            sp[2 * i + 1] = sumIm[i];
        }
        // This transform may destroy its input, which is why it runs on the scratch spectrum and
        // not on stored data.
        fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (sp), time.get());
        // The first half is spoiled by circular wrap-around; only the second half is the true
        // convolution for the newest block.
        std::memcpy (out[c], time.get() + kB, sizeof (float) * kB);
    }
}
