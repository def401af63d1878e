/*
 * Swaps one convolution kernel for another without a click by running two LivePreverb instances
 * over the same input. The render side builds a kernel, claims the hand-over by moving the phase
 * to loading, installs, then publishes pending or idle. The audio side counts down a warm-up,
 * claims fading, mixes both outputs and flips the active index. The side that gives up a phase
 * stores its results first, so the other side finds them complete once it sees the new phase. Each
 * step in process() stages the far feed and pushes the dry line before an instance runs, and
 * advances the far convolver last.
 */
#include "core/dsp/LiveSwitcher.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
// Together these bound a wait to about 250 ms. A cross-fade of 4096 samples takes some 85 ms at 48
// kHz, so the limit is reached mainly when the host has stopped calling process().
constexpr int kWaitSteps = 50;
constexpr auto kWaitStep = std::chrono::milliseconds (5);
} // namespace

void LiveSwitcher::prepare (double sampleRate, int maxBlock, int channels)
{
    numChannels = std::clamp (channels, 1, 2);
    scratchCapacity = std::max (maxBlock, 1);
    dryLine.prepare (sampleRate, scratchCapacity, numChannels);
    // Instance i reads slot i of the shared convolver. Both get identical settings, which is why a
    // kernel built by one can be installed in the other.
    for (int i = 0; i < 2; ++i)
        instances[i].prepare (sampleRate, scratchCapacity, numChannels, &far, i, &dryLine);
    // Without it, kernels that reach the far taps are refused.
    far.prepare (LivePreverb::farFragmentFor (sampleRate, scratchCapacity), numChannels, LivePreverb::maxFarTaps (sampleRate, scratchCapacity), sampleRate);
    // Stages of one session hand their fragments over in different blocks
    // (by the turn the worker pool gave this one), so that the workers get
    // them a few at a time rather than all at once.
    if (far.isPrepared())
        far.setPosition ((far.turn() * LivePreverb::kFragment) % far.fragmentSize());
    pace.prepare (sampleRate, scratchCapacity);
    far.setPace (&pace);
    for (int c = 0; c < 2; ++c)
    {
        // A takes the outgoing instance's output during a fade, B the incoming one's, also while
        // it warms up unheard. A channel that is not in use gets no memory.
        scratchA[c].assign (c < numChannels ? (size_t) scratchCapacity : 0, 0.0f);
        scratchB[c].assign (c < numChannels ? (size_t) scratchCapacity : 0, 0.0f);
    }

    phase.store (idle);
    active.store (0);
    // In these three, -1 means "none". Zero is a real value: the first sample of a fade, or a
    // warm-up that has run out.
    crossfade.store (-1);
    warmup.store (-1);
    installed.store (-1);
    generation.store (0);
    seenGeneration = 0;
}

bool LiveSwitcher::kernelPending() const noexcept
{
    // A kernel counts as pending until its fade has ended. During loading the answer is false,
    // even if an earlier kernel was waiting.
    const int ph = phase.load (std::memory_order_acquire);
    return ph == pending || ph == fading;
}

void LiveSwitcher::setNonRealtime (bool nonRealtime) noexcept
{
    // Goes straight to the convolver, because an instance passes this setting on only to one it
    // owns.
    far.setNonRealtime (nonRealtime);
}

