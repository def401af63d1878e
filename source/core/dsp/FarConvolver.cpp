#include "core/dsp/FarConvolver.h"

#include "core/dsp/ConvolverSupport.h"
#include "core/dsp/HostPace.h"
#include "core/dsp/SpectralSums.h"

#include <fftw3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace
{
// Job slots: the worker may fall this many fragments minus one behind before
// a fragment is dropped. A job whose result came too late to be heard only
// feeds the history, so a worker held up by the machine catches up quickly
// and keeps its history exact.
constexpr int kRing = 8;
constexpr int kRatio = FarConvolver::kLevelRatio;
constexpr int kSlots = FarConvolver::kSlots;
constexpr int64_t kOfflineWaitNs = 10'000'000'000;

struct FftwFree
{
    void operator() (float* p) const noexcept { fftwf_free (p); }
};
using Floats = std::unique_ptr<float[], FftwFree>;

Floats zeros (size_t n)
{
    auto* p = static_cast<float*> (fftwf_malloc (sizeof (float) * std::max<size_t> (n, 16)));
    if (p == nullptr)
        throw std::bad_alloc();
    std::fill (p, p + std::max<size_t> (n, 16), 0.0f);
    return Floats (p);
}

// Floats per half spectrum (real or imaginary part), rounded up so that every
// spectrum in an array keeps FFTW's alignment.
size_t spectrumStride (int fftSize) { return ((size_t) (fftSize / 2 + 1) + 15) / 16 * 16; }

// The worker's arrays for the sums: partition pointers and each kernel's sum.
struct SumScratch
{
    const float** xs;
    const float** hs[2];
    float* re[2];
    float* im[2];
};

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

// Interleaved transforms (FFTW is faster at them than at split ones), with
// the spectra copied to and from the split layout the sums use.
fftwf_plan planForward (int n, float* in, float* spectrum)
{
    return fftwf_plan_dft_r2c_1d (n, in, reinterpret_cast<fftwf_complex*> (spectrum), FFTW_ESTIMATE);
}

fftwf_plan planInverse (int n, float* spectrum, float* out)
{
    return fftwf_plan_dft_c2r_1d (n, reinterpret_cast<fftwf_complex*> (spectrum), out, FFTW_ESTIMATE);
}

void forward (fftwf_plan plan, float* in, float* spectrum, float* re, float* im, size_t bins) noexcept
{
    fftwf_execute_dft_r2c (plan, in, reinterpret_cast<fftwf_complex*> (spectrum));
    for (size_t i = 0; i < bins; ++i)
    {
        re[i] = spectrum[2 * i];
        im[i] = spectrum[2 * i + 1];
    }
}

// Destroys spectrum.
void inverse (fftwf_plan plan, const float* re, const float* im, float* spectrum, float* out, size_t bins) noexcept
{
    for (size_t i = 0; i < bins; ++i)
    {
        spectrum[2 * i] = re[i];
        spectrum[2 * i + 1] = im[i];
    }
    fftwf_execute_dft_c2r (plan, reinterpret_cast<fftwf_complex*> (spectrum), out);
}
} // namespace

// Partition spectra, scaled for FFTW's unnormalised inverse. Immutable once
// built, so the worker and any number of slots may read it.
struct FarConvolver::Kernel
{
    uint64_t serial = 0; // tells kernels apart even when one reuses a freed one's address
    int fragment = 0, numChannels = 0, shortParts = 0, longParts = 0;
    size_t shortStride = 0, longStride = 0;
    Floats shortSpectra, longSpectra; // [channel][partition]: re then im

    const float* shortAt (int c, int k) const noexcept { return shortSpectra.get() + ((size_t) (c * shortParts + k)) * 2 * shortStride; }
    const float* longAt (int c, int k) const noexcept { return longSpectra.get() + ((size_t) (c * longParts + k)) * 2 * longStride; }
};

void FarConvolver::KernelDeleter::operator() (Kernel* k) const noexcept { delete k; }

struct FarConvolver::Wake
{
    sem_t sem {};
    bool ready = false;
    pthread_t thread {};
    ~Wake()
    {
        if (ready)
            sem_destroy (&sem);
    }
};

struct FarConvolver::Buffers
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
    // long partitions' output for the current long block, and scratch.
    Floats shortIn, shortHistory, longIn, longHistory, longOut, sumRe, sumIm, sumRe2, sumIm2, time, spectrum;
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

FarConvolver::FarConvolver() = default;

FarConvolver::~FarConvolver() { stopWorker(); }

