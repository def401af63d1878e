#pragma once

#include "core/AuditionPlayer.h"
#include "core/ChainInputs.h"
#include "core/HostCapture.h"
#include "core/Settings.h"
#include "core/Transport.h"
#include "core/dsp/StereoWidener.h"
#include "core/dsp/SwellEditStage.h"
#include "engines/ModernPitchShifter.h"
#include "vault/SwellTail.h"
#include "vault/TailCache.h"
#include "vault/Vault.h"
#include "vault/VaultWriters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// The offline swell workbench: renders the active source (or loads the viewed
// print) into a swell, re-shapes it with Pull, runs the edit stage, auditions
// the forward tail and writes prints, exports and drag-out files.
// Threads: renders run on the render thread (or the caller's, in tests and the
// batch renderer); the edit stage, audition and writers on the message thread.
// The Vault's render lock guards the slot banks, the engines and every buffer
// below; the result state, flags and edit settings are atomics read lock-free.
class SwellStudio
{
public:
    struct Context
    {
        Vault& vault;
        EngineRack& engines;
        Settings& settings;
        TransportState& transport;
        RuntimeState& runtime;
        AuditionPlayer& audition;
        HostCapture& capture;
    };

    explicit SwellStudio (Context context);

    // Called whenever a render is requested; the render thread's owner wakes it.
    std::function<void()> wakeRenderer;
    // The name prints and exports are labelled with (the current preset's);
    // "Swell" when none is set.
    std::function<juce::String()> presetLabel;
    // The session document without the Vault, recorded in every sidecar so the
    // swell can be rendered again from it. Left empty, sidecars carry no settings.
    std::function<juce::var()> settingsDocument;

    // ---- Preparation (renderLock held by the caller)
    void prepare (double sampleRate);
    // Renders need engines and buffers, not an audio device: before the host
    // prepares the plug-in they are prepared here at the session's working
    // rate, once. A later prepareToPlay prepares everything again.
    void prepareWorkbench();

    // Why the last render, edit or write produced nothing.
    enum class Problem : int
    {
        none,
        noSource,
        emptySelection,
        emptyPrint,
        outOfMemory,
        writeFailed
    };
    std::atomic<int> lastProblem { 0 };
    // The status line for a problem ("" for none).
    static juce::String problemText (Problem problem, const juce::File& folder = {});
    // The status line when something should play but cannot be heard.
    static juce::String noAudioText();

    // ---- Render buffers: two channels once used; they only grow.
    juce::AudioBuffer<float> tailBuffer; // forward wet render: the selection, then its tail
    juce::AudioBuffer<float> dryBuffer; // the selection with the pitch stage, each pass's input
    juce::AudioBuffer<float> delayLayerBuffer; // the selection through the delay alone
    juce::AudioBuffer<float> swellBuffer; // finished swell after the Pull curve
    juce::AudioBuffer<float> swellRawBuffer; // finished swell before the Pull curve
    std::vector<float> bloomCurve; // the delay layer's gain per body sample

    // ---- Swell result state: written under renderLock, read lock-free.
    std::atomic<bool> swellValid { false };
    std::atomic<int> swellLength { 0 }, swellBodyLength { 0 };
    std::atomic<double> swellRate { 44100.0 };
    std::atomic<int> swellTrimIn { 0 }, swellTrimOut { 0 };
    std::atomic<int> fadeIn { 0 }, fadeOut { 0 };
    // Trims restored from a saved state, applied to the next swell of about the same length.
    std::atomic<bool> pendingSwellTrims { false };
    std::atomic<int> pendingSwellTrimIn { 0 }, pendingSwellTrimOut { 0 }, pendingSwellLength { 0 };

    // ---- Render settings.
    std::atomic<float> swellBars { 2.0f };
    std::atomic<bool> keepPitch { true };

    // ---- Render flags.
    std::atomic<bool> renderRequested { false }, renderBusy { false }, swellRendering { false };
    std::atomic<bool> renderDone { false }, playAfterRender { false };
    // Bumped whenever the swell buffer gets new content or stops being valid,
    // so views can tell a new swell of the same length from the one they show.
    std::atomic<juce::uint64> swellStamp { 0 };

