#include "core/dsp/FarConvolverInternals.h"

#include "core/dsp/SpectralSums.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace farconv;

namespace
{
// re/im_j = the sum over p < parts[j] of x(p) * h(j, p), for count (1 or 2)
// kernels reading the same input spectra.
template <typename XAt, typename HAt>
void sumParts (int count, const int* parts, XAt xAt, HAt hAt, size_t stride, const SumScratch& sc) noexcept
{
    const float** xs = sc.xs;
    float* const* re = sc.re;
    float* const* im = sc.im;
    const float** const* hs = sc.hs;
    int most = 0;
    for (int j = 0; j < count; ++j)
        most = std::max (most, parts[j]);
    for (int p = 0; p < most; ++p)
    {
        xs[p] = xAt (p);
        for (int j = 0; j < count; ++j)
            hs[j][p] = p < parts[j] ? hAt (j, p) : nullptr;
    }
    const int common = count == 2 ? std::min (parts[0], parts[1]) : parts[0];
    spectral::ProductSums s;
    s.x = xs;
    s.stride = stride;
    s.kernels = count;
    s.parts = common;
    for (int j = 0; j < count; ++j)
    {
        s.h[j] = hs[j];
        s.re[j] = re[j];
        s.im[j] = im[j];
    }
    spectral::sumProducts (s);
    for (int j = 0; j < count; ++j)
    {
        if (parts[j] <= common)
            continue;
        spectral::ProductSums rest;
        rest.x = xs + common;
        rest.h[0] = hs[j] + common;
        rest.re[0] = re[j];
        rest.im[0] = im[j];
        rest.parts = parts[j] - common;
        rest.stride = stride;
        rest.accumulate = true;
        spectral::sumProducts (rest);
    }
}
} // namespace

// Waits on the semaphore until the next fragment is due (plus a margin for
// the host's timing), then a margin at a time for a few fragments, and
// without a deadline when none came by then. The audio side posts only when
// the worker waits without a deadline or a fragment comes well before it (a
// host running faster than real time, offline): a futex wake costs more than
// the rest of a block's work on some machines, so in steady real-time use the
// audio thread never makes one.
void FarConvolver::workerLoop() noexcept
{
    const auto F = (size_t) fragment, ch = (size_t) numChannels;
    uint64_t job = 0;
    int64_t expected = 0; // when the next fragment should be there; 0 for no guess
    int64_t giveUp = 0; // after this, wait without a deadline
    // The host's schedule: when fragment onTimeIndex came or was due, and how
    // late the last one held off it was (0: it came on time).
    int64_t onTime = 0, lastLate = 0;
    uint64_t onTimeIndex = 0;
    const int64_t margin = std::min<int64_t> (fragmentNs / 16, 200000);
    for (;;)
    {
        if (posted.load (std::memory_order_acquire) == job)
        {
            const int64_t deadline = expected != 0 ? expected : std::numeric_limits<int64_t>::max();
            wakeDeadline.store (deadline, std::memory_order_seq_cst);
            if (posted.load (std::memory_order_seq_cst) == job && ! quit.load (std::memory_order_acquire))
            {
                if (expected == 0)
                {
                    while (sem_wait (&wake->sem) != 0)
                        if (errno != EINTR)
                            return;
                }
                else
                {
                    const timespec ts { (time_t) (deadline / 1000000000), (long) (deadline % 1000000000) };
                    sem_clockwait (&wake->sem, CLOCK_MONOTONIC, &ts);
                }
            }
            // No fragment by the deadline: the host is a little late. Look
            // again a margin later, for up to a few fragments, rather than
            // leave the audio thread to wake us with a system call (a stall
            // point on some machines); then the host has stopped calling, and
            // its next fragment wakes us.
            if (expected != 0)
            {
                const int64_t t = convolver::monotonicNs();
                expected = t < giveUp ? t + margin : 0;
            }
            if (quit.load (std::memory_order_acquire))
                return;
            continue;
        }

        wakeDeadline.store (0, std::memory_order_seq_cst);
        int64_t lastPost = 0;
        uint64_t lastIndex = 0;
        bool offlineJob = false;
        for (const uint64_t end = posted.load (std::memory_order_acquire); job < end; ++job)
        {
            const auto r = (size_t) (job % kRing);
            offlineJob = offlineJob || buf->jobSync[r];
            lastPost = buf->jobTime[r];
            // Dropped fragments are silence in the history, so that every
            // later one keeps its place in time.
            const uint64_t index = buf->jobIndex[r];
            lastIndex = index;
            if (index - workerIndex > (uint64_t) (kRatio * (longRing + 1)))
                clearHistory (index);
            for (unsigned none = 0; workerIndex < index;)
                consume (nullptr, workerIndex, 0, nullptr, none);
            unsigned computed = 0;
            // The audio side has moved past the fragment that would have
            // played this result (it takes it in the fragment after the next
            // boundary): only the history needs the fragment.
            const bool stale = posted.load (std::memory_order_acquire) > job + 2;
            consume (buf->jobIn.get() + r * ch * F, index, stale ? 0u : buf->jobMask[r], buf->jobOut.get() + r * kSlots * ch * F, computed);
            buf->jobComputed[r] = computed;
            completed.store (job + 1, std::memory_order_release);
        }
        if (quit.load (std::memory_order_acquire))
            return;
        // Fragments come a period apart: one wake a fragment in steady
        // real-time use. A late fragment (the machine held the host's thread;
        // the host then catches up) does not move the schedule; two late by
        // the same time in a row mean the host's schedule has moved.
        const int64_t due = onTime + (int64_t) (lastIndex - onTimeIndex) * fragmentNs;
        const int64_t late = lastPost - due;
        const bool hold = onTime != 0 && late > margin && late < 3 * fragmentNs && std::abs (late - lastLate) > margin;
        onTime = offlineJob ? 0 : (hold ? due : lastPost);
        onTimeIndex = lastIndex;
        lastLate = hold ? late : 0;
        expected = offlineJob ? 0 : onTime + fragmentNs + margin;
        giveUp = lastPost + 3 * fragmentNs;
    }
}

