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

#include <functional>
#include <mutex>

// Live Preverb: the pitch-shifted wet feed, the two convolver instances and
// their hand-over, the kernel build and the tempo watch, and the latency the
// host is told. Threads: process() and abandonCrossfade() on the audio thread
// (lock-free); prepare() with the audio callback stopped and the render lock
// held; the kernel build and tempo watch on the render thread, the kernel
// build under the render lock (which guards the engines it renders with).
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

    void prepare (double sampleRate, int maxBlock, int numOutputChannels);

    // Audio thread. Every host block is announced before it is worked on (in
    // chunks of at most the prepared size, chunkOffset samples into it).
    void beginHostBlock (int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer, float wetGain, float dryGain, bool nonRealtime, int chunkOffset = 0) noexcept;
    void abandonCrossfade() noexcept { live.abandonCrossfade(); }

    // Kernel length (samples) the current tempo, metre and live settings ask for.
    int liveKernelLengthNow() const;
    // The latency to report: 0 when off; kernel + pitch latency + 2047 when on.
    int computeLatencySamples() const;

    // Render thread: rebuilds and installs the kernel (takes the render lock).
    void rebuildLiveIR();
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
    int liveTempoWatchCount = 0;

    int kernelLengthForLatency() const;
};
