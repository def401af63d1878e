/*
 * Convolves audio with long kernels in fixed-size fragments on pool workers, while the audio
 * thread copies samples in and results out. stage fills the current fragment and advance moves the
 * position; at a fragment's end boundary posts it as a job in a ring. The result is collected
 * kSlackFragments boundaries later, by the first stage call of the fragment that plays it, and
 * read through output. The posted and completed counters decide who may touch a ring entry.
 * Kernels are built apart from this path, placed with setSlot, and may be freed once
 * waitUntilUnused returns.
 */
#include "core/dsp/FarConvolver.h"

#include "core/dsp/FarConvolverInternals.h"
#include "core/dsp/HostPace.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace farconv;

// The internals and the class each declare these constants, and array sizes and loops mix the two,
// so a difference must stop the build.
static_assert (kRatio == FarConvolver::kLevelRatio && kSlots == FarConvolver::kSlots);

void FarConvolver::KernelDeleter::operator() (Kernel* k) const noexcept { delete k; }

FarConvolver::FarConvolver() = default;

FarConvolver::~FarConvolver()
{
    // The pool must let go before the members it works on are destroyed.
    if (attached)
        FarWorkerPool::instance().detach (*this);
}

bool FarConvolver::prepare (int fragmentSize, int channels, int taps, double sampleRate)
{
    // Detaching comes first, since the code below frees the buffers and rewinds the counters a
    // worker uses. A failure from here on leaves buf null, which makes stage, advance and
    // setPosition do nothing and buildKernel return an empty pointer. Kernels have to be set again
    // afterwards, because the slots are cleared.
    if (attached)
        FarWorkerPool::instance().detach (*this);
    attached = false;
    buf.reset();
    for (int s = 0; s < kSlots; ++s)
    {
        slots[s].store (nullptr);
        busy[s].store (nullptr);
        longOutKernel[s] = 0;
        longOutBlock[s] = 0;
        accState[s] = {};
    }
    pos = 0;
    wanted = 0;
    fragmentIndex = 0;
    std::fill (std::begin (lastJobs), std::end (lastJobs), 0);
    std::fill (std::begin (dropped), std::end (dropped), false);
    playJob = 0;
    collectPending = false;
    playDropped = false;
    hostPrioritySeen = false;
    heldFragments = 0;
    workerJob = 0;
    workerIndex = 0;
    onTime = lastLate = expected = giveUp = 0;
    lastDone = {};
    onTimeIndex = 0;
    posted.store (0);
    completed.store (0);
    // -1 means not yet reported; 0 is a real answer, a thread without real-time priority.
    hostPriority.store (-1);
    lateCount.store (0);
    handOverCount.store (0);
    wakeCount.store (0);
    waitCount.store (0);
    waitedTotalNs.store (0);
    waitedMaxNs.store (0);

    // Accepts powers of two from 64 up. The negated comparison also refuses a NaN sample rate.
    if (fragmentSize < 64 || (fragmentSize & (fragmentSize - 1)) != 0 || ! (sampleRate > 0.0))
        return false;
    fragment = fragmentSize;
    numChannels = std::clamp (channels, 1, 2);
    longPart = kRatio * fragment;
    maxTaps = std::max (taps, 0);
    // Long blocks b - 1 - k for every long partition k, plus the newest.
    const int longParts = std::max (0, (maxTaps - longPart + longPart - 1) / longPart);
    // The first longPart taps belong to the short partitions and the rest is rounded up. With
    // longPart 2048 and 10000 taps, 7952 remain, which makes 4 long partitions and a ring of 5.
    longRing = longParts + 1;
    // For example, 256 samples at 48 kHz last 5333333 ns.
    fragmentNs = (int64_t) (1.0e9 * fragment / sampleRate);

    try
    {
        auto b = std::make_unique<Buffers>();
        const auto F = (size_t) fragment, P = (size_t) longPart, ch = (size_t) numChannels;
        // Transforms are twice a partition's length, which leaves room for the overlap that a
        // circular convolution would otherwise wrap onto the result.
        b->shortStride = spectrumStride (2 * fragment);
        b->longStride = spectrumStride (2 * longPart);
        b->fifo = zeros (ch * F);
        b->out = zeros (kSlots * ch * F);
        // Each ring entry has its own input and output, so a new fragment can be written while
        // earlier jobs are still being computed.
        b->jobIn = zeros (kRing * ch * F);
        b->jobOut = zeros (kRing * kSlots * ch * F);
        b->shortIn = zeros (ch * 2 * F);
        b->shortHistory = zeros (kRatio * ch * 2 * b->shortStride);
        b->longIn = zeros (ch * 2 * P);
        b->longHistory = zeros ((size_t) longRing * ch * 2 * b->longStride);
        b->longOut = zeros (kSlots * ch * P);
        b->longAcc = zeros (kSlots * ch * 2 * b->longStride);
        b->sumRe = zeros (b->longStride);
        b->sumIm = zeros (b->longStride);
        b->sumRe2 = zeros (b->longStride);
        b->sumIm2 = zeros (b->longStride);
        // Sized for the larger of the two partition counts, so the same lists serve both levels.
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
        // Handed over only when every allocation and plan has succeeded, so buf is either complete
        // or null.
        buf = std::move (b);
    }
    catch (...)
    {
        buf.reset();
        return false;
    }

    // Attaching comes last, because a worker may look at this object as soon as the pool knows it.
    attached = FarWorkerPool::instance().attach (*this);
    // Without a worker nothing could be convolved: refuse kernels instead.
    if (! attached)
        buf.reset();
    return attached;
}