// After a gap longer than any kernel the whole history is silence.
void FarConvolver::clearHistory (uint64_t index) noexcept
{
    Buffers& b = *buf;
    const auto F = (size_t) fragment, P = (size_t) longPart, ch = (size_t) numChannels;
    std::fill (b.shortIn.get(), b.shortIn.get() + ch * 2 * F, 0.0f);
    std::fill (b.shortHistory.get(), b.shortHistory.get() + kRatio * ch * 2 * b.shortStride, 0.0f);
    std::fill (b.longIn.get(), b.longIn.get() + ch * 2 * P, 0.0f);
    std::fill (b.longHistory.get(), b.longHistory.get() + (size_t) longRing * ch * 2 * b.longStride, 0.0f);
    workerIndex = index;
    for (auto& last : lastComputed)
        last = 0;
}

// Adds fragment `index` (null: silence) to the history and, for each slot in
// mask that holds a kernel, writes its output for that fragment to results.
void FarConvolver::consume (const float* input, uint64_t index, unsigned mask, float* results, unsigned& computed) noexcept
{
    Buffers& b = *buf;
    const auto F = (size_t) fragment, P = (size_t) longPart;
    const auto s1 = b.shortStride, s2 = b.longStride;
    const auto phase = (size_t) (index % kRatio);
    const uint64_t block = index / kRatio;

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        float* window = b.shortIn.get() + c * 2 * F;
        float* longWindow = b.longIn.get() + c * 2 * P;
        if (input != nullptr)
        {
            std::memcpy (window + F, input + c * F, sizeof (float) * F);
            std::memcpy (longWindow + P + phase * F, input + c * F, sizeof (float) * F);
        }
        else
        {
            std::fill (window + F, window + 2 * F, 0.0f);
            std::fill (longWindow + P + phase * F, longWindow + P + phase * F + F, 0.0f);
        }
        float* spectrum = b.shortHistory.get() + ((index % kRatio) * (size_t) numChannels + c) * 2 * s1;
        forward (b.shortForward, window, b.spectrum.get(), spectrum, spectrum + s1, F + 1);
        std::memcpy (window, window + F, sizeof (float) * F);

        if (phase == kRatio - 1)
        {
            float* longSpectrum = b.longHistory.get() + ((block % (uint64_t) longRing) * (size_t) numChannels + c) * 2 * s2;
            forward (b.longForward, longWindow, b.spectrum.get(), longSpectrum, longSpectrum + s2, P + 1);
            std::memcpy (longWindow, longWindow + P, sizeof (float) * P);
        }
    }
    workerIndex = index + 1;

    // The slots to compute, their kernels marked busy against freeing.
    int which[kSlots] {};
    const Kernel* ks[kSlots] {};
    int count = 0;
    for (int slot = 0; slot < kSlots; ++slot)
    {
        if ((mask & (1u << slot)) == 0)
            continue;
        const Kernel* k = slots[slot].load (std::memory_order_seq_cst);
        busy[slot].store (k, std::memory_order_seq_cst);
        if (k == nullptr || slots[slot].load (std::memory_order_seq_cst) != k)
        {
            busy[slot].store (nullptr, std::memory_order_seq_cst);
            continue;
        }
        which[count] = slot;
        ks[count++] = k;
    }

    // A new kernel, or one not computed for the fragment before: its long
    // sums for this block come from the history.
    {
        int stale[kSlots] {};
        const Kernel* staleKernels[kSlots] {};
        int n = 0;
        for (int j = 0; j < count; ++j)
            if (ks[j]->longParts > 0 && (lastKernel[which[j]] != ks[j]->serial || lastComputed[which[j]] != index))
            {
                stale[n] = which[j];
                staleKernels[n++] = ks[j];
            }
        if (n > 0)
            longSums (stale, staleKernels, n, block);
    }

    const SumScratch sc = b.scratch();
    for (size_t c = 0; c < (size_t) numChannels && count > 0; ++c)
    {
        int parts[kSlots] {};
        for (int j = 0; j < count; ++j)
            parts[j] = (int) std::min<uint64_t> ((uint64_t) ks[j]->shortParts, index + 1);
        sumParts (
            count, parts, [&] (int p)
            { return b.shortHistory.get() + (((index - (uint64_t) p) % kRatio) * (size_t) numChannels + c) * 2 * s1; },
            [&] (int j, int p)
            { return ks[j]->shortAt ((int) c, p); },
            s1,
            sc);
        for (int j = 0; j < count; ++j)
        {
            const auto slot = (size_t) which[j];
            inverse (b.shortInverse, sc.re[j], sc.im[j], b.spectrum.get(), b.time.get(), F + 1);
            float* dst = results + (slot * (size_t) numChannels + c) * F;
            const float* nearTail = b.time.get() + F;
            if (ks[j]->longParts > 0)
            {
                const float* longTail = b.longOut.get() + (slot * (size_t) numChannels + c) * P + phase * F;
                for (size_t i = 0; i < F; ++i)
                    dst[i] = nearTail[i] + longTail[i];
            }
            else
            {
                std::memcpy (dst, nearTail, sizeof (float) * F);
            }
        }
    }

    if (phase == kRatio - 1)
    {
        int withLong[kSlots] {};
        const Kernel* longKernels[kSlots] {};
        int n = 0;
        for (int j = 0; j < count; ++j)
            if (ks[j]->longParts > 0)
            {
                withLong[n] = which[j];
                longKernels[n++] = ks[j];
            }
        if (n > 0)
            longSums (withLong, longKernels, n, block + 1);
    }

    for (int j = 0; j < count; ++j)
    {
        lastKernel[which[j]] = ks[j]->serial;
        lastComputed[which[j]] = index + 1;
        computed |= 1u << which[j];
        busy[which[j]].store (nullptr, std::memory_order_seq_cst);
    }
}

// The long partitions' output for long block `block`, from the spectra of
// blocks block - 1 - p, for count slots (both kernels read the history once).
void FarConvolver::longSums (const int* which, const Kernel* const* ks, int count, uint64_t block) noexcept
{
    Buffers& b = *buf;
    const auto P = (size_t) longPart, s2 = b.longStride;
    const SumScratch sc = b.scratch();
    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        int parts[kSlots] {};
        for (int j = 0; j < count; ++j)
            parts[j] = (int) std::min<uint64_t> ((uint64_t) ks[j]->longParts, block);
        sumParts (
            count, parts, [&] (int p)
            { return b.longHistory.get() + (((block - 1 - (uint64_t) p) % (uint64_t) longRing) * (size_t) numChannels + c) * 2 * s2; },
            [&] (int j, int p)
            { return ks[j]->longAt ((int) c, p); },
            s2,
            sc);
        for (int j = 0; j < count; ++j)
        {
            inverse (b.longInverse, sc.re[j], sc.im[j], b.spectrum.get(), b.time.get(), P + 1);
            std::memcpy (b.longOut.get() + ((size_t) which[j] * (size_t) numChannels + c) * P, b.time.get() + P, sizeof (float) * P);
        }
    }
}
