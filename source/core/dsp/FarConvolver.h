#pragma once

#include "core/dsp/FarWorkerPool.h"

#include <atomic>
#include <cstdint>
#include <memory>

class HostPace;

namespace farconv
{
struct Kernel;
struct Buffers;
} // namespace farconv

// The long part of a live kernel, convolved by the process's far workers
// (FarWorkerPool) in two
// uniformly partitioned levels: F-sample partitions for its first 16F taps,
// 16F-sample partitions after that. The input spectra are kept apart from the
// kernels, so two kernels (slots) share them: a kernel put into a slot is
// exact from its first fragment on, with no history of its own to refill,
// and the input is transformed once however many slots are heard.
//
// The audio side stages F samples at a time; at each boundary the fragment
// goes to the worker, and the result of the fragment before it becomes the
// current output (fragment j's result is heard during fragment
// j + 1 + kSlackFragments).
//
// Threads: stage(), advance(), setSlot(), want() and output() are the audio
// side: they never allocate, free, lock or wait (except offline). buildKernel()
// and waitUntilUnused() run on non-audio threads; prepare() and the
// destructor run while the audio side is stopped. Only the pool worker that
// holds the convolver's claim touches the spectra history and the long sums
// (one job at a time); the pool's lock guards the claim and the schedule.
// Slots hand kernels over by atomic pointer, and `busy` tells a freeing
// thread what the worker holds.
class FarConvolver : private FarJobs
{
public:
    static constexpr int kSlots = 2;
    static constexpr int kLevelRatio = 16; // long partition / fragment
    // A fragment's result is due this many fragments after it is handed
    // over: the room the workers have for a machine that holds them up, or
    // a host that catches up after it was held up.
    static constexpr int kSlackFragments = 2;

    using Kernel = farconv::Kernel;
    struct KernelDeleter
    {
        void operator() (Kernel*) const noexcept;
    };
    using KernelPtr = std::unique_ptr<Kernel, KernelDeleter>;

    FarConvolver();
    ~FarConvolver();
    FarConvolver (const FarConvolver&) = delete;
    FarConvolver& operator= (const FarConvolver&) = delete;

    // fragment: a power of two >= 64; numChannels 1..2; maxTaps: the longest
    // kernel part it will be given. Clears all history and slots and joins
    // the worker pool. False when memory, plans or a worker cannot be had.
    bool prepare (int fragment, int numChannels, int maxTaps, double sampleRate);
    bool isPrepared() const noexcept { return attached; }

    // Kernel channel min(c, numKernelChannels - 1) feeds channel c. Null for
    // bad arguments, more than maxTaps taps, or before prepare().
    KernelPtr buildKernel (const float* const* taps, int numKernelChannels, int length) const;
    bool fits (const Kernel& k) const noexcept;

    // Blocks until no slot holds k and the worker has finished any job using
    // it: call before freeing k.
    void waitUntilUnused (const Kernel* k) const noexcept;

    // ---- audio side ---------------------------------------------------------
    void setSlot (int slot, const Kernel* k) noexcept;
    // The slot is heard in this fragment: compute it for the next job.
    void want (int slot) noexcept { wanted |= 1u << slot; }
    // Copies n samples of feed (silence for channels past nc) at position().
    void stage (const float* const* feed, int nc, int offset, int n) noexcept;
    // Moves position() on by n (not across a boundary); at the boundary hands
    // the fragment over and makes the previous fragment's result current.
    void advance (int n) noexcept;
    int position() const noexcept { return pos; }
    // Where the first fragment starts filling (before the first block).
    void setPosition (int samples) noexcept;
    int fragmentSize() const noexcept { return fragment; }
    // Where its long blocks start, in fragments (the pool spreads the
    // convolvers' heaviest fragment, the one ending a long block, over its
    // turns so that they do not all fall due at once).
    using FarJobs::turn;
    // The current output fragment of a slot (F samples, silence when the
    // slot was not computed).
    const float* output (int slot, int channel) const noexcept;

    // Offline, the audio side waits for every result; in real time a late
    // result is counted and the fragment before it is played again, time
    // reversed (so it joins without a step) and fading while the lateness
    // lasts, unless the host is ahead of the wall clock (pace, read on the
    // audio side): then it waits for as long as that lead allows.
    void setNonRealtime (bool nonRealtime) noexcept { offline.store (nonRealtime, std::memory_order_relaxed); }
    void setPace (const HostPace* hostPace) noexcept { pace = hostPace; }

    uint64_t lateCycles() const noexcept { return lateCount.load (std::memory_order_relaxed); }
    // Fragments handed over, and how many had to wake the worker (a system
    // call on the audio thread).
    uint64_t handOvers() const noexcept { return handOverCount.load (std::memory_order_relaxed); }
    uint64_t wakes() const noexcept { return wakeCount.load (std::memory_order_relaxed); }
    // Waits of the audio side ahead of real time (offline ones not counted),
    // and how long they took in all and at the most.
    uint64_t waits() const noexcept { return waitCount.load (std::memory_order_relaxed); }
    int64_t waitedNs() const noexcept { return waitedTotalNs.load (std::memory_order_relaxed); }
    int64_t longestWaitNs() const noexcept { return waitedMaxNs.load (std::memory_order_relaxed); }

