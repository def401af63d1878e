#include "core/dsp/LivePreverb.h"

#include "core/dsp/ConvolverSupport.h"

#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
constexpr int kQ = LivePreverb::kFragment;

inline float softClip (float x) noexcept
{
    if (x > 0.8f)
        return 0.8f + 0.2f * std::tanh ((x - 0.8f) * 5.0f);
    if (x < -0.8f)
        return -0.8f - 0.2f * std::tanh ((-0.8f - x) * 5.0f);
    return x;
}

// wet[j] = near[j] + far[j] (far may be null) + the reversed head taps' dot
// product with the feed from line[j + 1]. Eight partial sums let the
// compiler vectorise it without reassociation flags; on x86-64 the loader
// picks an AVX2/FMA build where the processor has them.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#endif
void
wetSegment (float* __restrict wet, const float* __restrict taps, const float* __restrict line, const float* nearWet, const float* farWet, int seg) noexcept
{
    for (int j = 0; j < seg; ++j)
    {
        const float* x = line + j + 1;
        float acc[8] = {};
        for (int i = 0; i < kQ; i += 8)
            for (int u = 0; u < 8; ++u)
                acc[u] += taps[i + u] * x[i + u];
        const float head = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
        wet[j] = nearWet[j] + (farWet != nullptr ? farWet[j] : 0.0f) + head;
    }
}
} // namespace

// A kernel as the audio side holds it: the head taps, the caller's
// partitions and the far part for the instance's FarConvolver.
struct LivePreverb::Kernel
{
    // Taps kQ..3F-1, all partitions in the caller; null when the kernel ends
    // within the FIR.
    std::unique_ptr<Convproc> nearConv;
    // Taps 3F..; null when the kernel ends before 3F.
    FarConvolver::KernelPtr far;
    // The first kQ taps, reversed, per instance channel.
    alignas (32) float head[2][kQ] {};
    int numChannels = 0;
    int farFragment = 0;
    int length = 0;
    int dryDelay = 0;

    ~Kernel()
    {
        if (nearConv == nullptr)
            return;
        std::lock_guard<std::mutex> lock (convolver::plannerMutex());
        nearConv->stop_process();
        nearConv->cleanup();
    }
};

namespace
{
// Taps [from, to) in a convolver with kQ-sample partitions only (as many as
// the range needs, in one level), so that it runs entirely in the caller and
// starts no thread. Null when it cannot be set up. The caller holds the
// planner lock.
std::unique_ptr<Convproc> makeNearConvolver (const float* const* kernel, int numKernelChannels, int channels, int from, int to)
{
    auto conv = std::make_unique<Convproc>();
    // A late cycle must never stop the convolver for good; the vector layout
    // roughly halves the multiply-add cost.
    conv->set_options (Convproc::OPT_LATE_CONTIN | Convproc::OPT_VECTOR_MODE);
    const auto size = (uint32_t) (to - from);
    if (conv->configure ((uint32_t) channels, (uint32_t) channels, size, (uint32_t) kQ, (uint32_t) kQ, (uint32_t) kQ, 0.0f) != 0)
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
    if (conv->start_process (0, SCHED_OTHER) != 0)
        return {};
    return conv;
}
} // namespace

void LivePreverb::KernelDeleter::operator() (Kernel* k) const noexcept { delete k; }

LivePreverb::LivePreverb() = default;

LivePreverb::~LivePreverb() { dropKernels(); }

// The audio side is stopped: take every kernel out of the far slot, wait for
// the worker to let go of them, and free them.
void LivePreverb::dropKernels() noexcept
{
    if (far != nullptr)
        far->setSlot (farSlot, nullptr);
    destroy (mailbox.exchange (0));
    if (current != nullptr)
    {
        destroy (reinterpret_cast<uintptr_t> (current));
        current = nullptr;
    }
}

int LivePreverb::farFragmentFor (double sampleRate, int maxBlock) noexcept
{
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    // The worker's deadline is a fragment: keep it at least as long in real
    // time as at 48 kHz, since its wake-up and scheduling jitter do not shrink
    // with the sample rate.
    const double minFragment = kMinFarFragment * rate / 48000.0;
    int f = kMinFarFragment;
    while ((f < maxBlock || f < minFragment) && f < kMaxFarFragment)
        f *= 2;
    return f;
}

namespace
{
int dryCapacityFor (double sampleRate, int maxBlock) noexcept
{
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    return (int) (9.0 * rate) + std::max (maxBlock, 1) + 8;
}
} // namespace

int LivePreverb::maxFarTaps (double sampleRate, int maxBlock) noexcept
{
    // The far history grows with this: size it for the longest kernel, not
    // for the whole dry line (which must also hold the other latencies).
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    const int longest = std::min (dryCapacityFor (rate, maxBlock), (int) std::ceil (kMaxKernelSeconds * rate));
    return std::max (0, longest - kFarStartFragments * farFragmentFor (rate, maxBlock));
}

void LivePreverb::SharedDryLine::prepare (double sampleRate, int maxBlock, int channels)
{
    capacity = dryCapacityFor (sampleRate, maxBlock);
    for (int c = 0; c < 2; ++c)
        lines[c].assign (c < std::clamp (channels, 1, 2) ? (size_t) capacity : 0, 0.0f);
    write = 0;
}