void FarConvolver::stopWorker() noexcept
{
    if (workerRunning)
    {
        quit.store (true, std::memory_order_release);
        sem_post (&wake->sem);
        pthread_join (wake->thread, nullptr);
        workerRunning = false;
    }
    wake.reset();
}

bool FarConvolver::prepare (int fragmentSize, int channels, int taps, double sampleRate)
{
    stopWorker();
    buf.reset();
    for (int s = 0; s < kSlots; ++s)
    {
        slots[s].store (nullptr);
        busy[s].store (nullptr);
        lastKernel[s] = 0;
        lastComputed[s] = 0;
    }
    pos = 0;
    wanted = 0;
    fragmentIndex = 0;
    lastJob = 0;
    playJob = 0;
    collectPending = false;
    workerIndex = 0;
    posted.store (0);
    completed.store (0);
    quit.store (false);
    wakeDeadline.store (0);
    lateCount.store (0);
    handOverCount.store (0);
    wakeCount.store (0);
    waitCount.store (0);
    waitedTotalNs.store (0);
    waitedMaxNs.store (0);

    if (fragmentSize < 64 || (fragmentSize & (fragmentSize - 1)) != 0 || ! (sampleRate > 0.0))
        return false;
    fragment = fragmentSize;
    numChannels = std::clamp (channels, 1, 2);
    longPart = kRatio * fragment;
    maxTaps = std::max (taps, 0);
    // Long blocks b - 1 - k for every long partition k, plus the newest.
    const int longParts = std::max (0, (maxTaps - longPart + longPart - 1) / longPart);
    longRing = longParts + 1;
    fragmentNs = (int64_t) (1.0e9 * fragment / sampleRate);

    try
    {
        auto b = std::make_unique<Buffers>();
        const auto F = (size_t) fragment, P = (size_t) longPart, ch = (size_t) numChannels;
        b->shortStride = spectrumStride (2 * fragment);
        b->longStride = spectrumStride (2 * longPart);
        b->fifo = zeros (ch * F);
        b->out = zeros (kSlots * ch * F);
        b->jobIn = zeros (kRing * ch * F);
        b->jobOut = zeros (kRing * kSlots * ch * F);
        b->shortIn = zeros (ch * 2 * F);
        b->shortHistory = zeros (kRatio * ch * 2 * b->shortStride);
        b->longIn = zeros (ch * 2 * P);
        b->longHistory = zeros ((size_t) longRing * ch * 2 * b->longStride);
        b->longOut = zeros (kSlots * ch * P);
        b->sumRe = zeros (b->longStride);
        b->sumIm = zeros (b->longStride);
        b->sumRe2 = zeros (b->longStride);
        b->sumIm2 = zeros (b->longStride);
        const auto maxParts = (size_t) std::max (kRatio, longRing);
        b->xs.resize (maxParts);
        b->hs0.resize (maxParts);
        b->hs1.resize (maxParts);
        b->time = zeros (2 * P);
        b->spectrum = zeros (2 * (P + 1));

        {
            std::lock_guard<std::mutex> lock (convolver::plannerMutex());
            convolver::makePlannerThreadSafe();
            // Plans made on scratch run later on other arrays of the same alignment.
            auto scratch = zeros (2 * P);
            b->shortForward = planForward (2 * fragment, scratch.get(), b->spectrum.get());
            b->shortInverse = planInverse (2 * fragment, b->spectrum.get(), scratch.get());
            b->longForward = planForward (2 * longPart, scratch.get(), b->spectrum.get());
            b->longInverse = planInverse (2 * longPart, b->spectrum.get(), scratch.get());
        }
        if (b->shortForward == nullptr || b->shortInverse == nullptr || b->longForward == nullptr || b->longInverse == nullptr)
            return false;
        buf = std::move (b);

        wake = std::make_unique<Wake>();
        if (sem_init (&wake->sem, 0, 0) != 0)
        {
            buf.reset();
            return false;
        }
        wake->ready = true;
    }
    catch (...)
    {
        buf.reset();
        return false;
    }

    const auto tp = convolver::tailThreadPolicy();
    pthread_attr_t attr;
    if (pthread_attr_init (&attr) != 0)
    {
        buf.reset();
        return false;
    }
    if (tp.policy != SCHED_OTHER)
    {
        sched_param param {};
        param.sched_priority = tp.priority;
        pthread_attr_setschedpolicy (&attr, tp.policy);
        pthread_attr_setschedparam (&attr, &param);
        pthread_attr_setinheritsched (&attr, PTHREAD_EXPLICIT_SCHED);
    }
    wakeDeadline.store (std::numeric_limits<int64_t>::max());
    workerRunning = pthread_create (
                        &wake->thread, &attr, [] (void* self) -> void*
                        {
                            static_cast<FarConvolver*> (self)->workerLoop();
                            return nullptr; },
                        this)
                    == 0;
    pthread_attr_destroy (&attr);
    // Without a worker nothing could be convolved: refuse kernels instead.
    if (! workerRunning)
        buf.reset();
    return workerRunning;
}