    // For tests: every nth job of this convolver keeps its worker ns longer
    // (as a machine that holds a worker up would); 0 for none.
    void slowWorkerForTesting (int everyNthJob, int64_t ns) noexcept
    {
        slowNs.store (ns, std::memory_order_relaxed);
        slowEvery.store (everyNthJob, std::memory_order_relaxed);
    }

private:
    using Buffers = farconv::Buffers;

    // ---- the pool's side (the claiming worker, or under the pool's lock) ---
    bool hasJob() const noexcept override { return posted.load (std::memory_order_seq_cst) > workerJob; }
    int64_t nextDue() const noexcept override;
    void runJob() noexcept override;
    void jobDone() noexcept override;
    // No job by `expected`: look again a margin later for a few fragments,
    // then wait to be woken.
    int64_t nextExpected (int64_t now) noexcept override;
    int posterPriority() const noexcept override { return hostPriority.load (std::memory_order_relaxed); }
    // The job run last, for jobDone().
    struct JobDone
    {
        int64_t postedAt = 0;
        uint64_t index = 0;
        bool offline = false;
    };
    JobDone lastDone;

    void consume (const float* input, uint64_t index, unsigned mask, float* results, unsigned& computed, bool longOnly) noexcept;
    static int longPartsFor (const Kernel& k, uint64_t block) noexcept;
    void longChunk (const Kernel& k, size_t c, uint64_t block, int from, int to, float* re, float* im, bool add) noexcept;
    void longSums (int slot, const Kernel& k, uint64_t block) noexcept;
    void accumulateLong (int slot, const Kernel& k, uint64_t index, bool mayCatchUp) noexcept;
    void clearHistory (uint64_t index) noexcept;
    void boundary() noexcept;
    // Makes the finished fragment's result current (waiting for it when the
    // host's pace allows); the first staging of a fragment calls it.
    void collect() noexcept;
    // Audio side: waits until ready() or the budget is spent (offline: until
    // ready or the worker stops); true when ready.
    template <typename Ready>
    bool waitFor (Ready&& ready, bool sync) noexcept;

    int fragment = 0, numChannels = 0, longPart = 0, longRing = 0, maxTaps = 0;
    int64_t fragmentNs = 0;
    std::unique_ptr<Buffers> buf;

    // Audio side.
    bool hostPrioritySeen = false;
    int heldFragments = 0; // late fragments in a row, played from the one before
    int pos = 0;
    unsigned wanted = 0;
    uint64_t fragmentIndex = 0;
    // 1 + the jobs handed over and not yet heard, the newest first (0 for
    // none, with `dropped` set when the fragment was dropped), and the one
    // the current fragment plays.
    uint64_t lastJobs[kSlackFragments] {};
    bool dropped[kSlackFragments] {};
    uint64_t playJob = 0;
    bool playDropped = false;
    bool collectPending = false;
    const HostPace* pace = nullptr;

    // Worker side.
    uint64_t workerJob = 0; // the next job to run
    uint64_t workerIndex = 0; // the next fragment the history expects
    // What each slot's long output holds: its kernel and 1 + its long block.
    uint64_t longOutKernel[kSlots] {}, longOutBlock[kSlots] {};
    // Each slot's sums for the next long block so far: kernel, block, and the
    // next fragment phase to add (-1: a fragment was missed).
    struct LongState
    {
        uint64_t kernel = 0, block = 0;
        int next = -1;
    };
    LongState accState[kSlots] {};

    std::atomic<const Kernel*> slots[kSlots] {};
    std::atomic<const Kernel*> busy[kSlots] {};
    std::atomic<uint64_t> posted { 0 }, completed { 0 };
    std::atomic<bool> offline { false };
    std::atomic<uint64_t> lateCount { 0 }, handOverCount { 0 }, wakeCount { 0 }, waitCount { 0 };
    std::atomic<int64_t> waitedTotalNs { 0 }, waitedMaxNs { 0 };
    // The real-time priority of the thread that calls the audio side (0: it
    // has none, -1: not seen yet), read once after prepare().
    std::atomic<int> hostPriority { -1 };
    std::atomic<int> slowEvery { 0 };
    std::atomic<int64_t> slowNs { 0 };
    bool attached = false;

    // Pool side, under its lock: the host's schedule (when fragment onTimeIndex came or was due, how late the last
    // one held off it was, when the next is expected, 0 for no guess, and
    // after when to stop expecting one).
    int64_t onTime = 0, lastLate = 0, expected = 0, giveUp = 0;
    uint64_t onTimeIndex = 0;
};
