#pragma once

// Shared by the far convolver's set-up and audio side (FarConvolver.cpp) and
// its worker (FarConvolverWorker.cpp); nothing else includes it.

#include "core/dsp/ConvolverSupport.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <vector>

namespace farconv
{
// Job slots: the worker may fall this many fragments minus one behind before
// a fragment is dropped. A job whose result came too late to be heard only
// feeds the history, so a worker held up by the machine catches up quickly
// and keeps its history exact.
constexpr int kRing = 8;
constexpr int kRatio = 16; // long partition / fragment
constexpr int kSlots = 2;
constexpr int64_t kOfflineWaitNs = 10'000'000'000;

struct FftwFree
{
    void operator() (float* p) const noexcept { fftwf_free (p); }
};
using Floats = std::unique_ptr<float[], FftwFree>;

inline Floats zeros (size_t n)
{
    auto* p = static_cast<float*> (fftwf_malloc (sizeof (float) * std::max<size_t> (n, 16)));
    if (p == nullptr)
        throw std::bad_alloc();
    std::fill (p, p + std::max<size_t> (n, 16), 0.0f);
    return Floats (p);
}

// Floats per half spectrum (real or imaginary part), rounded up so that every
// spectrum in an array keeps FFTW's alignment.
inline size_t spectrumStride (int fftSize) { return ((size_t) (fftSize / 2 + 1) + 15) / 16 * 16; }

// The worker's arrays for the sums: partition pointers and each kernel's sum.
struct SumScratch
{
    const float** xs;
    const float** hs[2];
    float* re[2];
    float* im[2];
};

// Interleaved transforms (FFTW is faster at them than at split ones), with
// the spectra copied to and from the split layout the sums use.
inline fftwf_plan planForward (int n, float* in, float* spectrum)
{
    return fftwf_plan_dft_r2c_1d (n, in, reinterpret_cast<fftwf_complex*> (spectrum), FFTW_ESTIMATE);
}

inline fftwf_plan planInverse (int n, float* spectrum, float* out)
{
    return fftwf_plan_dft_c2r_1d (n, reinterpret_cast<fftwf_complex*> (spectrum), out, FFTW_ESTIMATE);
}

inline void forward (fftwf_plan plan, float* in, float* spectrum, float* re, float* im, size_t bins) noexcept
{
    fftwf_execute_dft_r2c (plan, in, reinterpret_cast<fftwf_complex*> (spectrum));
    for (size_t i = 0; i < bins; ++i)
    {
        re[i] = spectrum[2 * i];
        im[i] = spectrum[2 * i + 1];
    }
}

// Destroys spectrum.
inline void inverse (fftwf_plan plan, const float* re, const float* im, float* spectrum, float* out, size_t bins) noexcept
{
    for (size_t i = 0; i < bins; ++i)
    {
        spectrum[2 * i] = re[i];
        spectrum[2 * i + 1] = im[i];
    }
    fftwf_execute_dft_c2r (plan, reinterpret_cast<fftwf_complex*> (spectrum), out);
}

// Partition spectra, scaled for FFTW's unnormalised inverse. Immutable once
// built, so the worker and any number of slots may read it.
struct Kernel
{
    uint64_t serial = 0; // tells kernels apart even when one reuses a freed one's address
    int fragment = 0, numChannels = 0, shortParts = 0, longParts = 0;
    size_t shortStride = 0, longStride = 0;
    Floats shortSpectra, longSpectra; // [channel][partition]: re then im

    const float* shortAt (int c, int k) const noexcept { return shortSpectra.get() + ((size_t) (c * shortParts + k)) * 2 * shortStride; }
    const float* longAt (int c, int k) const noexcept { return longSpectra.get() + ((size_t) (c * longParts + k)) * 2 * longStride; }
};

struct Buffers
{
    fftwf_plan shortForward = nullptr, shortInverse = nullptr, longForward = nullptr, longInverse = nullptr;
    size_t shortStride = 0, longStride = 0;

    // Audio side: the fragment being filled and each slot's current output.
    Floats fifo, out;
    // Job ring: input per job, results per job and slot.
    Floats jobIn, jobOut;
    uint64_t jobIndex[kRing] {};
    unsigned jobMask[kRing] {};
    unsigned jobComputed[kRing] {}; // written before `completed`
    bool jobSync[kRing] {};
    int64_t jobTime[kRing] {};

    // Worker: time-domain windows and spectra history of both levels, the
    // long partitions' output for the current long block, each slot's sums
    // for the next one, and scratch.
    Floats shortIn, shortHistory, longIn, longHistory, longOut, longAcc, sumRe, sumIm, sumRe2, sumIm2, time, spectrum;
    std::vector<const float*> xs, hs0, hs1; // partition pointers for the sums

    SumScratch scratch() noexcept { return { xs.data(), { hs0.data(), hs1.data() }, { sumRe.get(), sumRe2.get() }, { sumIm.get(), sumIm2.get() } }; }

    ~Buffers()
    {
        std::lock_guard<std::mutex> lock (convolver::plannerMutex());
        for (auto* p : { shortForward, shortInverse, longForward, longInverse })
            if (p != nullptr)
                fftwf_destroy_plan (p);
    }
};
} // namespace farconv