void LiveSwitcher::process (float* const* channels, int numIn, int numSamples, float wetGain, float dryGain, const float* const* feed) noexcept
{
    if (numChannels == 0 || channels == nullptr || numSamples <= 0 || numIn <= 0)
        return;

    const int nc = std::min (numIn, numChannels);
    // Read once per block. If the render side moves pending to loading meanwhile, this block
    // finishes with the old view, and the changed generation restarts the warm-up later.
    int ph = phase.load (std::memory_order_acquire);
    const bool warmingUp = ph == pending;

    if (ph == pending)
    {
        // A new kernel restarts the warm-up even if we never saw the phase
        // leave "pending" while it was loaded.
        const uint32_t gen = generation.load (std::memory_order_acquire);
        const int countdown = warmup.load (std::memory_order_relaxed);
        if (countdown < 0 || gen != seenGeneration)
        {
            // A length of 48000 gives 56192 samples: with blocks of 512 the countdown reaches 0
            // after 110 blocks, this one included, and the next block starts the fade.
            warmup.store (std::max (installed.load (std::memory_order_relaxed), 0) + kWarmupMargin, std::memory_order_relaxed);
            seenGeneration = gen;
        }
        else if (countdown == 0)
        {
            // The warm-up is over and the inactive instance has run long
            // enough with its kernel to be exact: fade it in.
            int expected = pending;
            // The render side may claim loading at the same moment, and only one exchange can
            // succeed. If it is the other one, no fade starts and the block runs as if nothing
            // were pending.
            if (phase.compare_exchange_strong (expected, fading, std::memory_order_acq_rel))
            {
                warmup.store (-1, std::memory_order_relaxed);
                crossfade.store (0, std::memory_order_relaxed);
                ph = fading;
            }
            else
            {
                ph = expected;
            }
        }
    }
    else if (ph != fading)
    {
        // Drops a leftover countdown so that the next pending kernel starts a full warm-up.
        warmup.store (-1, std::memory_order_relaxed);
    }

    for (int offset = 0; offset < numSamples;)
    {
        // One far fragment boundary at most per step: the instances read the
        // shared far output before it moves on.
        int n = std::min (numSamples - offset, scratchCapacity);
        // With a fragment of 512 at position 448, a block of 256 is run as 64 and then 192
        // samples.
        if (far.isPrepared())
            n = std::min (n, far.fragmentSize() - far.position());
        float* io[2] = { channels[0] + offset, nc > 1 ? channels[1] + offset : nullptr };
        const float* fd[2] = { nullptr, nullptr };
        if (feed != nullptr)
        {
            fd[0] = feed[0] + offset;
            fd[1] = nc > 1 ? feed[1] + offset : nullptr;
        }
        const float* const* feedPtr = feed != nullptr ? fd : nullptr;

        // Read again in each step, because a fade that ends inside the block changes it for the
        // remaining samples.
        const int a = active.load (std::memory_order_relaxed);
        LivePreverb& act = instances[a];
        LivePreverb& next = instances[1 - a];
        float* bufA[2] = { scratchA[0].data(), nc > 1 ? scratchA[1].data() : nullptr };
        float* bufB[2] = { scratchB[0].data(), nc > 1 ? scratchB[1].data() : nullptr };
        // Before anything is written over the input.
        far.stage (feedPtr != nullptr ? feedPtr : io, nc, 0, n);
        dryLine.push (io, nc, n);

        if (ph == fading)
        {
            // The instances work in place, so each needs its own copy of the input.
            for (int c = 0; c < nc; ++c)
            {
                std::memcpy (bufA[c], io[c], sizeof (float) * (size_t) n);
                std::memcpy (bufB[c], io[c], sizeof (float) * (size_t) n);
            }
            act.process (bufA, nc, n, wetGain, dryGain, feedPtr);
            next.process (bufB, nc, n, wetGain, dryGain, feedPtr);

            const int counter = crossfade.load (std::memory_order_relaxed);
            for (int c = 0; c < nc; ++c)
                for (int j = 0; j < n; ++j)
                {
                    // The weight is 0 at the first sample and 0.5 at sample 2048. The clamp holds
                    // it at 1 when a step runs past the end: from counter 3840, a step of 512
                    // plays its last 256 samples from the incoming instance alone.
                    const float t = std::clamp ((float) (counter + j) / (float) kCrossfadeLength, 0.0f, 1.0f);
                    io[c][j] = bufA[c][j] * (1.0f - t) + bufB[c][j] * t;
                }

            if (counter + n >= kCrossfadeLength)
            {
                // The index must change before the phase does: once the render side sees idle it
                // loads into 1 - active, which has to be the instance that was just faded out.
                active.store (1 - a, std::memory_order_release);
                crossfade.store (-1, std::memory_order_relaxed);
                phase.store (idle, std::memory_order_release);
                ph = idle;
            }
            else
            {
                crossfade.store (counter + n, std::memory_order_relaxed);
            }
        }
        else if (ph == pending)
        {
            // The shared far history is always complete: the incoming
            // instance only needs to run for the end of the warm-up.
            const int countdown = warmup.load (std::memory_order_relaxed);
            // The countdown drops only at the end of a host block, hence the offset. A step is at
            // most scratchCapacity long, so with that margin a countdown that began above the
            // limit still has more than settleLength() samples left at the first full run.
            if (countdown < 0 || countdown - offset > next.settleLength() + scratchCapacity)
            {
                next.feedDryLine (io, nc, n);
            }
            else
            {
                for (int c = 0; c < nc; ++c)
                    std::memcpy (bufB[c], io[c], sizeof (float) * (size_t) n);
                // This output is discarded; the run only fills the instance's history. It must
                // come before the active instance, which overwrites io, since feed may alias the
                // same channels.
                next.process (bufB, nc, n, wetGain, dryGain, feedPtr);
            }
            act.process (io, nc, n, wetGain, dryGain, feedPtr);
        }
        else
        {
            next.feedDryLine (io, nc, n);
            act.process (io, nc, n, wetGain, dryGain, feedPtr);
        }
        far.advance (n);
        offset += n;
    }

    if (warmingUp && ph == pending)
    {
        // Counted once per host block, not per step, and stopped at 0 because a negative value
        // would start the warm-up over.
        const int countdown = warmup.load (std::memory_order_relaxed);
        if (countdown > 0)
            warmup.store (std::max (countdown - numSamples, 0), std::memory_order_relaxed);
    }
}

