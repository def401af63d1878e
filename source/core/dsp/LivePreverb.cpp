#include "core/dsp/LivePreverb.h"

#include <chrono>
#include <thread>

#include <zita-convolver.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

namespace
{
constexpr int kQ = LivePreverb::kFragment;
constexpr int kMaxPartition = 8192;
// Far result slots: the worker may fall this many fragments minus one behind
// before a fragment is dropped.
constexpr int kFarSlots = 3;

// Tail threads sit below a typical host audio thread; zita lowers each longer
// partition level a step further.
constexpr int kTailThreadPriority = 40;

// The FFTW planner is not thread-safe, and other code in the process (the
// framework's FFT) may plan while the render thread sets up a convolver. Turn
// on FFTW's own planner lock when the threads library is there; our own mutex
// still serialises convolver set-up and tear-down among ourselves.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, []
        {
        if (void* lib = dlopen ("libfftw3f_threads.so.3", RTLD_NOW | RTLD_GLOBAL))
            if (auto* fn = reinterpret_cast<void (*)()> (dlsym (lib, "fftwf_make_planner_thread_safe")))
                fn(); });
}

struct ThreadPolicy
{
    int policy = SCHED_OTHER;
    int priority = 0;
};

// zita's start_process waits for its threads forever if one cannot be
// created, so try the real-time policy on a throw-away thread first and fall
// back to normal priority when we may not use it (non-root users).
ThreadPolicy tailThreadPolicy()
{
    pthread_attr_t attr;
    if (pthread_attr_init (&attr) != 0)
        return {};

    sched_param param {};
    param.sched_priority = kTailThreadPriority;
    pthread_attr_setschedpolicy (&attr, SCHED_FIFO);
    pthread_attr_setschedparam (&attr, &param);
    pthread_attr_setinheritsched (&attr, PTHREAD_EXPLICIT_SCHED);

    pthread_t probe {};
    const int rc = pthread_create (
        &probe, &attr, [] (void*) -> void*
        { return nullptr; },
        nullptr);
    pthread_attr_destroy (&attr);
    if (rc != 0)
        return {};

    pthread_join (probe, nullptr);
    return { SCHED_FIFO, kTailThreadPriority };
}

int64_t monotonicNs() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (int64_t) ts.tv_sec * 1000000000 + ts.tv_nsec;
}

inline float softClip (float x) noexcept
{
    if (x > 0.8f)
        return 0.8f + 0.2f * std::tanh ((x - 0.8f) * 5.0f);
    if (x < -0.8f)
        return -0.8f - 0.2f * std::tanh ((-0.8f - x) * 5.0f);
    return x;
}

// Dot product of the reversed head taps with kQ feed samples; eight partial
// sums let the compiler vectorise it without reassociation flags.
inline float headDot (const float* taps, const float* x) noexcept
{
    float acc[8] = {};
    for (int i = 0; i < kQ; i += 8)
        for (int u = 0; u < 8; ++u)
            acc[u] += taps[i + u] * x[i + u];
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}
} // namespace

// The far worker: the audio side copies far fragment j into slot j % kFarSlots
// and publishes it through `posted`; the worker convolves it and publishes the
// result through `completed`. A slot is reused only after both counters say
// the other side is done with it.
struct LivePreverb::Kernel
{
    // Taps kQ..2F-1, all partitions in the caller; null when the kernel ends
    // within the FIR.
    std::unique_ptr<Convproc> nearConv;
    // Taps 2F.., driven by the far worker; null when the kernel ends before 2F.
    std::unique_ptr<Convproc> farConv;
    // The first kQ taps, reversed, per instance channel.
    alignas (32) float head[2][kQ] {};
    int numChannels = 0;
    int farFragment = 0;
    int length = 0;
    int dryDelay = 0;

    std::vector<float> farJobIn[2], farJobOut[2];
    // Written before `posted`, read after it.
    bool jobSync[kFarSlots] {};
    int64_t jobTime[kFarSlots] {};
    std::atomic<uint64_t> posted { 0 }, completed { 0 };
    std::atomic<bool> quit { false };
    // When the waiting worker wakes by itself (0 while it works, the maximum
    // while it waits without a deadline).
    std::atomic<int64_t> wakeDeadline { std::numeric_limits<int64_t>::max() };
    int64_t fragmentNs = 0; // one far fragment in real time
    std::atomic<uint64_t>* lateCounter = nullptr; // set before the kernel is handed over
    uint64_t lastJob = 0; // audio side: 1 + the job whose result plays next, 0 for none
    sem_t wake {};
    bool semReady = false;
    pthread_t worker {};
    bool workerRunning = false;