FarConvolver::KernelPtr FarConvolver::buildKernel (const float* const* taps, int numKernelChannels, int length) const
{
    if (buf == nullptr || taps == nullptr || numKernelChannels < 1 || length < 1 || length > maxTaps)
        return {};
    for (int c = 0; c < numKernelChannels; ++c)
        if (taps[c] == nullptr)
            return {};

    try
    {
        static std::atomic<uint64_t> serials { 0 };
        KernelPtr k (new Kernel());
        k->serial = serials.fetch_add (1, std::memory_order_relaxed) + 1;
        k->fragment = fragment;
        k->numChannels = numChannels;
        k->shortParts = std::min (kRatio, (length + fragment - 1) / fragment);
        k->longParts = length > longPart ? (length - longPart + longPart - 1) / longPart : 0;
        k->shortStride = buf->shortStride;
        k->longStride = buf->longStride;
        k->shortSpectra = zeros ((size_t) (numChannels * k->shortParts) * 2 * k->shortStride);
        k->longSpectra = zeros ((size_t) (numChannels * std::max (k->longParts, 1)) * 2 * k->longStride);

        auto time = zeros (2 * (size_t) longPart);
        auto spectrum = zeros (2 * ((size_t) longPart + 1));
        const auto transform = [&] (fftwf_plan plan, int part, int from, float* dst, size_t stride, const float* src)
        {
            const int n = std::clamp (length - from, 0, part);
            const float scale = 1.0f / (float) (2 * part);
            std::fill (time.get(), time.get() + 2 * part, 0.0f);
            for (int i = 0; i < n; ++i)
                time[(size_t) i] = src[from + i] * scale;
            forward (plan, time.get(), spectrum.get(), dst, dst + stride, (size_t) part + 1);
        };

        for (int c = 0; c < numChannels; ++c)
        {
            const float* src = taps[std::min (c, numKernelChannels - 1)];
            for (int p = 0; p < k->shortParts; ++p)
                transform (buf->shortForward, fragment, p * fragment, const_cast<float*> (k->shortAt (c, p)), k->shortStride, src);
            for (int p = 0; p < k->longParts; ++p)
                transform (buf->longForward, longPart, longPart + p * longPart, const_cast<float*> (k->longAt (c, p)), k->longStride, src);
        }
        return k;
    }
    catch (...)
    {
        return {};
    }
}

bool FarConvolver::fits (const Kernel& k) const noexcept
{
    return buf != nullptr && k.fragment == fragment && k.numChannels == numChannels && k.longParts < longRing;
}

void FarConvolver::waitUntilUnused (const Kernel* k) const noexcept
{
    if (k == nullptr)
        return;
    for (;;)
    {
        bool used = false;
        for (int s = 0; s < kSlots; ++s)
            used = used || slots[s].load (std::memory_order_seq_cst) == k || busy[s].load (std::memory_order_seq_cst) == k;
        if (! used)
            return;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
}

void FarConvolver::setPosition (int samples) noexcept
{
    if (buf != nullptr)
        pos = std::clamp (samples, 0, fragment - 1);
}

void FarConvolver::setSlot (int slot, const Kernel* k) noexcept
{
    if (slot >= 0 && slot < kSlots)
        slots[slot].store (k, std::memory_order_seq_cst);
}

const float* FarConvolver::output (int slot, int channel) const noexcept
{
    return buf->out.get() + ((size_t) (slot * numChannels + channel)) * (size_t) fragment;
}

void FarConvolver::stage (const float* const* feed, int nc, int offset, int n) noexcept
{
    if (buf == nullptr)
        return;
    if (collectPending)
        collect();
    for (int c = 0; c < numChannels; ++c)
    {
        float* dst = buf->fifo.get() + (size_t) (c * fragment + pos);
        if (c < nc && feed != nullptr && feed[c] != nullptr)
            std::memcpy (dst, feed[c] + offset, sizeof (float) * (size_t) n);
        else
            std::fill (dst, dst + n, 0.0f);
    }
}

void FarConvolver::advance (int n) noexcept
{
    if (buf == nullptr)
        return;
    pos += n;
    if (pos >= fragment)
        boundary();
}

template <typename Ready>
bool FarConvolver::waitFor (Ready&& ready, bool sync) noexcept
{
    if (ready())
        return true;
    const int64_t start = convolver::monotonicNs();
    // Offline there is no deadline, but a wedged worker must not hang the bounce for ever.
    const int64_t budget = sync ? kOfflineWaitNs : (pace != nullptr ? pace->waitBudgetNs (start) : 0);
    if (budget <= 0)
        return false;
    // A worker asleep until its next fragment is due must start now.
    if (wakeDeadline.load (std::memory_order_seq_cst) != 0)
        sem_post (&wake->sem);
    const int64_t until = start + budget;
    int64_t now = start;
    bool ok = false;
    while (! (ok = ready()) && ! quit.load (std::memory_order_acquire) && now < until)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (20));
        now = convolver::monotonicNs();
    }
    now = convolver::monotonicNs();
    if (! sync)
    {
        const int64_t took = now - start;
        waitCount.fetch_add (1, std::memory_order_relaxed);
        waitedTotalNs.fetch_add (took, std::memory_order_relaxed);
        if (took > waitedMaxNs.load (std::memory_order_relaxed))
            waitedMaxNs.store (took, std::memory_order_relaxed);
    }
    return ok;
}

