#pragma once

#include "core/ChainInputs.h"
#include "core/HostCapture.h"
#include "core/OutputStage.h"
#include "core/RenderLock.h"
#include "core/Settings.h"
#include "core/Transport.h"
#include "core/dsp/LiveSwitcher.h"
#include "engines/ModernPitchShifter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <mutex>

// Live Preverb: the pitch-shifted wet feed, the two convolver instances and
// their hand-over, the kernel build and the tempo watch, and the latency the
// host is told. Threads: process() and abandonCrossfade() on the audio thread
// (lock-free); prepare() with the audio callback stopped and the render lock
// held; the kernel build and tempo watch on the render thread, the kernel
// build under the render lock (which guards the engines it renders with).
// A kernel that is due while the host runs ahead of the wall clock (or
// offline) is asked for at once, and the audio thread waits for it within the
// host's lead; kernelUrgent and kernelJobs carry that between the threads.
class LiveStage
{
public:
    struct Context
    {
        Settings& settings;
        const TransportState& transport;
        const RuntimeState& runtime;
        const HostCapture& capture;
        EngineChain& chain;
        OutputStage& output;
        RenderLock& renderLock;
    };

    explicit LiveStage (Context context);

    // Called on the render thread after a kernel was installed, or after Live
    // Preverb was switched off: the owner re-reports the latency on the message thread.
    std::function<void()> onLatencyMayHaveChanged;
    // Wakes the render thread; lock-free, so the audio thread may call it.
    std::function<void()> wakeRenderer;

    void prepare (double sampleRate, int maxBlock, int numOutputChannels);

    // Audio thread. Every host block is announced before it is worked on (in
    // chunks of at most the prepared size, chunkOffset samples into it).
    void beginHostBlock (int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer, float wetGain, float dryGain, bool nonRealtime, int chunkOffset = 0) noexcept;
    void abandonCrossfade() noexcept { live.abandonCrossfade(); }

    // Kernel length (samples) the current tempo, metre and live settings ask for.
    int liveKernelLengthNow() const;
    // The kernel length the live stage works to and the latency stands for:
    // exactly liveKernelLengthNow() after a change of the time, feel, metre or
    // rate; across tempo changes it moves only when the tempo asks for a
    // length more than 2% away (a drifting tempo neither rebuilds the kernel
    // nor moves the latency). Any thread, lock-free; true when it moved.
    bool refreshKernelLength() noexcept;
    int kernelLength() const noexcept { return wantedLength.load(); }
    // The latency to report: 0 when off; kernel + pitch latency + 2047 when on.
    // A pure function of the settings and the tempo (through refreshKernelLength),
    // known before the kernel is built.
    int computeLatencySamples() const;

    // Render thread: rebuilds and installs the kernel (takes the render lock).
    void rebuildLiveIR();
    // The render thread brackets a kernel job with these; between them, and
    // while the kernel is flagged dirty, the audio thread counts it as due.
    void beginKernelJob() noexcept;
    void endKernelJob() noexcept { kernelJobs.fetch_sub (1); }
    // Set by the audio thread when it waits for a due kernel: the render
    // thread skips its debounce (and a swell render waits its turn).
    std::atomic<bool> kernelUrgent { false };

    // Waits of the audio thread for a kernel, and how long they took in all (for measuring).
    uint64_t kernelWaits() const noexcept { return kernelWaitCount.load (std::memory_order_relaxed); }
    int64_t kernelWaitedNs() const noexcept { return kernelWaitedTotalNs.load (std::memory_order_relaxed); }
    // Render thread, every wake while on: a tempo that stays off the kernel's
    // length for two looks marks the kernel dirty.
    void liveTempoWatch();
    // Fills a two-channel buffer of the kernel length with the live kernel
    // (render thread under the render lock, or an offline preview).
    void buildLiveKernel (juce::AudioBuffer<float>& kernel);

    LiveSwitcher live; // the two LivePreverb instances and their hand-over
    ModernPitchShifter livePitch; // pitch of the live wet feed

private:
    Settings& settings;
    const TransportState& transport;
    const RuntimeState& runtime;
    const HostCapture& capture;
    EngineChain& chain;
    OutputStage& output;
    RenderLock& renderLock;

    juce::AudioBuffer<float> liveFeed; // pitch-shifted wet feed, 2 x max block
    float livePitchTarget = 1.0f;
    // The pitch shifter's latency, for the latency report on any thread
    // (prepare() may run beside the render thread's report).
    std::atomic<int> pitchLatency { 0 };
    std::atomic<int> liveTempoWatchCount { 0 }; // render thread; prepare() resets it beside it

    std::atomic<int> kernelJobs { 0 }; // kernel jobs running (render thread, state loads)
    std::atomic<uint64_t> kernelWaitCount { 0 };
    std::atomic<int64_t> kernelWaitedTotalNs { 0 };

    // What the kernel length was decided for: time, feel, metre and rate.
    std::atomic<uint64_t> wantedKey { 0 };
    std::atomic<int> wantedLength { -1 };
    uint64_t lengthKey() const noexcept;
    int dryDelayFor (int length) const noexcept;
    bool kernelDue() const noexcept;
    // Audio thread: when a kernel is due and the host's lead (or an offline
    // render) allows, asks for it at once and waits until it is in.
    void awaitDueKernel (bool nonRealtime) noexcept;
};