    bool startWorker()
    {
        if (sem_init (&wake, 0, 0) != 0)
            return false;
        semReady = true;

        const auto tp = tailThreadPolicy();
        pthread_attr_t attr;
        if (pthread_attr_init (&attr) != 0)
            return false;
        if (tp.policy != SCHED_OTHER)
        {
            sched_param param {};
            param.sched_priority = tp.priority;
            pthread_attr_setschedpolicy (&attr, tp.policy);
            pthread_attr_setschedparam (&attr, &param);
            pthread_attr_setinheritsched (&attr, PTHREAD_EXPLICIT_SCHED);
        }
        workerRunning = pthread_create (
                            &worker, &attr, [] (void* self) -> void*
                            {
                                static_cast<Kernel*> (self)->workerLoop();
                                return nullptr; },
                            this)
                        == 0;
        pthread_attr_destroy (&attr);
        return workerRunning;
    }

    // Waits on `wake` until the next fragment is due (plus a margin for the
    // host's timing), and without a deadline when it did not come then. The
    // audio side posts `wake` only when the worker waits without a deadline or
    // a fragment comes well before it (a host running faster than real time,
    // offline): a futex wake costs more than the rest of a block's work on
    // some machines, so in steady real-time use it never makes one.
    void workerLoop() noexcept
    {
        const auto n = (size_t) farFragment;
        uint64_t job = 0;
        int64_t expected = 0; // when the next fragment should be there; 0 for no guess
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
                        while (sem_wait (&wake) != 0)
                            if (errno != EINTR)
                                return;
                    }
                    else
                    {
                        const timespec ts { (time_t) (deadline / 1000000000), (long) (deadline % 1000000000) };
                        sem_clockwait (&wake, CLOCK_MONOTONIC, &ts);
                    }
                }
                expected = 0;
                if (quit.load (std::memory_order_acquire))
                    return;
                continue;
            }

            wakeDeadline.store (0, std::memory_order_seq_cst);
            int64_t lastPost = 0;
            bool offlineJob = false;
            for (const uint64_t end = posted.load (std::memory_order_acquire); job < end; ++job)
            {
                const auto slot = (size_t) (job % kFarSlots);
                offlineJob = offlineJob || jobSync[slot];
                lastPost = jobTime[slot];
                for (int c = 0; c < numChannels; ++c)
                    std::memcpy (farConv->inpdata ((uint32_t) c), farJobIn[c].data() + slot * n, sizeof (float) * n);
                // Offline, wait for every tail partition; in real time a late
                // one is skipped and counted.
                if ((farConv->process (jobSync[slot]) & Convproc::FL_LATE) != 0 && lateCounter != nullptr)
                    lateCounter->fetch_add (1, std::memory_order_relaxed);
                for (int c = 0; c < numChannels; ++c)
                    std::memcpy (farJobOut[c].data() + slot * n, farConv->outdata ((uint32_t) c), sizeof (float) * n);
                completed.store (job + 1, std::memory_order_release);
            }
            if (quit.load (std::memory_order_acquire))
                return;
            // Fragments come a period apart: one wake a fragment in steady
            // real-time use.
            expected = offlineJob ? 0 : lastPost + fragmentNs + std::min<int64_t> (fragmentNs / 16, 200000);
        }
    }

    ~Kernel()
    {
        if (workerRunning)
        {
            quit.store (true, std::memory_order_release);
            sem_post (&wake);
            pthread_join (worker, nullptr);
        }
        if (semReady)
            sem_destroy (&wake);

        std::lock_guard<std::mutex> lock (plannerMutex());
        for (auto* conv : { nearConv.get(), farConv.get() })
            if (conv != nullptr)
            {
                // The convolver's threads finish their cycle before they go idle;
                // free its buffers only once all of them have.
                conv->stop_process();
                for (int waited = 0; ! conv->check_stop() && waited < 2000; ++waited)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                conv->cleanup();
            }
        nearConv.reset();
        farConv.reset();
    }
};

