/*
 * Fills the callbacks of the Vault page's plates, so that a click, drag or menu choice ends up in
 * a handler or in one of the atomics of the processor's parts. Most edits follow one path: open an
 * EditHistory::Scope, store the value, mark the swell dirty where the edit affects it, then
 * refresh the controls that show it. The scope has to be opened before the store, since it covers
 * what happens until its block ends. Values that index or select something are clamped on the way
 * in. The lambdas capture this, and the page holding them is a member of the same controller.
 */
#include "VaultController.h"

#include "paths/UserFolders.h"

#include <atomic>

// How the Vault page's reports reach the handlers: one binding per plate.

void VaultController::bindBanks()
{
    auto& b = page.banks;
    b.onImportAudio = [this]
    { importAudio(); };
    b.onShowBank = [this] (int bank)
    {
        // Only bank 1 means prints; other numbers fall back to sources, so showingPrints stays 0
        // or 1. It has to be set first because rebuildSlotList picks its bank from it.
        showingPrints = bank == 1 ? 1 : 0;
        rebuildSlotList();
    };
    b.onSlotClicked = [this] (int slot)
    { slotClicked (slot); };
    // The choice handler uses the slot number the menu hands back, not the one that opened it.
    b.onSlotMenu = [this] (int slot)
    { page.showSlotMenu (slot, [this] (int s, VaultMenus::SlotItem item)
          { slotMenuChoice (s, item); }); };
    b.onSlotFilesDropped = [this] (int slot, const juce::StringArray& files)
    { importFiles (files, slot); };
    b.getSlotDragFile = [this] (int slot)
    { return slotDragFile (slot); };
    b.onDiscard = [this]
    {
        // The scope lives to the end of the block, so everything discardActive does falls inside
        // one step.
        EditHistory::Scope step (history, "Discard Evidence", true);
        discardActive();
    };
    b.onRename = [this]
    { renameActive(); };
    b.onCaptureMode = [this] (int mode)
    { capture.captureMode = mode; };
    b.onCapture = [this]
    {
        // Capture records what the audio thread hears: without one, arming would wait for ever.
        const int state = capture.captureState.load();
        // The armed and recording states pass even without running audio, so a capture under way
        // can still be disarmed or stopped after the device has gone. The state is read once, so
        // both comparisons judge the same value.
        if (! processor.runtime.audioRunning.load() && state != HostCapture::stateArmed && state != HostCapture::stateRecording)
            setStatus (SwellStudio::noAudioText());
        else
            capture.requestArmOrStop();
    };
    b.onLocatorLock = [this] (bool on)
    { capture.locatorLock = on; };
    b.onFallbackBars = [this] (int bars)
    { capture.fallbackBars = bars; };
}

void VaultController::bindLanes()
{
    auto& s = page.swell;
    s.onGesture = [this] (bool starting)
    {
        // A gesture brackets the reports of one drag: each begin needs its end, or the history is
        // left with an open gesture.
        if (starting)
            history.beginGesture();
        else
            history.endGesture();
    };
    s.onSourceSelection = [this] (int a, int b)
    {
        EditHistory::Scope step (history, "Move Selection");
        sourceSelectionChanged (a, b);
    };
    s.onTailStart = [this] (int t)
    {
        EditHistory::Scope step (history, "Move TAIL");
        // The tail start is an offset from the trim-in point, not a position in the source. With
        // trimIn at 1000 and t at 500, showSourceInLane puts the handle at 1500; a negative value
        // puts it at the end of the selection.
        vault.tailStart = t;
        settingsChanged();
        updateWorkflowHints();
    };
    // A drop on the lane names no slot, so -1 is passed where a drop on the bank passes its slot.
    s.onSourceFilesDropped = [this] (const juce::StringArray& files)
    { importFiles (files, -1); };
    s.onSwellTrims = [this] (int a, int b)
    {
        EditHistory::Scope step (history, "Trim Swell");
        // Trims are applied to the finished swell, so this handler updates the read-out and the
        // scope without calling markDirty, unlike the fades below.
        studio.swellTrimIn = a;
        studio.swellTrimOut = b;
        updateSwellSelLabel();
        refreshEvidenceScope();
    };
    s.onSwellFades = [this] (int fi, int fo)
    {
        EditHistory::Scope step (history, "Change Fades");
        studio.fadeIn = fi;
        studio.fadeOut = fo;
        markDirty();
        updateSwellSelLabel();
        // Writes the stored fades back to the fade controls, so they agree with handles dragged in
        // the lane.
        syncFadeControls();
    };
    s.onFadeFieldsEdited = [this] (const juce::String& in, const juce::String& out, int edited)
    {
        EditHistory::Scope step (history, "Change Fades");
        fadeFieldsEdited (in, out, edited);
    };
    s.onFadeCurve = [this] (int which, int curve)
    {
        // Here 0 selects the fade-in and any other number the fade-out. The curve is held to 0 to
        // 4, so a 7 is stored as 4.
        EditHistory::Scope step (history, "Change Fade Curve");
        (which == 0 ? studio.fadeInCurve : studio.fadeOutCurve) = juce::jlimit (0, 4, curve);
        markDirty();
        syncFadeControls();
    };
    s.onFadesReset = [this] (int which)
    {
        EditHistory::Scope step (history, "Reset Fades");
        resetFades (which);
    };
    s.getSwellDragFile = [this]
    { return swellDragFile(); };
}

