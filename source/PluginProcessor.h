#pragma once

#include "core/AuditionPlayer.h"
#include "core/HostCapture.h"
#include "core/LiveStage.h"
#include "core/OutputStage.h"
#include "core/ParameterDispatch.h"
#include "core/RenderWorker.h"
#include "core/Settings.h"
#include "core/Transport.h"
#include "engines/EngineRack.h"
#include "state/EditHistory.h"
#include "state/SessionDocument.h"
#include "vault/RenderAhead.h"
#include "vault/SwellStudio.h"
#include "vault/Vault.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// The plug-in as the host sees it: buses, the thirty parameters and their
// dispatch into the settings, the block as a sequence of stage calls, latency
// and state chunks. Everything else lives in the subsystems it owns and wires
// together below (declared in construction order).
// Threads: processBlock on the audio thread; prepareToPlay and the state calls
// on host threads; parameterChanged on any host thread. renderLock guards the
// Vault, the engines, the swell buffers and the live kernel loading.
class RevenantProcessor : public juce::AudioProcessor,
                          private juce::AudioProcessorValueTreeState::Listener
{
public:
    // The Vault's rate before the host first prepares the plug-in.
    static constexpr double kWorkingRate = 48000.0;

    RevenantProcessor();
    ~RevenantProcessor() override;

    // ---- juce::AudioProcessor
    const juce::String getName() const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts and validators expect every program to have a name; presets stay
    // out of the host program list.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // ---- Parameters
    juce::AudioProcessorValueTreeState parameters;
    // Sets a parameter from a plain value so that the host sees the change.
    void pushParam (const juce::String& id, float plainValue);
    // The dispatch behind parameterChanged; public so the editor and tests can drive it.
    void dispatchParameter (const juce::String& parameterID, float newValue) { dispatch.dispatch (parameterID, newValue); }

    // ---- Subsystems, in construction order
    Settings settings;
    RuntimeState runtime;
    TransportState transport;
    RenderLock renderLock;
    Vault vault { renderLock, settings.flags.swellSettingsChanged };
    HostCapture capture;
    AuditionPlayer audition;
    EngineRack engines;
    OutputStage output { settings.output };
    SwellStudio studio { { vault, engines, settings, transport, runtime, audition, capture } };
    LiveStage liveStage { { settings, transport, runtime, capture, studio.getChain(), output, renderLock } };
    SessionDocument session { { settings, runtime, vault, studio, capture, audition } };
    // Makes the next swell's tail on the render thread while the producer listens.
    RenderAhead renderAhead { { studio, vault, settings, transport, runtime, [this]
        { return isNonRealtime(); },
        [this]
        { return liveKernelWaiting(); },
        [this]
        { return runtime.shuttingDown.load() || RenderWorker::shouldExit(); } } };
    ParameterDispatch dispatch { settings, [this]
        { renderWorker.wake(); } };
    // Edits made from the window; it outlives every editor and is never stored in the session.
    EditHistory history { { parameters, settings, vault, studio, renderLock, session.currentPreset, [this]
        { renderWorker.wake(); } } };

    // ---- Threads and lifetime
    void wakeRenderThread() { renderWorker.wake(); }
    bool renderThreadRunning() const { return renderWorker.isRunning(); }
    std::weak_ptr<int> aliveToken() const { return alive; }
    double getCurrentRate() const noexcept { return runtime.currentRate.load(); }

    // The reported latency follows Live Preverb; message thread.
    void pushLiveLatencyIfChanged();
    // Any thread, after a setting or the tempo may have moved the latency:
    // tells the host before returning wherever that is safe (any thread but
    // a VST3 host's audio thread), else has the render thread tell it now.
    void latencyMayHaveChanged();
    // Host or message thread, with Live Preverb on and the processor prepared:
    // builds and installs the kernel before returning (prepareToPlay, state
    // loads), so a host that renders at once has every swell from its first block.
    void buildLiveKernelNow();
    // Tells the host every parameter's current value again (the LV2 client
    // sends them with the next block). Any thread; on the audio thread only
    // where the LV2 client itself delivers parameters (it takes the same
    // listener locks for each).
    void announceValues();
    // Fills 512 floats from the output-level ring, oldest first (message thread).
    std::function<void (float*)> scopeFeed();

    // Clamped, fallback-filled view of the host transport; also used by tests.
    static TransportSnapshot readTransport (juce::AudioPlayHead* playHead, double* lastBarStartPpq = nullptr);

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override { dispatch.dispatch (parameterID, newValue); }
    void processChunk (juce::AudioBuffer<float>& buffer, int chunkOffset);
    void runRenderJobs();
    // A live kernel build, or any job, waits for the render thread.
    bool liveKernelWaiting() const;
    bool renderJobWaiting() const;
    int renderIdleWaitMs() const;
    // Every subsystem sized for the rate and block size (takes renderLock).
    void prepareSubsystems (double sampleRate, int maximumExpectedSamplesPerBlock);
    void postToMessageThread (std::function<void()> fn);
    float outputDb() const noexcept;

    RenderWorker renderWorker { { [this]
        { return renderIdleWaitMs(); },
        [this]
        { runRenderJobs(); },
        [this]
        {
            studio.renderBusy.exchange (false);
            studio.swellRendering.exchange (false);
        } } };
    std::shared_ptr<int> alive = std::make_shared<int> (0);

    int preparedBlockSize = 0;
    bool valuesAnnounced = false; // host thread (prepareToPlay)
    std::atomic<float>* outputParam = nullptr;
    // Sets the latency Live Preverb asks for; true when it changed. Any
    // thread but the audio thread; latencyLock orders the render thread's
    // updates with the host's and the message thread's (recursive: a host
    // may re-prepare the plug-in from inside the latency notification).
    bool setLiveLatency();
    // The kernel length follows the tempo; a move asks for a new kernel.
    void followKernelLength() noexcept;
    // The calling thread ran the last audio callback.
    bool onAudioThread() const noexcept;
    std::recursive_mutex latencyLock;
    int lastReportedLatency = -1;
    // What lastReportedLatency holds, for lock-free readers.
    std::atomic<int> reportedLatency { -1 };
    // The thread of the last audio callback (a host's parameter flush comes on it too).
    std::atomic<std::thread::id> audioThread {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RevenantProcessor)
};

// Defined with the editor, so the processor builds one without seeing any of
// the editor's headers (message thread).
juce::AudioProcessorEditor* createRevenantEditor (RevenantProcessor&);
