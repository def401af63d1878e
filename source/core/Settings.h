#pragma once

#include "engines/EngineInterfaces.h"

#include <array>
#include <atomic>
#include <mutex>

// The working settings as plain atomics, owned by the processor and handed by
// reference to each subsystem. Writers: the parameter dispatch (host threads,
// sometimes the audio thread) and the state loader; readers: any thread,
// lock-free. Only the engine knob arrays need a lock (EngineKnobs).

// Live Preverb's own settings.
struct LiveSettings
{
    std::atomic<bool> liveMode { false };
    std::atomic<float> liveWet { 1.0f }, liveDry { 1.0f }, livePitchBlend { 1.0f }, liveMix { 0.25f };
    std::atomic<int> liveTime { 3 }, liveFeel { 0 };
    std::atomic<float> liveShape { 0.5f };
};

// The tone chain both the swell render and the live kernel are built from.
struct ChainSettings
{
    std::atomic<float> pitchSemitones { 0.0f };
    std::atomic<int> routingMode { 0 }, delayFlavor { 0 };
    std::atomic<bool> delaySync { false };
    std::atomic<int> delayDivision { 3 };
    std::atomic<float> delayBlend { 0.0f };
    std::atomic<int> reverbFlavor { 0 };
    std::atomic<float> reverbBlend { 1.0f }, delaySwell { 0.5f }, delayDecay { 0.4f };
    std::atomic<int> delayStereo { 0 };
    std::atomic<bool> land { false };
};

// The eight swell macros.
struct MacroSettings
{
    std::atomic<float> pull { 0.5f }, tail { 0.35f }, ghost { 0.0f }, damage { 0.0f }, reveal { 1.0f }, width { 0.7f }, ringout { 0.35f }, level { 0.8f };
};

// The global output filters.
struct OutputSettings
{
    std::atomic<float> outHpf { 20.0f }, outLpf { 20000.0f };
    std::atomic<bool> outFilterWet { false };
};

// Change flags; the one-shot ones are consumed by exchange with false.
struct ChangeFlags
{
    std::atomic<bool> presetDirty { false }, suppressDirty { false }, swellSettingsChanged { true };
    std::atomic<bool> pullChanged { false }, editChanged { false }, liveKernelDirty { false };
};

// Engine knob values in layout order, in each knob's own units. State loads
// write them on host threads and renders read them: both go through `lock`.
// The editor thread may write single entries directly (a float store).
struct EngineKnobs
{
    std::array<float, rvengine::kNumDelayKnobs> delay {};
    std::array<float, rvengine::kNumReverbKnobs> reverb {};
    mutable std::mutex lock;

    std::array<float, rvengine::kNumDelayKnobs> delayCopy() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return delay;
    }
    std::array<float, rvengine::kNumReverbKnobs> reverbCopy() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return reverb;
    }
};

// Preferences of the machine rather than the session (never stored in it).
struct AheadSettings
{
    // The render thread makes the next swell's tail while the producer listens.
    std::atomic<bool> renderAhead { true };
};

struct Settings
{
    LiveSettings live;
    ChainSettings chain;
    MacroSettings macros;
    OutputSettings output;
    ChangeFlags flags;
    EngineKnobs knobs;
    AheadSettings ahead;
};

// Lifetime facts every subsystem reads: the session rate, whether
// prepareToPlay has run, whether an audio device is running (between
// prepareToPlay and releaseResources: only then can anything be heard or
// captured), and whether the plug-in is being torn down.
struct RuntimeState
{
    std::atomic<double> currentRate { 44100.0 };
    std::atomic<bool> prepared { false };
    std::atomic<bool> audioRunning { false };
    std::atomic<bool> shuttingDown { false };
};