void FarConvolver::collect() noexcept
{
    collectPending = false;
    const auto F = (size_t) fragment, ch = (size_t) numChannels;
    const uint64_t job = playJob;
    if (job != 0 && completed.load (std::memory_order_acquire) < job)
        waitFor ([this, job]
            { return completed.load (std::memory_order_acquire) >= job; },
            offline.load (std::memory_order_relaxed));
    float* out = buf->out.get();
    if (job != 0 && completed.load (std::memory_order_acquire) >= job)
    {
        const auto r = (size_t) ((job - 1) % kRing);
        const unsigned computed = buf->jobComputed[r];
        for (int s = 0; s < kSlots; ++s)
        {
            float* dst = out + (size_t) s * ch * F;
            if ((computed & (1u << s)) != 0)
                std::memcpy (dst, buf->jobOut.get() + (r * kSlots + (size_t) s) * ch * F, sizeof (float) * ch * F);
            else
                std::fill (dst, dst + ch * F, 0.0f);
        }
    }
    else
    {
        if (job != 0)
            lateCount.fetch_add (1, std::memory_order_relaxed);
        std::fill (out, out + kSlots * ch * F, 0.0f);
    }
}

void FarConvolver::boundary() noexcept
{
    pos = 0;
    const bool sync = offline.load (std::memory_order_relaxed);
    if (sync)
        waitFor ([this]
            { return completed.load (std::memory_order_acquire) == posted.load (std::memory_order_relaxed); },
            true);

    // The fragment starting now plays the result of the one handed over at
    // the previous boundary; it is taken when the fragment's first samples
    // are staged, in the next host call, which a host running ahead of the
    // wall clock makes a block further ahead.
    playJob = lastJob;
    collectPending = true;
    uint64_t done = completed.load (std::memory_order_acquire);
    const auto F = (size_t) fragment, ch = (size_t) numChannels;

    const uint64_t next = posted.load (std::memory_order_relaxed);
    if (next - done >= (uint64_t) kRing && waitFor ([this, next]
            { return next - completed.load (std::memory_order_acquire) < (uint64_t) kRing; },
            sync))
        done = completed.load (std::memory_order_acquire);
    if (next - done < (uint64_t) kRing)
    {
        const auto r = (size_t) (next % kRing);
        std::memcpy (buf->jobIn.get() + r * ch * F, buf->fifo.get(), sizeof (float) * ch * F);
        buf->jobIndex[r] = fragmentIndex;
        buf->jobMask[r] = wanted;
        buf->jobSync[r] = sync;
        const int64_t postedAt = convolver::monotonicNs();
        buf->jobTime[r] = postedAt;
        posted.store (next + 1, std::memory_order_seq_cst);
        if (sync || wakeDeadline.load (std::memory_order_seq_cst) - postedAt > fragmentNs / 4)
        {
            sem_post (&wake->sem);
            wakeCount.fetch_add (1, std::memory_order_relaxed);
        }
        lastJob = next + 1;
        handOverCount.fetch_add (1, std::memory_order_relaxed);
    }
    else
    {
        // The worker is a whole ring behind: drop this fragment rather than
        // wait (the worker fills the gap in its history with silence).
        lateCount.fetch_add (1, std::memory_order_relaxed);
        lastJob = 0;
    }
    ++fragmentIndex;
    wanted = 0;
}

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