// Cuts the taps into short partitions for the first longPart samples and long ones for the rest,
// and stores the spectrum of each. It allocates and transforms, so it does not belong on the audio
// thread, and it must not overlap prepare, whose plans and sizes it reads. Bad arguments, too many
// taps or a failed allocation give an empty pointer.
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
        // Serials start at 1, so the 0 that prepare puts in longOutKernel matches no kernel. They
        // also tell apart two kernels that happen to get the same address.
        k->serial = serials.fetch_add (1, std::memory_order_relaxed) + 1;
        k->fragment = fragment;
        k->numChannels = numChannels;
        // Rounded up and capped at kRatio: 600 taps in fragments of 256 need 3 short partitions
        // and no long one.
        k->shortParts = std::min (kRatio, (length + fragment - 1) / fragment);
        k->longParts = length > longPart ? (length - longPart + longPart - 1) / longPart : 0;
        k->shortStride = buf->shortStride;
        k->longStride = buf->longStride;
        k->shortSpectra = zeros ((size_t) (numChannels * k->shortParts) * 2 * k->shortStride);
        k->longSpectra = zeros ((size_t) (numChannels * std::max (k->longParts, 1)) * 2 * k->longStride);

        // Arrays of this call's own, so the work arrays in buf are left alone. The long size is
        // enough for the short transforms too.
        auto time = zeros (2 * (size_t) longPart);
        auto spectrum = zeros (2 * ((size_t) longPart + 1));
        const auto transform = [&] (fftwf_plan plan, int part, int from, float* dst, size_t stride, const float* src)
        {
            // The last partition is usually partly filled: with 600 taps and fragments of 256, the
            // third starts at 512 and takes 88 taps, and zeros fill the rest.
            const int n = std::clamp (length - from, 0, part);
            // FFTW does not normalise, so a forward and inverse pair multiplies by 2 * part.
            // Dividing the taps here once cancels that for every later block.
            const float scale = 1.0f / (float) (2 * part);
            std::fill (time.get(), time.get() + 2 * part, 0.0f);
            for (int i = 0; i < n; ++i)
                time[(size_t) i] = src[from + i] * scale;
            forward (plan, time.get(), spectrum.get(), dst, dst + stride, (size_t) part + 1);
        };

        for (int c = 0; c < numChannels; ++c)
        {
            // A kernel with fewer channels repeats its last one: mono taps serve both sides of a
            // stereo convolver.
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

// A kernel built before a later prepare may have another fragment size or channel count. The
// strict comparison keeps one ring entry for the newest long block.
bool FarConvolver::fits (const Kernel& k) const noexcept
{
    return buf != nullptr && k.fragment == fragment && k.numChannels == numChannels && k.longParts < longRing;
}

// Blocks by polling, so it is not for the audio thread. Take the kernel out of its slots first, or
// the loop does not end.
void FarConvolver::waitUntilUnused (const Kernel* k) const noexcept
{
    if (k == nullptr)
        return;
    for (;;)
    {
        bool used = false;
        // The slot is read before the busy mark. The other way round, a kernel passing from slot
        // to busy between the two reads could be missed and freed while in use.
        for (int s = 0; s < kSlots; ++s)
            used = used || slots[s].load (std::memory_order_seq_cst) == k || busy[s].load (std::memory_order_seq_cst) == k;
        if (! used)
            return;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
}

// Moves the fragment's phase: at position 192 of 256, the first boundary comes after 64 samples.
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

// Needs a successful prepare. Call it after stage, which brings in the results when a new fragment
// has begun. The pointer is to the fragment's first sample, not to the current position.
const float* FarConvolver::output (int slot, int channel) const noexcept
{
    return buf->out.get() + ((size_t) (slot * numChannels + channel)) * (size_t) fragment;
}

// pos + n must not pass the fragment's end, so the caller splits longer blocks. Channels that are
// missing or null are staged as silence.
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

// Call with the n just staged. The position restarts at zero with no remainder, which holds
// because a stretch ends at the boundary at the latest: 192 + 64 reaches 256.
void FarConvolver::advance (int n) noexcept
{
    if (buf == nullptr)
        return;
    pos += n;
    if (pos >= fragment)
        boundary();
}

// Waits until ready() holds or the time budget is spent, and returns whether it held. In real time
// the budget comes from the host pace; without one, a result that is not there yet fails at once.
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
    FarWorkerPool::instance().wake();
    const int64_t until = start + budget;
    int64_t now = start;
    bool ok = false;
    // ready() is tested before the clock, so a result that arrives during the last sleep still
    // counts.
    while (! (ok = ready()) && now < until)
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
    // A job's number is the value of posted just after it was handed over, so it is finished once
    // completed has reached that number. Zero stands for no job.
    if (job != 0 && completed.load (std::memory_order_acquire) < job)
        waitFor ([this, job]
            { return completed.load (std::memory_order_acquire) >= job; },
            offline.load (std::memory_order_relaxed));
    float* out = buf->out.get();
    if (job != 0 && completed.load (std::memory_order_acquire) >= job)
    {
        // Job numbers start at 1 and ring entries at 0: in a ring of 4, job 6 lies in entry 1.
        const auto r = (size_t) ((job - 1) % kRing);
        // One bit per slot. A slot the worker did not compute is silenced, since its part of the
        // ring may hold an older result.
        const unsigned computed = buf->jobComputed[r];
        for (int s = 0; s < kSlots; ++s)
        {
            float* dst = out + (size_t) s * ch * F;
            if ((computed & (1u << s)) != 0)
                std::memcpy (dst, buf->jobOut.get() + (r * kSlots + (size_t) s) * ch * F, sizeof (float) * ch * F);
            else
                std::fill (dst, dst + ch * F, 0.0f);
        }
        heldFragments = 0;
    }
    else if (job != 0 || playDropped)
    {
        // Late (or dropped, already counted): a gap of silence would be the
        // loudest fault, so the fragment before plays again backwards (it
        // starts on the sample the last one ended on), at full level once,
        // then halving each fragment.
        if (job != 0)
            lateCount.fetch_add (1, std::memory_order_relaxed);
        ++heldFragments;
        const float from = heldFragments <= 1 ? 1.0f : std::ldexp (1.0f, 2 - std::min (heldFragments, 60));
        const float to = heldFragments <= 1 ? 1.0f : 0.5f * from;
        const float step = (to - from) / (float) F;
        for (size_t part = 0; part < (size_t) kSlots * ch; ++part)
        {
            float* x = out + part * F;
            std::reverse (x, x + F);
            for (size_t i = 0; i < F; ++i)
                x[i] *= from + step * (float) i;
        }
    }
    else
    {
        // No job was due, as in the first fragments after prepare, so silence is correct and no
        // gap is counted.
        heldFragments = 0;
        std::fill (out, out + kSlots * ch * F, 0.0f);
    }
}

void FarConvolver::boundary() noexcept
{
    pos = 0;
    if (! hostPrioritySeen)
    {
        // Once per prepare: the pool keeps its workers below this thread.
        hostPrioritySeen = true;
        hostPriority.store (convolver::callerRealtimePriority(), std::memory_order_relaxed);
    }
    const bool sync = offline.load (std::memory_order_relaxed);
    // Offline, all earlier jobs are waited for, so the output does not depend on how fast the
    // workers run unless that wait times out.
    if (sync)
        waitFor ([this]
            { return completed.load (std::memory_order_acquire) == posted.load (std::memory_order_relaxed); },
            true);

    // The fragment starting now plays the result of the one handed over
    // kSlackFragments boundaries ago; it is taken when the fragment's first samples
    // are staged, in the next host call, which a host running ahead of the
    // wall clock makes a block further ahead.
    playJob = lastJobs[kSlackFragments - 1];
    playDropped = dropped[kSlackFragments - 1];
    // Shifted from the oldest end, or entry 0 would be copied over all the others. With a slack of
    // 2, a job posted at boundary 1 moves to entry 1 at boundary 2 and is played at boundary 3.
    for (int i = kSlackFragments - 1; i > 0; --i)
    {
        lastJobs[i] = lastJobs[i - 1];
        dropped[i] = dropped[i - 1];
    }
    collectPending = true;
    uint64_t done = completed.load (std::memory_order_acquire);
    const auto F = (size_t) fragment, ch = (size_t) numChannels;

    // posted minus completed is the number of jobs in flight. In a ring of 4 with 6 posted and 2
    // completed, entry 2 is wanted next but still belongs to an unfinished job, so it must not be
    // overwritten.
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
        // Stored after the entry is filled, because this is what shows the job to the workers; any
        // earlier and one could read half-written input.
        posted.store (next + 1, std::memory_order_seq_cst);
        if (FarWorkerPool::instance().wakeIfNeeded (postedAt, sync ? -1 : fragmentNs / 4))
            wakeCount.fetch_add (1, std::memory_order_relaxed);
        lastJobs[0] = next + 1;
        dropped[0] = false;
        handOverCount.fetch_add (1, std::memory_order_relaxed);
    }
    else
    {
        // The worker is a whole ring behind: drop this fragment rather than
        // wait (the worker fills the gap in its history with silence).
        lateCount.fetch_add (1, std::memory_order_relaxed);
        lastJobs[0] = 0;
        dropped[0] = true;
    }
    // Counts dropped fragments too, so the index in the next job reveals the gap.
    ++fragmentIndex;
    // Requests for slots last one fragment and must be made again for the next.
    wanted = 0;
}
