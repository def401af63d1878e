#pragma once

#include "core/AuditionPlayer.h"
#include "core/HostCapture.h"
#include "core/Transport.h"
#include "core/dsp/LiveSwitcher.h"
#include "core/dsp/OutputFilters.h"
#include "core/dsp/SwellEditStage.h"
#include "engines/EngineInterfaces.h"
#include "engines/ModernPitchShifter.h"
#include "state/UserPresets.h"
#include "vault/Vault.h"
#include "vault/VaultWriters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

class RevenantProcessor : public juce::AudioProcessor,
                          private juce::AudioProcessorValueTreeState::Listener
{
public:
    RevenantProcessor();
    ~RevenantProcessor() override;

    // ---- juce::AudioProcessor
    const juce::String getName() const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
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
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // ---- Parameters
    juce::AudioProcessorValueTreeState parameters;

    // Sets a parameter from a plain value so that the host sees the change.
    void pushParam (const juce::String& id, float plainValue);

    void applyLiveTimeIndex (int);
    void applyLiveFeel (int);
    void applyLiveShape (float);
    void applyPitchSemitones (float);
    void applyRoutingMode (int);
    void applyDelayFlavor (int);
    void applyDelaySync (bool);
    void applyDelayDivision (int);
    void applyDelayBlend (float);
    void applyReverbFlavor (int);
    void applyReverbBlend (float);
    void applyDelaySwell (float);
    void applyDelayDecay (float);
    void applyDelayStereoMode (int);
    void applyMacroTail (float);
    void applyMacroGhost (float);
    void applyMacroRingout (float);

    // The dispatch behind parameterChanged: clamps, stores the mirror and raises
    // the change flags. Public so the editor and tests can drive it directly.
    void dispatchParameter (const juce::String& parameterID, float newValue);

    // Mirrors of the parameters (all but `output`).
    std::atomic<bool> liveMode { false };
    std::atomic<float> liveWet { 1.0f }, liveDry { 1.0f }, livePitchBlend { 1.0f }, liveMix { 0.25f };
    std::atomic<int> liveTime { 3 }, liveFeel { 0 };
    std::atomic<float> liveShape { 0.5f }, pitchSemitones { 0.0f };
    std::atomic<int> routingMode { 0 }, delayFlavor { 0 };
    std::atomic<bool> delaySync { false };
    std::atomic<int> delayDivision { 3 };
    std::atomic<float> delayBlend { 0.0f };
    std::atomic<int> reverbFlavor { 0 };
    std::atomic<float> reverbBlend { 1.0f }, delaySwell { 0.5f }, delayDecay { 0.4f };
    std::atomic<int> delayStereo { 0 };
    std::atomic<float> pull { 0.5f }, tail { 0.35f }, ghost { 0.0f }, damage { 0.0f }, reveal { 1.0f }, width { 0.7f }, ringout { 0.35f }, level { 0.8f };
    std::atomic<float> outHpf { 20.0f }, outLpf { 20000.0f };
    std::atomic<bool> outFilterWet { false };

    // Change flags.
    std::atomic<bool> presetDirty { false }, suppressDirty { false }, swellSettingsChanged { true };
    std::atomic<bool> pullChanged { false }, editChanged { false }, liveKernelDirty { false };

    // Engine knob values in layout order, in each knob's own units.
    std::array<float, rvengine::kNumDelayKnobs> delayKnobs {};
    std::array<float, rvengine::kNumReverbKnobs> reverbKnobs {};

    // ---- Transport snapshot (written by the audio thread once per block)
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<int> hostNumerator { 4 }, hostDenominator { 4 };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostPpq { 0.0 };
    std::atomic<bool> hostLoopValid { false };
    std::atomic<double> hostLoopStart { 0.0 }, hostLoopEnd { 0.0 };
    std::atomic<bool> locatorMissing { false };

    // Clamped, fallback-filled view of the host transport; also used by tests.
    static TransportSnapshot readTransport (juce::AudioPlayHead* playHead, double* lastBarStartPpq = nullptr);

    // ---- Output stage
    void applyOutputFilterRT (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void pushLiveLatencyIfChanged();
    int computeLatencySamples() const;
    ScopeTap scope;
    std::function<void (float*)> scopeFeed();

    // ---- Engines: index = flavor; index 0 ("Off") stays empty.
    std::array<std::unique_ptr<DelayMachine>, rvengine::kNumDelayFlavors> delayEngines;
    std::array<std::unique_ptr<ReverbSpace>, rvengine::kNumReverbFlavors> reverbEngines;
    DelayMachine* delayEngine (int flavor) const noexcept;
    ReverbSpace* reverbEngine (int flavor) const noexcept;

    // ---- Threads and lifetime
    std::mutex renderLock;
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> prepared { false };
    void wakeRenderThread();
    bool renderThreadRunning() const;
    std::weak_ptr<int> aliveToken() const { return alive; }

    double getCurrentRate() const noexcept { return currentRate.load(); }

    // ---- Ember Vault, host capture and audition (core/VaultStages.cpp)
    Vault vault { renderLock, swellSettingsChanged };
    HostCapture capture;
    AuditionPlayer audition;

    juce::String importToSlot (int index, const juce::File& file, juce::int64 start, juce::int64 len) { return vault.importToSlot (index, file, start, len); }
    void clearSource (int index) { vault.clearSource (index); }
    void clearPrint (int index) { vault.clearPrint (index); }

    // Message thread (editor timer): moves a finished capture into the active
    // source slot. Returns the status line, or "" when nothing was finished.
    juce::String commitFinishedCaptureIfAny();

    // The sidecar's view of the current settings.
    SidecarInfo makeSidecarInfo() const;

    // ---- Session state and presets (state/StateDocument.cpp, state/PresetList.cpp)
    using PresetEntry = ::PresetEntry;
    juce::var getStateVar (bool includeVault = true);
    void setStateVar (const juce::var& state);
    void restoreVault (const juce::var& vaultObject);
    void restorePendingVault();
    bool hasPendingVault() const;

    std::atomic<bool> land { false };
    std::atomic<bool> stateApplied { false }, vaultRestored { false };
    std::vector<PresetEntry> presets; // factory entries first, then user presets
    std::atomic<int> currentPreset { -1 };

    juce::File presetsDir() const;
    void reloadUserPresets();
    bool loadPreset (int index); // applies the entry, clears presetDirty
    juce::File saveUserPreset (const juce::String& typedName); // empty File on failure
    bool deleteUserPreset (int index);
    void resetToDefault(); // the "Reset" state

    // The engine knob arrays are written by state loads on host threads and read
    // by renders: copy them under this short lock.
    mutable std::mutex knobLock;
    std::array<float, rvengine::kNumDelayKnobs> delayKnobsCopy() const
    {
        std::lock_guard<std::mutex> lock (knobLock);
        return delayKnobs;
    }
    std::array<float, rvengine::kNumReverbKnobs> reverbKnobsCopy() const
    {
        std::lock_guard<std::mutex> lock (knobLock);
        return reverbKnobs;
    }

    // Swell markers as the session stores them (samples at the current rate).
    struct SwellMarkers
    {
        int trimIn = 0, trimOut = 0, length = 0;
    };

    // ---- Live Preverb (core/LiveStage.cpp)
    LiveSwitcher live; // the two LivePreverb instances and their hand-over
    ModernPitchShifter livePitch; // pitch of the live wet feed

    // Kernel length (samples) the current tempo, metre and live settings ask for.
    int liveKernelLengthNow() const;
    // Fills a two-channel buffer of the kernel length with the live kernel
    // (render thread, or an offline preview).
    void buildLiveKernel (juce::AudioBuffer<float>& kernel);

    // ---- Swell render pipeline (vault/SwellRender.cpp)
    // BEGIN swell render section
    // Render buffers: two channels once used; they only grow.
    juce::AudioBuffer<float> tailBuffer; // forward wet render: the selection, then its tail
    juce::AudioBuffer<float> delayLayerBuffer; // the selection through the delay alone
    juce::AudioBuffer<float> swellBuffer; // finished swell after the Pull curve
    juce::AudioBuffer<float> swellRawBuffer; // finished swell before the Pull curve
    juce::AudioBuffer<float> parallelBuffer; // the reverb's copy in the parallel routing

    // Swell result state: written under renderLock, read lock-free.
    std::atomic<bool> swellValid { false };
    std::atomic<int> swellLength { 0 }, swellBodyLength { 0 };
    std::atomic<double> swellRate { 44100.0 };
    std::atomic<int> swellTrimIn { 0 }, swellTrimOut { 0 };
    std::atomic<int> fadeIn { 0 }, fadeOut { 0 };
    // Trims restored from a saved state, applied to the next swell of about the same length.
    std::atomic<bool> pendingSwellTrims { false };
    std::atomic<int> pendingSwellTrimIn { 0 }, pendingSwellTrimOut { 0 }, pendingSwellLength { 0 };
    std::atomic<float> syncedDelayMs { 0.0f };
    // The last host tempo above 1 BPM, for hosts that later report none.
    std::atomic<double> lastHostBpm { 0.0 };

    // Render settings.
    std::atomic<float> swellBars { 2.0f };
    std::atomic<bool> keepPitch { true };

    // Render flags.
    std::atomic<bool> renderRequested { false }, renderBusy { false }, swellRendering { false };
    std::atomic<bool> renderDone { false }, playAfterRender { false };

    // The offline pitch stage's own shifter.
    ModernPitchShifter swellPitchShifter;

    // Any thread: asks the render thread for a swell render.
    void requestRender (bool playAfter);
    // Renders the swell (or loads the viewed print); takes renderLock itself.
    void regenerateSwell();
    // The stages below run with renderLock held.
    int fillSource (juce::AudioBuffer<float>& buffer, bool unused = false);
    void applyPitch (juce::AudioBuffer<float>& buffer, int numSamples, float semitones);
    void applySwellFX (juce::AudioBuffer<float>& buffer, int numSamples, int tailType, double swellSeconds, float decayOverride, float diffuseBoost);
    void applyDelay (juce::AudioBuffer<float>& buffer, int numSamples, bool unused, double swellSeconds, float maxTimeMs, float feedbackBoost);
    void applyReverb (juce::AudioBuffer<float>& buffer, int numSamples, bool unused, double swellSeconds, float decayOverride, float diffuseBoost, float shimmerScale, float preDelayScale);
    // Re-applies Pull from swellRawBuffer into swellBuffer.
    void reshapeSwellMacro();
    // Message thread: plays the forward wet tail of the selection, or stops it.
    void auditionForwardTail();
    // Renders the forward wet tail into `dest` (caller holds renderLock); returns
    // its length, 0 when there is nothing to hear.
    int renderForwardTail (juce::AudioBuffer<float>& dest);
    // Swell length in samples at the current tempo, metre and swellBars.
    int swellLengthForTempo();
    // The tempo a render uses: host, last host tempo above 1, else 120.
    double swellTempo();
    // Scales the swell positions after a rate change; drops and re-requests the swell.
    void rescaleSwellState (double k);
    // END swell render section

    // ---- Swell edit stage, print and export (vault/SwellEdit.cpp, vault/SwellExport.cpp)
    // BEGIN swell edit section
    // Edit settings: written by the editor and the state loader, read once per
    // edit. The trims and fades belong to the render (above).
    std::atomic<int> fadeInCurve { 1 }, fadeOutCurve { 0 };
    std::atomic<bool> filterOn { false }, filterMotion { false };
    std::atomic<float> hpfStart { 20.0f }, hpfEnd { 20.0f };
    std::atomic<float> lpfStart { 20000.0f }, lpfEnd { 20000.0f };
    std::atomic<int> filterSlope { 1 }, filterCurve { 0 }, filterMotionMode { 0 };
    std::atomic<float> filterDrive { 0.25f };

    // The edit stage's stereo stage; used only under renderLock.
    StereoWidener stereoWidener;

    // Print slot filled by the last print, -1 when it filled none.
    std::atomic<int> lastPrintSlot { -1 };

    // The edit settings and macros as the edit stage uses them, clamped.
    EditSettings readEditSettings() const;
    // prepareToPlay, renderLock held: sets the widener up for the new rate.
    void prepareSwellEdit (double sampleRate);
    // Writes the edited swell into `out` and returns its length, 0 when there is
    // nothing to edit. Takes renderLock. The audition buffer is never resized.
    int applyEdit (juce::AudioBuffer<float>& out);

    // Message thread. The base file name of a processed swell, e.g.
    // "Revenant_BigRiser_2bars".
    juce::String resultBaseName() const;
    // Renders when needed, edits, filters and writes a 24-bit stereo WAV with its
    // sidecar into `folder` (never overwriting); optionally fills a print slot.
    // Returns the written file, or an empty File when nothing was written.
    juce::File writeProcessed (const juce::File& folder, const juce::String& baseName, bool printToSlot);
    // The sidecar of a WAV file, from the current settings. False when it could not be written.
    bool writeSidecar (const juce::File& wavFile, int samples, bool reverse);
    // The file handed to the host when the swell is dragged out.
    juce::File vaultRenderForDrag();

    // The editor's Print and Export WAV buttons: the written file (empty on
    // failure) and the status line to show.
    struct VaultActionResult
    {
        juce::File file;
        juce::String message;
    };
    VaultActionResult printSwell();
    VaultActionResult exportSwell();
    // END swell edit section

private:
    // State document pieces that belong to other subsystems.
    juce::var writeVaultVar();
    juce::var writeEditVar() const;
    void readEditVar (const juce::var& edit);
    void pushMirrorsToParameters();
    float outputParamValue() const;
    SwellMarkers swellMarkersForState() const;
    void storePendingSwellMarkers (const SwellMarkers& markers, bool valid);
    void dropRenderedSwell();
    void requestSwellRender (bool playAfter);

    static float gainFromDb (float db) noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer);
    void publishTransport (const TransportSnapshot& t) noexcept;

    // Stages and lifecycle steps that belong to the Vault, the Live Preverb and
    // the state document; each lives with its subsystem.
    void loadInitialPreset();
    void runRenderThreadWork();
    void prepareSubsystems (double sampleRate, int maxBlock);
    void prepareLive (double sampleRate, int maxBlock);
    void postPendingVaultRestore();
    void runCaptureStage (juce::AudioBuffer<float>& buffer, const TransportSnapshot& t, double lastBarStartPpq) noexcept;
    bool runAuditionStage (juce::AudioBuffer<float>& buffer) noexcept;
    void runLiveStage (juce::AudioBuffer<float>& buffer, float wetGain, float dryGain) noexcept;
    void abandonLiveCrossfade() noexcept;
    int liveKernelLengthForLatency() const;

public:
    // Live Preverb kernel job and tempo watch, run by the render thread.
    void rebuildLiveIR();
    void liveTempoWatch();

private:
    int livePitchLatency() const;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void markChanged (bool wakeForLive);
    void renderThreadLoop();
    void createEngines();

    class RenderThread;
    std::unique_ptr<RenderThread> renderThread;
    std::shared_ptr<int> alive = std::make_shared<int> (0);

    std::atomic<double> currentRate { 44100.0 };
    int preparedBlockSize = 0;
    std::atomic<float>* outputParam = nullptr;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;
    float outputDbSeen = std::numeric_limits<float>::quiet_NaN(); // the Output value the gain target was last set from
    OutputFilters outputFilters;
    int lastReportedLatency = -1;

    juce::AudioBuffer<float> liveFeed; // pitch-shifted wet feed, 2 x max block
    float livePitchTarget = 1.0f;
    int liveTempoWatchCount = 0;

    juce::CriticalSection pendingVaultLock;
    juce::var pendingVault;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RevenantProcessor)
};
