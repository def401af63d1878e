#pragma once

#include "core/dsp/HostPace.h"
#include "core/dsp/LivePreverb.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Click-free hand-over between live kernels with two LivePreverb instances.
//
// A kernel of the installed length goes into the inactive instance, which then
// warms up (installed length + 8192 samples) and is cross-faded in over 4096
// samples. A kernel of a new length replaces the active instance at once (the
// host latency changes with it anyway).
//
// Both instances use one FarConvolver (a slot each): the input spectra of the
// long taps are computed once, and a new kernel's far part is exact at once.
// They read one dry line too, which this pushes once per step. So the
// incoming instance does nothing during the warm-up but pick up requests, and
// runs in full for its last LivePreverb::settleLength() samples (its caller
// partitions refill their short history, its far slot's results arrive).
//
// The inactive instance only runs then and while it is faded in; otherwise it
// only picks up requests and its far slot is not computed.
//
// Threads: process() and abandonCrossfade() are the audio side and never wait,
// allocate or free. install*, waitWhileCrossfading, setDryDelay and
// releaseRetired belong to one non-audio thread (the render thread). prepare()
// runs while the audio side is stopped.
class LiveSwitcher
{
public:
    static constexpr int kCrossfadeLength = 4096;
    static constexpr int kWarmupMargin = 8192;

    enum class InstallResult
    {
        sameLength, // loaded into the inactive instance; warm-up and cross-fade follow
        newLength, // replaced the active instance; installedLength() changed
        busy, // a cross-fade was still running after waiting: try again later
        failed // bad kernel or convolver set-up failed; nothing changed
    };

    // Prepares both instances and resets the hand-over state (no kernel
    // installed, nothing pending, no cross-fade, no warm-up).
    void prepare (double sampleRate, int maxBlock, int numChannels);

    // ---- audio side -------------------------------------------------------
    // The live stage: hand-over bookkeeping, then the active instance (and the
    // inactive one while a kernel is pending), cross-fading when due.
    void process (float* const* channels, int numChannels, int numSamples, float wetGain, float dryGain, const float* const* feed) noexcept;

    // Stops a running cross-fade; the pending kernel settles again on the
    // next processed block.
    void abandonCrossfade() noexcept;

    void setNonRealtime (bool nonRealtime) noexcept;
    // Audio side: the host's pace, told of every host block, lets the far
    // part wait for a late result when the host runs ahead of real time.
    HostPace& hostPace() noexcept { return pace; }

    // ---- render side ------------------------------------------------------
    // Chooses the same-length or new-length path by the installed length.
    InstallResult install (const float* const* kernel, int numKernelChannels, int length, int dryDelay);
    InstallResult installSameLength (const float* const* kernel, int numKernelChannels, int length, int dryDelay);
    InstallResult installNewLength (const float* const* kernel, int numKernelChannels, int length, int dryDelay);

    // Waits up to 50 x 5 ms for a running cross-fade to end; true when none runs.
    bool waitWhileCrossfading() const;

    // Dry delay of both instances (before the first kernel, or without one).
    void setDryDelay (int samples);

    // Frees kernels that the audio side has let go of.
    void releaseRetired();

    // ---- state (any thread) -----------------------------------------------
    int activeIndex() const noexcept { return active.load (std::memory_order_acquire); }
    bool kernelPending() const noexcept;
    int crossfadeCounter() const noexcept { return crossfade.load (std::memory_order_relaxed); }
    int warmupCountdown() const noexcept { return warmup.load (std::memory_order_relaxed); }
    int installedLength() const noexcept { return installed.load (std::memory_order_acquire); }
    // The active instance has a kernel (before the first one only the delayed
    // dry signal is heard).
    bool kernelReady() const noexcept { return instances[activeIndex()].kernelReady(); }
    uint64_t lateCycles() const noexcept { return far.lateCycles(); }
    const FarConvolver& farConvolver() const noexcept { return far; }
    FarConvolver& farConvolver() noexcept { return far; }
    int dryLineCapacity() const noexcept { return instances[0].dryLineCapacity(); }

    LivePreverb& instance (int index) noexcept { return instances[index & 1]; }
    const LivePreverb& instance (int index) const noexcept { return instances[index & 1]; }

private:
    // Hand-over phase. The render side moves idle/pending -> loading -> idle or
    // pending; the audio side moves pending -> fading -> idle (or back to
    // pending when abandoned). Nobody but the audio side leaves "fading", so a
    // kernel is never loaded into the instance being faded in.
    enum Phase : int
    {
        idle = 0,
        pending = 1,
        fading = 2,
        loading = 3
    };

    bool beginLoading();

    HostPace pace;
    FarConvolver far; // outlives the instances' kernels
    LivePreverb::SharedDryLine dryLine; // both instances' input history, pushed once
    LivePreverb instances[2];
    std::vector<float> scratchA[2], scratchB[2];
    int scratchCapacity = 0;
    int numChannels = 0;

    std::atomic<int> phase { idle };
    std::atomic<int> active { 0 };
    std::atomic<int> crossfade { -1 };
    std::atomic<int> warmup { -1 };
    std::atomic<int> installed { -1 };
    std::atomic<uint32_t> generation { 0 };
    uint32_t seenGeneration = 0; // audio side
};
