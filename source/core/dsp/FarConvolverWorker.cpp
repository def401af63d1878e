#include "core/dsp/FarConvolver.h"
#include "core/dsp/FarConvolverInternals.h"
#include "core/dsp/SpectralSums.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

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

int64_t FarConvolver::nextDue() const noexcept
{
    return buf->jobTime[(size_t) (workerJob % kRing)] + kSlackFragments * fragmentNs;
}

void FarConvolver::runJob() noexcept
{
    const auto F = (size_t) fragment, ch = (size_t) numChannels;
    const uint64_t job = workerJob;
    const auto r = (size_t) (job % kRing);
    JobDone done { buf->jobTime[r], buf->jobIndex[r], buf->jobSync[r] };
    if (const int every = slowEvery.load (std::memory_order_relaxed); every > 0 && job % (uint64_t) every == (uint64_t) every - 1)
    {
        const int64_t ns = slowNs.load (std::memory_order_relaxed);
        const timespec ts { (time_t) (ns / 1000000000), (long) (ns % 1000000000) };
        nanosleep (&ts, nullptr);
    }
    // Dropped fragments are silence in the history, so that every later one
    // keeps its place in time.
    const uint64_t index = done.index;
    if (index - workerIndex > (uint64_t) (kRatio * (longRing + 1)))
        clearHistory (index);
    for (unsigned none = 0; workerIndex < index;)
        consume (nullptr, workerIndex, 0, nullptr, none, true);
    unsigned computed = 0;
    // The audio side has moved past the fragment that would have played this
    // result (it takes it kSlackFragments boundaries after this job's): only
    // the history and the long sums need the fragment.
    const bool stale = posted.load (std::memory_order_acquire) > job + 1 + kSlackFragments;
    consume (buf->jobIn.get() + r * ch * F, index, buf->jobMask[r], buf->jobOut.get() + r * kSlots * ch * F, computed, stale);
    buf->jobComputed[r] = computed;
    workerJob = job + 1;
    lastDone = done;
    completed.store (job + 1, std::memory_order_release);
}

// Fragments come a period apart: one wake a fragment in steady real-time use.
// A late fragment (the machine held the host's thread; the host then catches
// up) does not move the schedule; two late by the same time in a row mean the
// host's schedule has moved.
void FarConvolver::jobDone() noexcept
{
    const JobDone& done = lastDone;
    const int64_t margin = std::min<int64_t> (fragmentNs / 16, 200000);
    const int64_t due = onTime + (int64_t) (done.index - onTimeIndex) * fragmentNs;
    const int64_t late = done.postedAt - due;
    const bool hold = onTime != 0 && late > margin && late < 3 * fragmentNs && std::abs (late - lastLate) > margin;
    onTime = done.offline ? 0 : (hold ? due : done.postedAt);
    onTimeIndex = done.index;
    lastLate = hold ? late : 0;
    expected = done.offline ? 0 : onTime + fragmentNs + margin;
    giveUp = done.postedAt + 3 * fragmentNs;
}

// No fragment by the time expected: the host is a little late. Look again a
// margin later, for up to a few fragments, rather than leave the audio thread
// to wake a worker with a system call (a stall point on some machines); then
// the host has stopped calling, and its next fragment wakes a worker.
int64_t FarConvolver::nextExpected (int64_t now) noexcept
{
    const int64_t margin = std::min<int64_t> (fragmentNs / 16, 200000);
    if (expected != 0 && expected <= now)
        expected = now < giveUp ? now + margin : 0;
    return expected;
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
    for (int s = 0; s < kSlots; ++s)
    {
        longOutBlock[s] = 0;
        accState[s] = {};
    }
}

// Adds fragment `index` (null: silence) to the history and, for each slot in
// mask that holds a kernel, writes its output for that fragment to results.
// A job whose result nobody will hear (longOnly) still moves the long sums on,
// so that a worker catching up does not have to redo them all at once.
void FarConvolver::consume (const float* input, uint64_t index, unsigned mask, float* results, unsigned& computed, bool longOnly) noexcept
{
    Buffers& b = *buf;
    const auto F = (size_t) fragment, P = (size_t) longPart;
    const auto s1 = b.shortStride, s2 = b.longStride;
    // Long blocks start at this convolver's turn, not at fragment 0.
    const uint64_t longIndex = index + (uint64_t) turn();
    const auto phase = (size_t) (longIndex % kRatio);
    const uint64_t block = longIndex / kRatio;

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

    if (! longOnly)
    {
        // A new kernel, or one whose long sums for this block were missed:
        // they come from the history now.
        for (int j = 0; j < count; ++j)
            if (ks[j]->longParts > 0 && (longOutKernel[which[j]] != ks[j]->serial || longOutBlock[which[j]] != block + 1))
                longSums (which[j], *ks[j], block);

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
    }

    // The next block's long sums, a sixteenth a fragment: the cost is the
    // same in every fragment instead of all of it in the last one.
    for (int j = 0; j < count; ++j)
        if (ks[j]->longParts > 0)
            accumulateLong (which[j], *ks[j], longIndex, ! longOnly);

    for (int j = 0; j < count; ++j)
    {
        if (! longOnly)
            computed |= 1u << which[j];
        busy[which[j]].store (nullptr, std::memory_order_seq_cst);
    }
}