namespace
{
// One section of the kernel, taps [from, to), in a convolver with the given
// fragment (quantum and smallest partition) and largest partition. Null when
// it cannot be set up. The caller holds the planner lock.
std::unique_ptr<Convproc> makeConvolver (const float* const* kernel, int numKernelChannels, int channels, int from, int to, int fragment, int maxPartition, bool threaded)
{
    auto conv = std::make_unique<Convproc>();
    // A late cycle must never stop the convolver for good; the vector layout
    // roughly halves the multiply-add cost.
    conv->set_options (Convproc::OPT_LATE_CONTIN | Convproc::OPT_VECTOR_MODE);
    const auto size = (uint32_t) (to - from);
    if (conv->configure ((uint32_t) channels, (uint32_t) channels, size, (uint32_t) fragment, (uint32_t) fragment, (uint32_t) maxPartition, 0.0f) != 0)
        return {};

    for (int c = 0; c < channels; ++c)
    {
        if (c < numKernelChannels)
        {
            // zita only reads the data.
            auto* data = const_cast<float*> (kernel[c] + from);
            if (conv->impdata_create ((uint32_t) c, (uint32_t) c, 1, data, 0, (int32_t) size) != 0)
                return {};
        }
        else if (conv->impdata_link (0, 0, (uint32_t) c, (uint32_t) c) != 0)
        {
            return {};
        }
    }

    // With one partition size only, the whole convolver runs in the caller and
    // no thread is started.
    // Below the far worker that drives them.
    const auto tp = threaded ? tailThreadPolicy() : ThreadPolicy {};
    if (conv->start_process (tp.policy == SCHED_OTHER ? 0 : tp.priority - 1, tp.policy) != 0)
        return {};
    return conv;
}
} // namespace

void LivePreverb::KernelDeleter::operator() (Kernel* k) const noexcept { delete k; }

LivePreverb::LivePreverb() = default;

LivePreverb::~LivePreverb()
{
    destroy (mailbox.exchange (0));
    delete current;
}

void LivePreverb::prepare (double sampleRate, int maxBlock, int channels)
{
    destroy (mailbox.exchange (0));
    delete current;
    current = nullptr;
    ready.store (false, std::memory_order_release);

    numChannels = std::clamp (channels, 1, 2);
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    // The worker's deadline is a fragment: keep it at least as long in real
    // time as at 48 kHz, since its wake-up and scheduling jitter do not shrink
    // with the sample rate.
    const double minFragment = kMinFarFragment * rate / 48000.0;
    farFragment = kMinFarFragment;
    while ((farFragment < maxBlock || farFragment < minFragment) && farFragment < kMaxFarFragment)
        farFragment *= 2;
    preparedRate = rate;
    dryCapacity = (int) (9.0 * rate) + std::max (maxBlock, 1) + 8;

    for (int c = 0; c < 2; ++c)
    {
        const bool used = c < numChannels;
        dryLines[c].assign (used ? (size_t) dryCapacity : 0, 0.0f);
        feedLines[c].assign (used ? (size_t) (2 * kQ) : 0, 0.0f);
        nearOut[c].assign (used ? (size_t) kQ : 0, 0.0f);
        farIn[c].assign (used ? (size_t) farFragment : 0, 0.0f);
        farOut[c].assign (used ? (size_t) farFragment : 0, 0.0f);
    }

    dryWrite = 0;
    fifoPos = 0;
    farPos = 0;
    haveLastGains = false;
    dryDelay = std::clamp (requestedDryDelay.load(), 0, dryCapacity - 1);
    requestedDryDelay.store (dryDelay);
    dryDelayChanged.store (false);
    lateCount.store (0);
    handOverCount.store (0);
    wakeCount.store (0);
}