void LivePreverb::SharedDryLine::push (const float* const* channels, int nc, int numSamples) noexcept
{
    if (capacity <= 0 || numSamples <= 0)
        return;
    for (int c = 0; c < 2; ++c)
    {
        if (lines[c].empty())
            continue;
        float* line = lines[c].data();
        const float* in = c < nc ? channels[c] : nullptr;
        for (int j = 0, w = write; j < numSamples;)
        {
            const int n = std::min (numSamples - j, capacity - w);
            if (in != nullptr)
                std::memcpy (line + w, in + j, sizeof (float) * (size_t) n);
            else
                std::fill (line + w, line + w + n, 0.0f);
            j += n;
            w = w + n == capacity ? 0 : w + n;
        }
    }
    write = (int) (((int64_t) write + numSamples) % capacity);
}

void LivePreverb::prepare (double sampleRate, int maxBlock, int channels, FarConvolver* shared, int slot, const SharedDryLine* sharedDry)
{
    dropKernels();
    ready.store (false, std::memory_order_release);

    numChannels = std::clamp (channels, 1, 2);
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    farFragment = farFragmentFor (rate, maxBlock);
    dryCapacity = dryCapacityFor (rate, maxBlock);

    if (shared != nullptr)
    {
        ownFar.reset();
        far = shared;
        farSlot = std::clamp (slot, 0, FarConvolver::kSlots - 1);
    }
    else
    {
        if (ownFar == nullptr)
            ownFar = std::make_unique<FarConvolver>();
        far = ownFar.get();
        farSlot = 0;
        // Without it, kernels that reach the far taps are refused.
        ownFar->prepare (farFragment, numChannels, maxFarTaps (rate, maxBlock), rate);
    }

    sharedDryLine = sharedDry != nullptr && sharedDry->capacity == dryCapacity ? sharedDry : nullptr;
    for (int c = 0; c < 2; ++c)
    {
        const bool used = c < numChannels;
        dryLines[c].assign (used && sharedDryLine == nullptr ? (size_t) dryCapacity : 0, 0.0f);
        dryLines[c].shrink_to_fit();
        feedLines[c].assign (used ? (size_t) (2 * kQ) : 0, 0.0f);
        nearOut[c].assign (used ? (size_t) kQ : 0, 0.0f);
    }

    dryWrite = 0;
    fifoPos = 0;
    haveLastGains = false;
    dryDelay = std::clamp (requestedDryDelay.load(), 0, dryCapacity - 1);
    requestedDryDelay.store (dryDelay);
    dryDelayChanged.store (false);
}

void LivePreverb::setNonRealtime (bool nonRealtime) noexcept
{
    if (ownFar != nullptr)
        ownFar->setNonRealtime (nonRealtime);
}