int FarConvolver::longPartsFor (const Kernel& k, uint64_t block) noexcept
{
    return (int) std::min<uint64_t> ((uint64_t) k.longParts, block);
}

// re/im (+)= the sum over long partitions p in [from, to) of the spectrum of
// long block block - 1 - p times the kernel's partition p, channel c.
void FarConvolver::longChunk (const Kernel& k, size_t c, uint64_t block, int from, int to, float* re, float* im, bool add) noexcept
{
    Buffers& b = *buf;
    const auto s2 = b.longStride;
    const int n = std::max (to - from, 0);
    for (int i = 0; i < n; ++i)
    {
        const auto p = (uint64_t) (from + i);
        b.xs[(size_t) i] = b.longHistory.get() + (((block - 1 - p) % (uint64_t) longRing) * (size_t) numChannels + c) * 2 * s2;
        b.hs0[(size_t) i] = k.longAt ((int) c, from + i);
    }
    spectral::ProductSums s;
    s.x = b.xs.data();
    s.h[0] = b.hs0.data();
    s.re[0] = re;
    s.im[0] = im;
    s.parts = n;
    s.stride = s2;
    s.accumulate = add;
    spectral::sumProducts (s);
}

// Partitions 1.. first, then 0 (the newest block's): the order the
// fragment-by-fragment sums take, so both give the same samples.
void FarConvolver::longSums (int slot, const Kernel& k, uint64_t block) noexcept
{
    Buffers& b = *buf;
    const auto P = (size_t) longPart;
    const int n = longPartsFor (k, block);
    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        longChunk (k, c, block, 1, std::max (n, 1), b.sumRe.get(), b.sumIm.get(), false);
        longChunk (k, c, block, 0, std::min (n, 1), b.sumRe.get(), b.sumIm.get(), true);
        inverse (b.longInverse, b.sumRe.get(), b.sumIm.get(), b.spectrum.get(), b.time.get(), P + 1);
        std::memcpy (b.longOut.get() + ((size_t) slot * (size_t) numChannels + c) * P, b.time.get() + P, sizeof (float) * P);
    }
    longOutKernel[slot] = k.serial;
    longOutBlock[slot] = block + 1;
}

// Fragment `index` (in long blocks' time) adds its share of partitions 1..
// of the next long block's sums to the slot's accumulator; the last fragment
// of the block adds partition 0 (the block it just transformed) and makes
// them the long output. A slot that missed a fragment of the block gets the
// whole sums at once.
void FarConvolver::accumulateLong (int slot, const Kernel& k, uint64_t index, bool mayCatchUp) noexcept
{
    Buffers& b = *buf;
    const auto P = (size_t) longPart, s2 = b.longStride, ch = (size_t) numChannels;
    const int phase = (int) (index % kRatio);
    const uint64_t next = index / kRatio + 1;
    LongState& a = accState[slot];
    if (phase == 0)
        a = { k.serial, next, 0 };
    if (a.kernel != k.serial || a.block != next || a.next != phase)
    {
        a.next = -1;
        if (phase == kRatio - 1 && mayCatchUp)
            longSums (slot, k, next);
        return;
    }
    const int n = longPartsFor (k, next);
    const int span = std::max (n - 1, 0);
    const int from = 1 + span * phase / kRatio, to = 1 + span * (phase + 1) / kRatio;
    for (size_t c = 0; c < ch; ++c)
    {
        float* re = b.longAcc.get() + ((size_t) slot * ch + c) * 2 * s2;
        longChunk (k, c, next, from, to, re, re + s2, phase != 0);
        if (phase == kRatio - 1)
        {
            longChunk (k, c, next, 0, std::min (n, 1), re, re + s2, true);
            inverse (b.longInverse, re, re + s2, b.spectrum.get(), b.time.get(), P + 1);
            std::memcpy (b.longOut.get() + ((size_t) slot * ch + c) * P, b.time.get() + P, sizeof (float) * P);
        }
    }
    a.next = phase + 1;
    if (phase == kRatio - 1)
    {
        longOutKernel[slot] = k.serial;
        longOutBlock[slot] = next + 1;
    }
}