LivePreverb::KernelPtr LivePreverb::buildKernel (const float* const* kernel, int numKernelChannels, int length) const
{
    if (kernel == nullptr || numKernelChannels < 1 || length < 1 || dryCapacity <= 0)
        return {};
    for (int c = 0; c < numKernelChannels; ++c)
        if (kernel[c] == nullptr)
            return {};

    try
    {
        KernelPtr k (new Kernel());
        k->numChannels = numChannels;
        k->farFragment = farFragment;
        k->fragmentNs = (int64_t) (1.0e9 * farFragment / preparedRate);
        k->length = length;

        for (int c = 0; c < numChannels; ++c)
        {
            const float* src = kernel[std::min (c, numKernelChannels - 1)];
            for (int i = 0; i < kQ; ++i)
                k->head[c][i] = (kQ - 1 - i) < length ? src[kQ - 1 - i] : 0.0f;
        }

        std::lock_guard<std::mutex> lock (plannerMutex());
        makePlannerThreadSafe();

        // Taps F..2F-1 stay with the caller's small partitions, so that each
        // far fragment's result is due a whole fragment after it is handed over.
        const int farStart = 2 * farFragment;
        const int nearEnd = std::min (length, farStart);
        if (nearEnd > kQ)
        {
            k->nearConv = makeConvolver (kernel, numKernelChannels, numChannels, kQ, nearEnd, kQ, kQ, false);
            if (k->nearConv == nullptr)
                return {};
        }
        if (length > farStart)
        {
            k->farConv = makeConvolver (kernel, numKernelChannels, numChannels, farStart, length, farFragment, std::max (farFragment, kMaxPartition), true);
            if (k->farConv == nullptr)
                return {};
            for (int c = 0; c < numChannels; ++c)
            {
                k->farJobIn[c].assign ((size_t) (kFarSlots * farFragment), 0.0f);
                k->farJobOut[c].assign ((size_t) (kFarSlots * farFragment), 0.0f);
            }
            if (! k->startWorker())
                return {};
        }
        return k;
    }
    catch (...)
    {
        return {};
    }
}

void LivePreverb::setFarPhase (int samples) noexcept
{
    farPos = (std::max (samples, 0) % farFragment) / kQ * kQ;
}

bool LivePreverb::installKernel (KernelPtr kernel, int delaySamples)
{
    if (kernel == nullptr || kernel->numChannels != numChannels || kernel->farFragment != farFragment || dryCapacity <= 0)
        return false;

    releaseRetired();
    kernel->dryDelay = std::clamp (delaySamples, 0, dryCapacity - 1);
    kernel->lateCounter = &lateCount;
    // The kernel carries its own dry delay; an older separate request must not
    // override it.
    dryDelayChanged.store (false, std::memory_order_relaxed);
    requestedDryDelay.store (kernel->dryDelay, std::memory_order_relaxed);
    publish (reinterpret_cast<uintptr_t> (kernel.release()));
    ready.store (true, std::memory_order_release);
    return true;
}

bool LivePreverb::loadKernel (const float* const* kernel, int numKernelChannels, int length, int delaySamples)
{
    return installKernel (buildKernel (kernel, numKernelChannels, length), delaySamples);
}

void LivePreverb::clearKernel()
{
    releaseRetired();
    ready.store (false, std::memory_order_release);
    publish (emptyAddress());
}

void LivePreverb::releaseRetired()
{
    uintptr_t m = mailbox.load (std::memory_order_acquire);
    if ((m & kRetiredTag) != 0 && mailbox.compare_exchange_strong (m, 0, std::memory_order_acq_rel))
        destroy (m);
}

void LivePreverb::publish (uintptr_t value)
{
    // Whatever was waiting is either a kernel the audio side never took or one
    // it has let go of: neither is in use.
    destroy (mailbox.exchange (value, std::memory_order_acq_rel));
}

void LivePreverb::destroy (uintptr_t value) noexcept
{
    const uintptr_t address = value & ~kRetiredTag;
    if (address != 0 && address != emptyAddress())
        delete reinterpret_cast<Kernel*> (address);
}

void LivePreverb::setDryDelay (int samples)
{
    requestedDryDelay.store (std::clamp (samples, 0, std::max (dryCapacity - 1, 0)), std::memory_order_relaxed);
    dryDelayChanged.store (true, std::memory_order_release);
}

void LivePreverb::applyDryDelayRequest() noexcept
{
    if (dryDelayChanged.exchange (false, std::memory_order_acquire))
        dryDelay = std::clamp (requestedDryDelay.load (std::memory_order_relaxed), 0, std::max (dryCapacity - 1, 0));
}