void VaultController::bindButtons()
{
    auto& s = page.swell;
    s.onPlaySource = [this]
    { playSource(); };
    s.onSwellLength = [this] (int id)
    {
        EditHistory::Scope step (history, "Change Swell Length");
        swellLengthChosen (id);
    };
    s.onKeepPitch = [this] (bool on)
    {
        EditHistory::Scope step (history, "Keep Pitch");
        keepPitchChanged (on);
    };
    s.onCreateSwell = [this]
    { createSwell(); };
    s.onPlaySwell = [this]
    { playSwell(); };
    s.onPrint = [this]
    {
        EditHistory::Scope step (history, "Print", true);
        print();
    };
    s.onExport = [this]
    { exportWav(); };
    s.onReveal = [this]
    {
        // Before the first write lastWrittenFile is an empty File, and a written file may have
        // been moved since; both cases open the library folder instead. The folder is created
        // first so that there is something to reveal.
        if (lastWrittenFile.existsAsFile())
            lastWrittenFile.revealToUser();
        else
        {
            const auto dir = vaultLibraryDir();
            dir.createDirectory();
            dir.revealToUser();
        }
    };
    s.onSnap = [this] (int mode)
    {
        EditHistory::Scope step (history, "Change Snap");
        // The snap mode is stored without markDirty, as it does not make the present swell out of
        // date.
        studio.snapMode = juce::jlimit (0, 5, mode);
    };
    s.onLand = [this] (bool on)
    {
        EditHistory::Scope step (history, "Land at Source");
        processor.settings.chain.land = on;
        markDirty();
    };
}

void VaultController::bindFilter()
{
    auto& f = page.filter;
    f.onGesture = [this] (bool starting)
    {
        if (starting)
            history.beginGesture();
        else
            history.endGesture();
    };
    f.onTailType = [this] (int t)
    {
        EditHistory::Scope step (history, "Change Tail Type");
        // The tail type goes through the parameter, not straight into an atomic as the filter
        // settings do. The signal chain display is then drawn from routingMode, not from t.
        processor.pushParam ("tail_type", (float) t);
        page.swell.setSignalChain (processor.settings.chain.routingMode.load());
    };
    f.onAuditionTail = [this]
    {
        // The render check comes first, and it has already told the user why when it returns true.
        if (refuseWhileRendering())
            return;
        if (! processor.runtime.audioRunning.load())
            setStatus (SwellStudio::noAudioText());
        else
            studio.auditionForwardTail();
    };
    f.onFilterOn = [this] (bool on)
    {
        EditHistory::Scope step (history, "Filter");
        studio.filterOn = on;
        markDirty();
        // Refills the whole filter plate from the studio, which also ends any knob following
        // started by the tick.
        syncFilterControls();
    };
    f.onFilterMotion = [this] (bool on)
    {
        EditHistory::Scope step (history, "Filter Motion");
        studio.filterMotion = on;
        markDirty();
        syncFilterControls();
    };
    // Builds the callback for a list choice. The target is held by reference to an atomic in the
    // studio, which outlasts this function, while the limits are copied. A slope of 5 with limits
    // 0 and 1 is stored as 1.
    const auto choice = [this] (std::atomic<int>& target, int lo, int hi)
    {
        return [this, &target, lo, hi] (int v)
        {
            EditHistory::Scope step (history, "Change Filter");
            target = juce::jlimit (lo, hi, v);
            markDirty();
            refreshSwellCanvas();
        };
    };
    f.onSlope = choice (studio.filterSlope, 0, 1);
    f.onCurve = choice (studio.filterCurve, 0, 3);
    f.onMotionMode = choice (studio.filterMotionMode, 0, 2);
    f.onCutoff = [this] (int which, float hz)
    {
        EditHistory::Scope step (history, "Change Filter Cutoff", false, true);
        // The order of this table is the meaning of which: 0 and 1 are the high-pass start and
        // end, 2 and 3 the low-pass start and end. It must match the numbering the filter plate
        // reports. An index outside it stores nothing.
        std::atomic<float>* targets[] = { &studio.hpfStart, &studio.hpfEnd, &studio.lpfStart, &studio.lpfEnd };
        if (which >= 0 && which < 4)
            *targets[which] = hz;
        markDirty();
    };
    f.onDrive = [this] (float v)
    {
        EditHistory::Scope step (history, "Change Filter Character", false, true);
        studio.filterDrive = juce::jlimit (0.0f, 1.0f, v);
        markDirty();
        refreshSwellCanvas();
    };
}

//==============================================================================