LivePreverb::KernelPtr LivePreverb::buildKernel (const float* const* kernel, int numKernelChannels, int length) const
{
    if (kernel == nullptr || numKernelChannels < 1 || length < 1 || dryCapacity <= 0 || far == nullptr)
        return {};
    for (int c = 0; c < numKernelChannels; ++c)
        if (kernel[c] == nullptr)
            return {};

    try
    {
        KernelPtr k (new Kernel());
        k->numChannels = numChannels;
        k->farFragment = farFragment;
        k->length = length;

        for (int c = 0; c < numChannels; ++c)
        {
            const float* src = kernel[std::min (c, numKernelChannels - 1)];
            for (int i = 0; i < kQ; ++i)
                k->head[c][i] = (kQ - 1 - i) < length ? src[kQ - 1 - i] : 0.0f;
        }

        // The taps of the far fragments' slack stay with the caller's small
        // partitions.
        const int farStart = kFarStartFragments * farFragment;
        const int nearEnd = std::min (length, farStart);
        if (nearEnd > kQ)
        {
            std::lock_guard<std::mutex> lock (convolver::plannerMutex());
            convolver::makePlannerThreadSafe();
            k->nearConv = makeNearConvolver (kernel, numKernelChannels, numChannels, kQ, nearEnd);
            if (k->nearConv == nullptr)
                return {};
        }
        if (length > farStart)
        {
            const float* tail[2] {};
            for (int c = 0; c < numKernelChannels && c < 2; ++c)
                tail[c] = kernel[c] + farStart;
            k->far = far->buildKernel (tail, std::min (numKernelChannels, 2), length - farStart);
            if (k->far == nullptr)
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
    if (ownFar != nullptr)
        ownFar->setPosition ((std::max (samples, 0) % farFragment) / kQ * kQ);
}

bool LivePreverb::installKernel (KernelPtr kernel, int delaySamples)
{
    if (kernel == nullptr || kernel->numChannels != numChannels || kernel->farFragment != farFragment || dryCapacity <= 0)
        return false;
    if (kernel->far != nullptr && (far == nullptr || ! far->fits (*kernel->far)))
        return false;

    releaseRetired();
    kernel->dryDelay = std::clamp (delaySamples, 0, dryCapacity - 1);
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
    if (address == 0 || address == emptyAddress())
        return;
    auto* k = reinterpret_cast<Kernel*> (address);
    // The audio side has taken it out of the far slot; the worker may still
    // be finishing a fragment with it.
    if (far != nullptr && k->far != nullptr)
        far->waitUntilUnused (k->far.get());
    delete k;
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
    // Nobody frees the old kernel while the slot still holds it.
    if (far != nullptr)
        far->setSlot (farSlot, current != nullptr ? current->far.get() : nullptr);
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

void LivePreverb::takeFeed (const float* const* feed, int nc, int offset, int seg) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        float* line = feedLines[c].data() + kQ + fifoPos;
        if (c < nc)
            std::memcpy (line, feed[c] + offset, sizeof (float) * (size_t) seg);
        else
            std::fill (line, line + seg, 0.0f);
    }
}

// io = softClip (delayed dry x dry ramp + wet x wet ramp), in runs over
// which neither the write nor the read position of the dry line wraps, so
// that the sums vectorise; the clip only runs over a run that reaches it.
void LivePreverb::mixSegment (float* io, int c, const float* wet, int rampFrom, int seg, Ramps g) noexcept
{
    const bool ownLine = sharedDryLine == nullptr;
    const float* line = ownLine ? dryLines[c].data() : sharedDryLine->lines[c].data();
    int w = dryWrite;
    for (int j = 0; j < seg;)
    {
        int r = w - dryDelay;
        if (r < 0)
            r += dryCapacity;
        int n = std::min ({ seg - j, dryCapacity - w, dryCapacity - r });
        // A read ahead of the write (a delay near the capacity) must get the
        // old samples: the run stops before its writes reach them.
        if (r > w)
            n = std::min (n, r - w);
        float* __restrict out = io + j;
        if (ownLine)
            std::memcpy (dryLines[c].data() + w, out, sizeof (float) * (size_t) n);
        const float* __restrict dry = line + r;
        const auto from = (float) (rampFrom + j);
        float peak = 0.0f;
        if (wet != nullptr)
        {
            const float* __restrict x = wet + j;
            for (int i = 0; i < n; ++i)
            {
                const float rampPos = from + (float) i;
                const float v = dry[i] * (g.dryStart + g.dryStep * rampPos) + x[i] * (g.wetStart + g.wetStep * rampPos);
                out[i] = v;
                peak = std::max (peak, std::abs (v));
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float v = dry[i] * (g.dryStart + g.dryStep * (from + (float) i));
                out[i] = v;
                peak = std::max (peak, std::abs (v));
            }
        }
        // A NaN passes the clip unchanged either way.
        if (peak > 0.8f)
            for (int i = 0; i < n; ++i)
                out[i] = softClip (out[i]);
        j += n;
        w += n;
        if (w == dryCapacity)
            w = 0;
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
    const bool drivesFar = ownFar != nullptr && ownFar->isPrepared();
    // A shared convolver only moves on after every instance has read it.
    const int farBase = far != nullptr ? far->position() : 0;
    const bool readsFar = k != nullptr && k->far != nullptr;
    // A shared line already holds this call's input, from where its owner
    // started pushing it (dry delays stay far enough below the capacity
    // that no read meets a sample pushed after the one it goes with).
    const bool ownLine = sharedDryLine == nullptr;
    if (! ownLine)
        dryWrite = (int) (((int64_t) sharedDryLine->write - numSamples % dryCapacity + dryCapacity) % dryCapacity);

    float wet[2][kQ];
    int done = 0;
    while (done < numSamples)
    {
        // Segments never cross a near or far fragment boundary (F is a
        // multiple of kQ and far positions are kQ-aligned; a shared
        // convolver's owner hands over at most one far fragment per call).
        int seg = std::min (numSamples - done, kQ - fifoPos);
        if (drivesFar)
            seg = std::min (seg, far->fragmentSize() - far->position());

        // Take the feed first: it may be the buffer that is written below.
        takeFeed (feed, nc, done, seg);
        if (drivesFar)
            far->stage (feed, nc, done, seg);

        if (readsFar)
            far->want (farSlot); // marks the fragment this segment is in

        if (k != nullptr)
        {
            const int farAt = drivesFar ? far->position() : farBase + done;
            for (int c = 0; c < nc; ++c)
                wetSegment (wet[c], k->head[c], feedLines[c].data() + fifoPos, nearOut[c].data() + fifoPos, readsFar ? far->output (farSlot, c) + farAt : nullptr, seg);
        }

        for (int c = 0; c < nc; ++c)
            mixSegment (channels[c] + done, c, k != nullptr ? wet[c] : nullptr, done, seg, { dryStart, dryStep, wetStart, wetStep });

        dryWrite += seg;
        if (dryWrite >= dryCapacity)
            dryWrite -= dryCapacity;
        fifoPos += seg;
        done += seg;
        if (fifoPos == kQ)
            runNear();
        if (drivesFar)
            far->advance (seg);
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

    // A shared line is pushed by its owner, and process() finds its place.
    if (sharedDryLine != nullptr)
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