    // ---- Edit settings: written by the editor and the state loader, read once
    // per edit. The trims and fades belong to the render (above).
    std::atomic<int> fadeInCurve { 1 }, fadeOutCurve { 0 };
    std::atomic<bool> filterOn { false }, filterMotion { false };
    std::atomic<float> hpfStart { 20.0f }, hpfEnd { 20.0f };
    std::atomic<float> lpfStart { 20000.0f }, lpfEnd { 20000.0f };
    std::atomic<int> filterSlope { 1 }, filterCurve { 0 }, filterMotionMode { 0 };
    std::atomic<float> filterDrive { 0.25f };
    // The swell lane's snap (0 off, 1 bar ... 5 sixteenth): the window's view state, kept here so
    // it outlives the window for the undo history; never stored in the session.
    std::atomic<int> snapMode { 0 };

    // Print slot filled by the last print, -1 when it filled none.
    std::atomic<int> lastPrintSlot { -1 };

    // ---- Rendering
    // Any thread: asks the render thread for a swell render.
    void requestRender (bool playAfter);
    // Render thread: consumes a pending request and renders; false when none was pending.
    bool runRequestedRender();
    // Renders the swell (or loads the viewed print); takes renderLock itself.
    void regenerateSwell();
    // The stages below run with renderLock held.
    int fillSource (juce::AudioBuffer<float>& buffer);
    // `stop`, when given, is asked now and then and ends the stage early when true.
    void applyPitch (juce::AudioBuffer<float>& buffer, int numSamples, float semitones, const std::function<bool()>& stop = nullptr);
    // The delay and reverb over the buffer by the routing (tail type 0..5), in place.
    void applySwellFX (juce::AudioBuffer<float>& buffer, int numSamples, int tailType, double swellSeconds, float decayOverride, float diffuseBoost);
    // Re-applies Pull from swellRawBuffer into swellBuffer.
    void reshapeSwellMacro();
    // Swell length in samples at the current tempo, metre and swellBars.
    int swellLengthForTempo();
    // Scales the swell positions after a rate change; drops and re-requests the swell.
    void rescaleSwellState (double k);
    // Renders the forward wet tail into `dest` (caller holds renderLock); returns
    // its length, 0 when there is nothing to hear.
    int renderForwardTail (juce::AudioBuffer<float>& dest);
    // Message thread: plays the forward wet tail of the selection, or stops it.
    void auditionForwardTail();

    EngineChain& getChain() noexcept { return chain; }
    // False renders every pass on the render's own thread (the samples are the same).
    void setUseHelperThread (bool use) noexcept { swellTail.useHelper = use; }
    // False runs every reverb-fitting pass in full, to the end of its buffer and
    // from the input (the samples are the same).
    void setFittingShortcuts (bool use) noexcept { fittingShortcuts = use; }
    // Renders that ran the engines over the tail. A render whose tail depends on
    // nothing that changed since the last one (a blend, Pull or keep-pitch
    // change, Create Swell pressed again) takes that tail as it is.
    std::atomic<int> tailsRendered { 0 };
    // The next render makes its tail from scratch, and no tail is kept; takes renderLock.
    void forgetTail();

    // ---- Tails made ahead (render thread, renderLock held by the caller)
    enum class AheadResult
    {
        rendered, // the tail is made and kept
        alreadyMade, // in the buffers or kept from before
        nothingToRender, // no source, an empty selection or a viewed print
        gaveWay // `stop` said so: nothing half made is kept
    };
    // Makes the tail the current settings ask for, as the next render would,
    // without touching the swell or anything the window shows. `stop` is asked
    // between pieces of a few milliseconds.
    AheadResult renderTailAhead (const std::function<bool()>& stop);
    // Keeps the last render's tail among the recent ones, when it is whole
    // and not kept yet.
    void keepLastTail();
    // Whether renders keep the tail they replace among the recent ones (off:
    // none is kept, as in the batch renderer).
    void setKeepTails (bool keep);
    bool keepsTails() const noexcept { return keepTails; }
    const TailCache& recentTails() const noexcept { return tails; }
    // True while a render ahead holds renderLock; it gives way to any thread
    // that waits for the lock within a piece.
    std::atomic<bool> renderingAhead { false };
    // Any thread but the audio thread: the render lock for a view's refresh.
    // Not owned while a render holds it (a view never waits for a render),
    // but a render ahead gives way at once, so it is waited for, unless a
    // render asked for waits on it.
    std::unique_lock<RenderLock> lockForView();