void LiveSwitcher::abandonCrossfade() noexcept
{
    if (phase.load (std::memory_order_acquire) != fading)
        return;
    // The active index is left alone, so the outgoing instance stays the one heard. The warm-up
    // value of -1 makes the next block count down in full before it fades again.
    crossfade.store (-1, std::memory_order_relaxed);
    warmup.store (-1, std::memory_order_relaxed);
    phase.store (pending, std::memory_order_release);
}

bool LiveSwitcher::waitWhileCrossfading() const
{
    for (int i = 0; i < kWaitSteps; ++i)
    {
        if (phase.load (std::memory_order_acquire) != fading)
            return true;
        std::this_thread::sleep_for (kWaitStep);
    }
    return phase.load (std::memory_order_acquire) != fading;
}

// Claims the right to change kernels. Idle and pending can be claimed at once, a fade is waited
// for within the limit, and a load already in progress is refused. After success the caller must
// leave loading again on each path, or later installs would be refused.
bool LiveSwitcher::beginLoading()
{
    for (int attempt = 0;; ++attempt)
    {
        int ph = phase.load (std::memory_order_acquire);
        if (ph == idle || ph == pending)
        {
            if (phase.compare_exchange_strong (ph, loading, std::memory_order_acq_rel))
                return true;
            // The audio side changed the phase between the load and the exchange, so look again
            // without sleeping.
            continue;
        }
        if (ph != fading || attempt >= kWaitSteps)
            return false;
        std::this_thread::sleep_for (kWaitStep);
    }
}

LiveSwitcher::InstallResult LiveSwitcher::install (const float* const* kernel, int numKernelChannels, int length, int dryDelay)
{
    // Before the first kernel the installed length is -1, so that one takes the new-length path.
    if (length == installed.load (std::memory_order_acquire))
        return installSameLength (kernel, numKernelChannels, length, dryDelay);
    return installNewLength (kernel, numKernelChannels, length, dryDelay);
}

LiveSwitcher::InstallResult LiveSwitcher::installSameLength (const float* const* kernel, int numKernelChannels, int length, int dryDelay)
{
    if (length != installed.load (std::memory_order_acquire))
        return installNewLength (kernel, numKernelChannels, length, dryDelay);

    releaseRetired();
    // Built before the phase is claimed, so that a slow build does not hold up a warm-up or fade
    // in progress.
    auto k = instances[0].buildKernel (kernel, numKernelChannels, length);
    if (k == nullptr)
        return InstallResult::failed;
    if (! beginLoading())
        return InstallResult::busy;

    // Phase is "loading": the audio side neither starts a cross-fade nor
    // switches instances until we are done.
    const int target = 1 - active.load (std::memory_order_acquire);
    if (! instances[target].installKernel (std::move (k), dryDelay))
    {
        phase.store (idle, std::memory_order_release);
        return InstallResult::failed;
    }
    // Raised before pending is published, so an audio block that sees the phase also sees the new
    // count.
    generation.fetch_add (1, std::memory_order_acq_rel);
    phase.store (pending, std::memory_order_release);
    return InstallResult::sameLength;
}

LiveSwitcher::InstallResult LiveSwitcher::installNewLength (const float* const* kernel, int numKernelChannels, int length, int dryDelay)
{
    releaseRetired();
    auto k = instances[0].buildKernel (kernel, numKernelChannels, length);
    if (k == nullptr)
        return InstallResult::failed;
    if (! beginLoading())
        return InstallResult::busy;

    const int a = active.load (std::memory_order_acquire);
    // Goes to the instance being heard, which picks it up at its next block without warm-up or
    // fade.
    if (! instances[a].installKernel (std::move (k), dryDelay))
    {
        phase.store (idle, std::memory_order_release);
        return InstallResult::failed;
    }
    // The inactive instance is only heard after a same-length install has
    // replaced its kernel, so it gets none now (saving a second set-up).
    instances[1 - a].clearKernel();
    instances[1 - a].setDryDelay (dryDelay);
    installed.store (length, std::memory_order_release);
    phase.store (idle, std::memory_order_release);
    return InstallResult::newLength;
}

void LiveSwitcher::setDryDelay (int samples)
{
    // Both get the same delay, so the dry signal does not shift when the active index flips.
    for (auto& inst : instances)
        inst.setDryDelay (samples);
}

void LiveSwitcher::releaseRetired()
{
    for (auto& inst : instances)
        inst.releaseRetired();
}