void LivePreverb::pickUpKernel() noexcept
{
    uintptr_t m = mailbox.load (std::memory_order_acquire);
    if (m == 0 || (m & kRetiredTag) != 0)
        return;

    const uintptr_t retired = current != nullptr ? (reinterpret_cast<uintptr_t> (current) | kRetiredTag) : 0;
    // A failed exchange means a newer kernel just arrived: take it next block.
    if (! mailbox.compare_exchange_strong (m, retired, std::memory_order_acq_rel, std::memory_order_acquire))
        return;

    current = m == emptyAddress() ? nullptr : reinterpret_cast<Kernel*> (m);
    if (current != nullptr)
        dryDelay = current->dryDelay;
}

void LivePreverb::runNear() noexcept
{
    Convproc* conv = current != nullptr ? current->nearConv.get() : nullptr;
    for (int c = 0; c < numChannels; ++c)
    {
        if (conv != nullptr)
        {
            std::memcpy (conv->inpdata ((uint32_t) c), feedLines[c].data() + kQ, sizeof (float) * kQ);
        }
        else
        {
            std::fill (nearOut[c].begin(), nearOut[c].end(), 0.0f);
        }
    }
    if (conv != nullptr)
    {
        conv->process (true); // no threads: nothing to wait for
        for (int c = 0; c < numChannels; ++c)
            std::memcpy (nearOut[c].data(), conv->outdata ((uint32_t) c), sizeof (float) * kQ);
    }

    for (int c = 0; c < numChannels; ++c)
        std::memcpy (feedLines[c].data(), feedLines[c].data() + kQ, sizeof (float) * kQ);
    fifoPos = 0;
}

void LivePreverb::runFar() noexcept
{
    Kernel* k = current;
    const auto n = (size_t) farFragment;
    if (k == nullptr || k->farConv == nullptr)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill (farOut[c].begin(), farOut[c].end(), 0.0f);
        farPos = 0;
        return;
    }

    const bool sync = offline.load (std::memory_order_relaxed);
    if (sync)
        while (k->completed.load (std::memory_order_acquire) != k->posted.load (std::memory_order_relaxed))
            std::this_thread::sleep_for (std::chrono::microseconds (20));

    // The fragment starting now plays the result of the one handed over at
    // the previous boundary.
    const uint64_t done = k->completed.load (std::memory_order_acquire);
    if (k->lastJob != 0 && done >= k->lastJob)
    {
        const auto slot = (size_t) ((k->lastJob - 1) % kFarSlots);
        for (int c = 0; c < numChannels; ++c)
            std::memcpy (farOut[c].data(), k->farJobOut[c].data() + slot * n, sizeof (float) * n);
    }
    else
    {
        if (k->lastJob != 0)
            lateCount.fetch_add (1, std::memory_order_relaxed);
        for (int c = 0; c < numChannels; ++c)
            std::fill (farOut[c].begin(), farOut[c].end(), 0.0f);
    }

    const uint64_t next = k->posted.load (std::memory_order_relaxed);
    if (next - done < (uint64_t) kFarSlots)
    {
        const auto slot = (size_t) (next % kFarSlots);
        for (int c = 0; c < numChannels; ++c)
            std::memcpy (k->farJobIn[c].data() + slot * n, farIn[c].data(), sizeof (float) * n);
        k->jobSync[slot] = sync;
        const int64_t postedAt = monotonicNs();
        k->jobTime[slot] = postedAt;
        k->posted.store (next + 1, std::memory_order_seq_cst);
        if (sync || k->wakeDeadline.load (std::memory_order_seq_cst) - postedAt > k->fragmentNs / 4)
        {
            sem_post (&k->wake);
            wakeCount.fetch_add (1, std::memory_order_relaxed);
        }
        k->lastJob = next + 1;
        handOverCount.fetch_add (1, std::memory_order_relaxed);
    }
    else
    {
        // The worker is a whole ring behind: drop this fragment rather than wait.
        lateCount.fetch_add (1, std::memory_order_relaxed);
        k->lastJob = 0;
    }
    farPos = 0;
}

void LivePreverb::takeFeed (const float* const* feed, int nc, int offset, int seg) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        float* line = feedLines[c].data() + kQ + fifoPos;
        float* far = farIn[c].data() + farPos;
        if (c < nc)
        {
            std::memcpy (line, feed[c] + offset, sizeof (float) * (size_t) seg);
            std::memcpy (far, feed[c] + offset, sizeof (float) * (size_t) seg);
        }
        else
        {
            std::fill (line, line + seg, 0.0f);
            std::fill (far, far + seg, 0.0f);
        }
    }
}