    // ---- Edit stage
    // The edit settings and macros as the edit stage uses them, clamped.
    EditSettings readEditSettings() const;
    // Writes the edited swell into `out` and returns its length, 0 when there is
    // nothing to edit. Takes renderLock. The audition buffer is never resized.
    int applyEdit (juce::AudioBuffer<float>& out);

    // ---- Print, export, drag-out (message thread)
    // The base file name of a processed swell, e.g. "Revenant_BigRiser_2bars".
    juce::String resultBaseName() const;
    // Renders when needed, edits, filters and writes a 24-bit stereo WAV with its
    // sidecar into `folder` (never overwriting); optionally fills a print slot.
    // Returns the written file, or an empty File when nothing was written.
    // `written`, when given, receives the audio exactly as it went into the file.
    juce::File writeProcessed (const juce::File& folder, const juce::String& baseName, bool printToSlot, juce::AudioBuffer<float>* written = nullptr);
    // The sidecar of a WAV file, from the current settings. False when it could not be written.
    bool writeSidecar (const juce::File& wavFile, int samples, bool reverse);
    // The file handed to the host when the swell is dragged out.
    juce::File vaultRenderForDrag();

    // The written file (empty on failure) and the status line to show.
    struct VaultActionResult
    {
        juce::File file;
        juce::String message;
    };
    VaultActionResult printSwell();
    VaultActionResult exportSwell();

    // The sidecar's view of the current settings.
    SidecarInfo makeSidecarInfo() const;
    // Message thread (editor timer): moves a finished capture into the active
    // source slot. Returns the status line, or "" when nothing was finished.
    juce::String commitFinishedCaptureIfAny();

    // ---- Session markers
    struct SwellMarkers
    {
        int trimIn = 0, trimOut = 0, length = 0;
    };
    // The swell trims as a session stores them (samples at the current rate).
    SwellMarkers markersForState() const;
    // Restored markers wait for the next render of about the same length.
    void storePendingMarkers (const SwellMarkers& markers, bool valid);

private:
    Vault& vault;
    Settings& settings;
    TransportState& transport;
    RuntimeState& runtime;
    AuditionPlayer& audition;
    HostCapture& capture;
    EngineChain chain;
    RenderHelper renderHelper; // runs delay passes beside the render's own thread
    SwellTail swellTail { chain, renderHelper, runtime.shuttingDown };
    bool fittingShortcuts = true;

    // While `lastTail` holds the last render's recipe, tailBuffer and
    // delayLayerBuffer hold what that render left there (renderLock); whatever
    // else writes them forgets it.
    std::optional<TailRecipe> lastTail;
    int lastTailRendered = 0; // frames of tailBuffer its last pass wrote
    TailCache tails; // renderLock
    bool keepTails = false; // renderLock

    // What a render makes its tail from, and how (the steps before the reversal).
    struct TailPlan
    {
        double rate = 0.0, swellSec = 0.0;
        int selLen = 0, swellLen = 0, workLen = 0, tailOff = 0, tailOffC = 0, tailAvail = 0, dryLen = 0, ro = 0, routing = 0;
        bool fullTail = false, hasFx = false, delayOn = false, reverbOn = false, wantLayer = false, fitting = false;
        float lengthFactor = 0.0f, pitch = 0.0f, dB = 0.0f, rB = 1.0f, bloom = 0.5f;
        TailRecipe recipe;
    };
    // Reads the settings and the selection into `plan`, lays the tail buffer
    // out and fills the dry buffer; false when there is nothing to render.
    // `forSwell` also clears the swell buffer and notes the problem.
    bool planTail (TailPlan& plan, bool forSwell);
    // Makes tailBuffer (and the delay layer) hold the plan's tail: as the last
    // render left it, from the recent tails, or rendered now. Returns the
    // frames its last pass wrote, -1 on failure or when `stop` said so.
    // `reused` tells whether anything was rendered.
    int makeTail (const TailPlan& plan, const std::function<bool()>& stop, bool& reused);
    static float peakOf (const juce::AudioBuffer<float>& b, int start, int end);

    EngineRack& engines;
    bool workbenchPrepared = false; // renderLock
    void noteProblem (Problem p) noexcept { lastProblem.store ((int) p); }

    ModernPitchShifter swellPitchShifter; // the offline pitch stage's own shifter
    StereoWidener stereoWidener; // the edit stage's stereo stage

    JUCE_DECLARE_NON_COPYABLE (SwellStudio)
};