void LivePreverb::process (float* const* channels, int numIn, int numSamples, float wetGain, float dryGain, const float* const* feed) noexcept
{
    applyDryDelayRequest();
    pickUpKernel();
    if (numChannels == 0 || channels == nullptr || numSamples <= 0 || numIn <= 0)
        return;

    const int nc = std::min (numIn, numChannels);
    if (feed == nullptr)
        feed = channels;

    const float wetStart = haveLastGains ? lastWet : wetGain;
    const float dryStart = haveLastGains ? lastDry : dryGain;
    const float wetStep = (wetGain - wetStart) / (float) numSamples;
    const float dryStep = (dryGain - dryStart) / (float) numSamples;
    const Kernel* k = current;

    float wet[2][kQ];
    int done = 0;
    while (done < numSamples)
    {
        const int seg = std::min (numSamples - done, kQ - fifoPos);

        // Take the feed first: it may be the buffer that is written below.
        // Segments never cross a fragment boundary, and F is a multiple of kQ.
        takeFeed (feed, nc, done, seg);

        if (k != nullptr)
            for (int c = 0; c < nc; ++c)
            {
                const float* line = feedLines[c].data();
                const float* nearWet = nearOut[c].data() + fifoPos;
                const float* farWet = farOut[c].data() + farPos;
                for (int j = 0; j < seg; ++j)
                    wet[c][j] = nearWet[j] + farWet[j] + headDot (k->head[c], line + fifoPos + j + 1);
            }

        for (int c = 0; c < nc; ++c)
        {
            float* io = channels[c] + done;
            float* line = dryLines[c].data();
            int w = dryWrite;
            for (int j = 0; j < seg; ++j)
            {
                line[w] = io[j];
                int r = w - dryDelay;
                if (r < 0)
                    r += dryCapacity;
                const auto rampPos = (float) (done + j);
                float out = line[r] * (dryStart + dryStep * rampPos);
                if (k != nullptr)
                    out += wet[c][j] * (wetStart + wetStep * rampPos);
                io[j] = softClip (out);
                if (++w == dryCapacity)
                    w = 0;
            }
        }

        dryWrite += seg;
        if (dryWrite >= dryCapacity)
            dryWrite -= dryCapacity;
        fifoPos += seg;
        farPos += seg;
        done += seg;
        if (fifoPos == kQ)
            runNear();
        if (farPos == farFragment)
            runFar();
    }

    lastWet = wetGain;
    lastDry = dryGain;
    haveLastGains = true;
}

void LivePreverb::feedDryLine (const float* const* channels, int numIn, int numSamples) noexcept
{
    applyDryDelayRequest();
    pickUpKernel();
    if (numChannels == 0 || channels == nullptr || numSamples <= 0 || numIn <= 0)
        return;

    const int nc = std::min (numIn, numChannels);
    for (int c = 0; c < nc; ++c)
    {
        float* line = dryLines[c].data();
        int w = dryWrite;
        for (int j = 0; j < numSamples; ++j)
        {
            line[w] = channels[c][j];
            if (++w == dryCapacity)
                w = 0;
        }
    }
    dryWrite = (int) (((int64_t) dryWrite + numSamples) % dryCapacity);
}

void LivePreverb::warm (const float* const* channels, int numIn, int numSamples, const float* const* feed) noexcept
{
    if (numChannels == 0 || channels == nullptr || numSamples <= 0 || numIn <= 0)
    {
        feedDryLine (channels, numIn, numSamples);
        return;
    }
    applyDryDelayRequest();
    pickUpKernel();
    if (feed == nullptr)
        feed = channels;

    const int nc = std::min (numIn, numChannels);
    for (int done = 0; done < numSamples;)
    {
        const int seg = std::min (numSamples - done, kQ - fifoPos);
        takeFeed (feed, nc, done, seg);
        fifoPos += seg;
        farPos += seg;
        done += seg;
        if (fifoPos == kQ)
        {
            // The near partitions are not fed; their stale history has left
            // them by the time warmResumeMargin() samples have been processed.
            for (int c = 0; c < numChannels; ++c)
                std::memcpy (feedLines[c].data(), feedLines[c].data() + kQ, sizeof (float) * kQ);
            fifoPos = 0;
        }
        if (farPos == farFragment)
            runFar();
    }
    feedDryLine (channels, numIn, numSamples);
}
