/*
 * Connects the Vault page to the processor's vault, swell studio and audition player: user actions
 * come in, change shared state, and the affected parts of the page are then refreshed. Actions
 * that touch slot audio or the swell first check whether a render is requested or running, and
 * checks are repeated inside dialog callbacks because a render can start while a dialog is open.
 * Changes that make the swell out of date set swellSettingsChanged, which playSwell and
 * swellDragFile read to decide whether it must be made again. Several vault writes happen under
 * the processor's render lock. Imports by chooser, file drop or text drop all end in finishImport.
 */
#include "VaultController.h"

#include "editor/VaultText.h"
#include "paths/UserFolders.h"

#include <cmath>
#include <set>

namespace
{
constexpr const char* kLoadSourceFirst = "Load a source first (drag audio in)";
constexpr const char* kWaitForRender = "Rendering swell... wait for it to finish, then try again";
} // namespace

// The page's callbacks are bound first and the page is then filled from what the processor already
// holds, so the controls show the current state and not their defaults.
VaultController::VaultController (RevenantProcessor& p, Hooks h)
    : processor (p), vault (p.vault), studio (p.studio), capture (p.capture), audition (p.audition), history (p.history), hooks (std::move (h))
{
    liveScope.feed = processor.scopeFeed();
    page.swell.setLiveView (&liveScope);
    page.onCloseVault = [this]
    { if (hooks.closeVault) hooks.closeVault(); };

    bindBanks();
    bindLanes();
    bindButtons();
    bindFilter();

    syncVaultControls();
    showSourceFromProcessor();
    refreshSwellCanvas();
    rebuildSlotList();
}

VaultController::~VaultController()
{
    *alive = false;
    // The chooser and the page's dialogs hold callbacks that capture this object, so both are let
    // go before the members those callbacks use are destroyed.
    importChooser.reset();
    page.dialogs.closeActiveDialog();
}

// Null means only that the active index is out of range. An empty slot still gives a valid
// pointer, so callers have to test its sample count as well.
const VaultSlot* VaultController::activeSourceSlot() const
{
    const int i = vault.activeSource;
    return i >= 0 && i < Vault::kNumSlots ? &vault.sources[(size_t) i] : nullptr;
}

// One flag is enough, so a render that has been requested but has not started yet already counts
// as busy.
bool VaultController::renderBusyOrRequested() const
{
    return studio.swellRendering.load() || studio.renderRequested.load() || studio.renderBusy.load();
}

// Returns true when the caller must give up, and has then already told the user why. createSwell
// and playSwell call renderBusyOrRequested directly where they should stay silent.
bool VaultController::refuseWhileRendering()
{
    // The render holds the Vault for its whole run; waiting here would freeze the window.
    if (! renderBusyOrRequested())
        return false;
    setStatus (kWaitForRender);
    return true;
}

void VaultController::markDirty()
{
    auto& flags = processor.settings.flags;
    if (! flags.suppressDirty.load())
        flags.presetDirty = true;
}

// Call this for a change that makes the printed swell out of date. Fade edits call markDirty
// alone, because they do not need a new render. In live mode the kernel flag is set before the
// render thread is woken, so the thread finds it when it looks.
void VaultController::settingsChanged()
{
    markDirty();
    processor.settings.flags.swellSettingsChanged = true;
    if (processor.settings.live.liveMode.load())
    {
        processor.settings.flags.liveKernelDirty = true;
        processor.wakeRenderThread();
    }
}

void VaultController::requestRender (bool playAfter)
{
    studio.requestRender (playAfter);
    // The lane lets go of the swell buffer before the render thread can write it.
    applyBusy (true);
    if (hooks.watchRender)
        hooks.watchRender();
}

void VaultController::emptySwellLane()
{
    page.swell.swellLane().clearSwell();
}

// A length of zero or less starts nothing, so callers can pass on the length they got without
// testing it.
void VaultController::startAudition (int kind, int length)
{
    if (length > 0)
        audition.start (kind, length);
}

// Leaves an audition of another kind playing. It only raises the stop flag and returns at once, so
// the sound may not have ended yet when the caller goes on.
void VaultController::stopAuditionOf (int kind)
{
    if (audition.auditionPlaying.load() && audition.auditionKind.load() == kind)
        audition.auditionStopping = true;
}

//==============================================================================
void VaultController::importAudio()
{
    if (refuseWhileRendering())
        return;
    const auto folder = lastImportFolder.isDirectory() ? lastImportFolder : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Kept as a member because launchAsync returns at once and the chooser has to live until its
    // callback has run.
    importChooser = std::make_unique<juce::FileChooser> ("Import audio into Revenant", folder, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.ogg;*.caf");
    // The callback holds only a weak reference, so it can tell that the controller is gone before
    // it touches a member.
    std::weak_ptr<bool> token = alive;
    importChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, [this, token] (const juce::FileChooser& chooser)
        {
        if (token.expired())
            return;
        const auto file = chooser.getResult();
        if (! file.existsAsFile())
            return;
        lastImportFolder = file.getParentDirectory();
        // Tested again because a render may have started while the chooser was open. The folder is
        // remembered before this, so a refused import still reopens in the same place.
        if (refuseWhileRendering())
            return;
        // Opened after the early returns, so a cancelled or refused import never begins a history
        // step.
        EditHistory::Scope step (history, "Import Audio", true);
        DropOutcome outcome;
        // The file check runs first and a file that fails it never reaches the vault. Either
        // failure gives the same general message, to which finishImport adds the importer's reason
        // if there is one.
        if (checkDropFile (file) == DropFileCheck::ok && importToSlot (vault.activeSource, file, 0, 0))
        {
            outcome.imported = 1;
            outcome.firstFile = file;
        }
        else
            outcome.message = rvdrop::kCouldNotImport;
        finishImport (outcome); });
}

void VaultController::slotClicked (int slot)
{
    if (slot < 0 || slot >= Vault::kNumSlots || refuseWhileRendering())
    {
        // The clicked button has already toggled itself, so the list is rebuilt to put the
        // selection back on the slot that is really active.
        rebuildSlotList();
        return;
    }
    setLiveView (false);
    if (showingPrints == 1)
    {
        bool holdsAudio = false;
        {
            // The lock covers only the vault writes. Whether the slot holds audio is copied out
            // under it, so the choice below needs no second look at the slot.
            std::lock_guard<RenderLock> lock (processor.renderLock);
            vault.activePrint = slot;
            holdsAudio = vault.prints[(size_t) slot].numSamples > 0;
            vault.viewingPrint = holdsAudio;
            processor.settings.flags.swellSettingsChanged = true;
            vault.vaultChanged = true;
        }
        // Three cases: a filled print becomes the swell at once; an empty print slot with a source
        // selection gets a render without playback; with no selection, for example trims 0 and 0,
        // the lane is only refreshed.
        if (holdsAudio)
        {
            studio.regenerateSwell(); // copies the print into the swell
            refreshSwellCanvas();
        }
        else if (vault.trimIn.load() < vault.trimOut.load())
            requestRender (false);
        else
            refreshSwellCanvas();
    }
    else
    {
        EditHistory::Scope step (history, "Select Source Slot");
        {
            // The new slot and its selection change under one lock, so code taking the same lock
            // never sees the new slot with the old trims. The page is refreshed after the lock is
            // released.
            std::lock_guard<RenderLock> lock (processor.renderLock);
            vault.activeSource = slot;
            vault.selectWholeActiveSource();
        }
        syncVaultControls();
        if (hooks.syncFrontControls)
            hooks.syncFrontControls();
        refreshWaveform();
        emptySwellLane();
        updateSwellSelLabel();
    }
    rebuildSlotList();
}

void VaultController::slotMenuChoice (int slot, VaultMenus::SlotItem item)
{
    if (refuseWhileRendering())
        return;
    // Shared by the direct discard and the confirmed bulk discard. The bulk callback runs after
    // this method has returned, so it takes its own copy of the lambda.
    const auto afterDiscard = [this] (bool sourcesTouched)
    {
        if (sourcesTouched)
            refreshWaveform();
        emptySwellLane();
        updateSwellSelLabel();
        rebuildSlotList();
    };
    if (item == VaultMenus::slotDiscard)
    {
        EditHistory::Scope step (history, "Discard Evidence", true);
        if (showingPrints == 1)
            vault.clearPrint (slot);
        else
            vault.clearSource (slot);
        afterDiscard (showingPrints == 0);
        return;
    }
    const auto q = VaultMenus::bulkQuestion (item);
    page.dialogs.confirmBulk (q.title, q.message, [this, item, afterDiscard]
        {
        // The question is answered later, so a render may have begun since the menu was opened.
        if (refuseWhileRendering())
            return;
        EditHistory::Scope step (history, VaultMenus::bulkQuestion (item).title, true);
        for (int i = 0; i < Vault::kNumSlots; ++i)
        {
            // Each test names the one item that spares that bank: discarding all prints skips the
            // sources, discarding all sources skips the prints, and any other bulk item empties
            // both.
            if (item != VaultMenus::slotDiscardAllPrints)
                vault.clearSource (i);
            if (item != VaultMenus::slotDiscardAllSources)
                vault.clearPrint (i);
        }
        // Clearing only the prints leaves the source waveform and the swell lane as they are.
        if (item == VaultMenus::slotDiscardAllPrints)
        {
            updateSwellSelLabel();
            rebuildSlotList();
        }
        else
            afterDiscard (true); });
}

void VaultController::discardActive()
{
    if (refuseWhileRendering())
        return;
    if (showingPrints == 1)
        vault.clearPrint (vault.activePrint);
    else
    {
        vault.clearSource (vault.activeSource);
        refreshWaveform();
    }
    emptySwellLane();
    updateSwellSelLabel();
    rebuildSlotList();
}

void VaultController::renameActive()
{
    // The bank and slot are fixed when the question opens, so the name goes to that slot even if
    // the user selects another one before answering.
    const bool prints = showingPrints == 1;
    const int slot = prints ? vault.activePrint : vault.activeSource;
    const bool valid = slot >= 0 && slot < Vault::kNumSlots;
    const auto current = valid ? (prints ? vault.prints : vault.sources)[(size_t) slot].name : juce::String();
    page.dialogs.askForName (current, [this, prints, slot, valid] (const juce::String& name)
        {
        if (! valid || refuseWhileRendering())
            return;
        EditHistory::Scope step (history, "Rename Slot", true);
        {
            std::lock_guard<RenderLock> lock (processor.renderLock);
            // The vault is told before the name is overwritten, while the slot still has its old
            // content, and both happen under the same lock.
            vault.slotWillChange (prints, slot);
            (prints ? vault.prints : vault.sources)[(size_t) slot].name = name.trim();
            vault.vaultChanged = true;
        }
        rebuildSlotList(); });
}

void VaultController::sourceSelectionChanged (int a, int b)
{
    const auto* slot = activeSourceSlot();
    const int n = slot != nullptr ? slot->numSamples : 0;
    // The ends may arrive in either order and may lie outside the source. With 1000 samples, a =
    // 1200 and b = 300 give trim in 300 and trim out 1000. Without a slot, n is 0 and both trims
    // become 0.
    const int in = juce::jlimit (0, n, juce::jmin (a, b));
    vault.trimIn = in;
    vault.trimOut = juce::jlimit (in, n, juce::jmax (a, b));
    vault.tailStart = -1;
    // Marks the swell out of date without requesting a render, so dragging a selection does not
    // queue one for each move; the next play or drag-out makes it anew.
    settingsChanged();
    emptySwellLane();
    updateSwellSelLabel();
    refreshEvidenceScope();
    updateSelectionLabel (a, b);
}

void VaultController::playSource()
{
    // A second press while the source plays acts as a stop button.
    if (audition.auditionPlaying.load() && audition.auditionKind.load() == AuditionPlayer::kindSource)
    {
        audition.auditionStopping = true;
        return;
    }
    if (! processor.runtime.audioRunning.load())
    {
        setStatus (activeSourceSlot() != nullptr ? SwellStudio::noAudioText() : juce::String (kLoadSourceFirst));
        return;
    }
    // Whatever plays fades out before its clip is overwritten.
    audition.stopAndWait();
    const auto* slot = activeSourceSlot();
    const int a = vault.trimIn.load(), b = vault.trimOut.load();
    // The selection must fit both the stated length and the buffer really held, since the copy
    // below reads straight from that buffer.
    if (slot == nullptr || a >= b || b > juce::jmin (slot->numSamples, slot->audio.getNumSamples()) || slot->audio.getNumChannels() < 1)
        return;
    auto& clip = audition.getClipBuffer();
    // A selection longer than the clip buffer is cut to the buffer's length.
    const int n = juce::jmin (clip.getNumSamples(), b - a);
    if (n <= 0)
        return;
    const auto& src = slot->audio;
    for (int c = 0; c < clip.getNumChannels(); ++c)
    {
        // A two-channel source keeps left and right, and clip channels beyond the second repeat
        // the right one. A source with any other channel count plays its first channel everywhere.
        if (src.hasBeenCleared())
            clip.clear (c, 0, n);
        else
            clip.copyFrom (c, 0, src, src.getNumChannels() == 2 ? juce::jmin (c, 1) : 0, a, n);
        // Ramps of 3 ms at both ends avoid clicks: at 44100 Hz that is 132 samples. The cap of n /
        // 2 keeps the ramps from overlapping, so a 100-sample clip gets 50 and 50. A single sample
        // gives d = 0, which skips the loop and its division.
        const int d = juce::jmin ((int) std::floor (0.003 * processor.getCurrentRate()), n / 2);
        auto* x = clip.getWritePointer (c);
        for (int k = 0; k < d; ++k)
        {
            const float g = (float) k / (float) d;
            x[k] *= g;
            x[n - 1 - k] *= g;
        }
    }
    startAudition (AuditionPlayer::kindSource, n);
}

void VaultController::fadeFieldsEdited (const juce::String& inText, const juce::String& outText, int edited)
{
    // Without a swell the fades are kept for the next one, at most a minute long.
    const double rate = VaultText::fadeRate (studio.swellRate.load());
    // The limit is the trimmed length, not the whole swell: trims of 1000 and 5000 leave 4000
    // samples for the fades.
    const int kept = studio.swellValid.load() ? juce::jmax (0, studio.swellTrimOut.load() - studio.swellTrimIn.load())
                                              : (int) (60.0 * rate);
    const auto f = VaultText::fadesFromTexts (inText, outText, edited, studio.swellRate.load(), kept);
    studio.fadeIn = f.fadeIn;
    studio.fadeOut = f.fadeOut;
    markDirty();
    refreshSwellCanvas();
    syncFadeControls(); // the fields show what was kept, also while a render runs
}

// 0 resets the fade-in only, 1 the fade-out only, and another value resets both.
void VaultController::resetFades (int which)
{
    const auto safe = VaultText::safetyFades (studio.swellRate.load());
    if (which != 1)
        studio.fadeIn = safe.fadeIn;
    if (which != 0)
        studio.fadeOut = safe.fadeOut;
    markDirty();
    refreshSwellCanvas();
    syncFadeControls();
}

void VaultController::swellLengthChosen (int itemId)
{
    const float bars = VaultText::swellBarsForItem (itemId, processor.transport.hostNumerator.load());
    // Compared before the new value is stored, as the test could not see a change afterwards.
    // Choosing the same length again marks nothing, but still renders again if there is a valid
    // swell.
    if (bars != studio.swellBars.load())
        settingsChanged();
    studio.swellBars = bars;
    if (studio.swellValid.load())
        requestRender (false);
    else
        refreshSwellCanvas();
}

void VaultController::keepPitchChanged (bool on)
{
    // Follows the same order as swellLengthChosen: compare, store, then render again only if a
    // swell already exists.
    if (on != studio.keepPitch.load())
        settingsChanged();
    studio.keepPitch = on;
    if (studio.swellValid.load())
        requestRender (false);
    else
        refreshSwellCanvas();
}

void VaultController::createSwell()
{
    if (renderBusyOrRequested())
        return;
    const auto* slot = activeSourceSlot();
    if (slot == nullptr || slot->numSamples < 1)
    {
        setStatus (kLoadSourceFirst);
        return;
    }
    // Only asks the current audition to stop; the render is requested without waiting for the fade
    // to end.
    if (audition.auditionPlaying.load())
        audition.auditionStopping = true;
    requestRender (true);
    setStatus ("Rendering swell...");
}

void VaultController::playSwell()
{
    if (audition.auditionPlaying.load() && audition.auditionKind.load() == AuditionPlayer::kindPrintedSwell)
    {
        audition.auditionStopping = true;
        return;
    }
    if (renderBusyOrRequested())
        return;
    // A missing or outdated swell is rendered first and plays when it is done, so this press never
    // plays old settings. That needs a source selection that is not empty. It comes before the
    // audio check, so the render is requested even while no audio is running.
    if (! studio.swellValid.load() || processor.settings.flags.swellSettingsChanged.load())
    {
        if (vault.trimIn.load() < vault.trimOut.load())
        {
            requestRender (true);
            setStatus ("Rendering swell with current settings...");
        }
        else
            setStatus (kLoadSourceFirst);
        return;
    }
    if (! processor.runtime.audioRunning.load())
    {
        setStatus (SwellStudio::noAudioText());
        return;
    }
    // Trims and fades are applied into the clip buffer on each play, which is why editing them
    // does not call for a render.
    startAudition (AuditionPlayer::kindPrintedSwell, studio.applyEdit (audition.getClipBuffer()));
    setStatus ("Playing swell");
}

void VaultController::print()
{
    if (refuseWhileRendering())
        return;
    const auto r = studio.printSwell();
    if (r.file.existsAsFile())
    {
        lastWrittenFile = r.file;
        // Switches to the print bank only after the file exists, so the new print is in view; a
        // failed print leaves the bank as it was.
        showingPrints = 1;
        setStatus (r.message);
        rebuildSlotList();
    }
    else
        setStatus (r.message);
}

void VaultController::exportWav()
{
    if (refuseWhileRendering())
        return;
    const auto r = studio.exportSwell();
    if (r.file.existsAsFile())
    {
        lastWrittenFile = r.file;
    }
    setStatus (r.message);
}

juce::File VaultController::slotDragFile (int slot)
{
    if (slot < 0 || slot >= Vault::kNumSlots)
        return {};
    const bool prints = showingPrints == 1;
    const auto& s = (prints ? vault.prints : vault.sources)[(size_t) slot];
    // An empty slot, or one whose buffer is shorter than its stated length, gives no file, so the
    // writer is not asked to read past the buffer.
    if (s.numSamples <= 0 || s.audio.getNumSamples() < s.numSamples)
        return {};
    const auto dir = vaultCapturesDir();
    dir.createDirectory();
    // A target that moves the file takes it out of the folder; the next drag of the slot still
    // gets a name of its own, so it never meets the first one where that went.
    static std::set<juce::String> handedOut;
    const auto base = VaultText::slotDragBaseName (prints, slot, s.name);
    auto name = base;
    // Names already given out are skipped: if "Kick" was used, the next drags get "Kick(2)" and
    // then "Kick(3)". The set is static, so it is shared by all controllers in the process and
    // outlives each of them.
    for (int i = 2; handedOut.count (dir.getChildFile (name + ".wav").getFullPathName()) > 0; ++i)
        name = base + "(" + juce::String (i) + ")";
    const auto file = writeSlotWav (s, dir, name, processor.getCurrentRate());
    // Only a file that was really written uses up its name, so a failed write can try the same one
    // again.
    if (file.existsAsFile())
        handedOut.insert (file.getFullPathName());
    return file;
}

juce::File VaultController::swellDragFile()
{
    if (refuseWhileRendering())
        return {};
    // What is dragged is what the lane shows: a swell made from other audio or settings is made
    // anew first (the tail rendered ahead keeps that quick).
    const bool stale = ! studio.swellValid.load() || processor.settings.flags.swellSettingsChanged.load();
    if (stale)
    {
        // The drag needs its file before this method returns, so the swell is made here directly
        // and not through requestRender as in playSwell.
        studio.regenerateSwell();
        refreshSwellCanvas();
        updateSwellSelLabel();
        refreshEvidenceScope();
        // Both conditions are tested again, because a swell that is still invalid or outdated
        // would not match the settings shown. The status gives the studio's reason, or a general
        // one if it has none.
        if (! studio.swellValid.load() || processor.settings.flags.swellSettingsChanged.load())
        {
            const auto why = SwellStudio::problemText ((SwellStudio::Problem) studio.lastProblem.load());
            setStatus ("Nothing dragged: " + (why.isNotEmpty() ? why : juce::String ("the swell could not be made")));
            return {};
        }
    }
    const auto file = studio.vaultRenderForDrag();
    if (! file.existsAsFile())
    {
        const auto why = SwellStudio::problemText ((SwellStudio::Problem) studio.lastProblem.load(), vaultCapturesDir());
        setStatus ("Nothing dragged: " + (why.isNotEmpty() ? why : juce::String ("the swell could not be written")));
    }
    else if (stale)
        setStatus ("Swell remade with the current settings for this drag");
    return file;
}

//==============================================================================
bool VaultController::isInterestedInFiles (const juce::StringArray& files)
{
    // One audio file is enough to accept a mixed drop.
    for (const auto& f : files)
        if (isAudioFile (f))
            return true;
    return false;
}

bool VaultController::isInterestedInText (const juce::String& text)
{
    return ! pathsFromDragText (text).isEmpty();
}

int VaultController::sourceStatus (int slot) const
{
    // A slot number out of range reads as statusSource, so callers need no range check of their
    // own.
    return slot >= 0 && slot < Vault::kNumSlots ? vault.sources[(size_t) slot].status : VaultSlot::statusSource;
}

bool VaultController::importToSlot (int slot, const juce::File& file, juce::int64 start, juce::int64 len)
{
    const bool ok = vault.importToSlot (slot, file, start, len).isNotEmpty();
    Vault::ImportNote note;
    {
        // The note is copied under the render lock and then used outside it.
        std::lock_guard<RenderLock> lock (processor.renderLock);
        note = vault.lastImport;
    }
    // Warnings pile up over a drop of several files, while a failure keeps only the last reason.
    // Both stay until finishImport shows and clears them.
    if (ok && note.warning.isNotEmpty())
        importWarnings.add (file.getFileName() + ": " + note.warning);
    if (! ok && note.error.isNotEmpty())
        importFailure = file.getFileName() + ": " + note.error;
    return ok;
}

void VaultController::selectWholeSource (int slot)
{
    std::lock_guard<RenderLock> lock (processor.renderLock);
    // A slot out of range leaves the active slot as it is, and the whole of that one is selected.
    if (slot >= 0 && slot < Vault::kNumSlots)
        vault.activeSource = slot;
    vault.selectWholeActiveSource();
}

void VaultController::importFiles (const juce::StringArray& paths, int targetSlot)
{
    if (refuseWhileRendering())
        return;
    EditHistory::Scope step (history, "Import Audio", true);
    // The leading colons are needed to reach the free function, as the plain name would find this
    // method. finishImport runs while the history step is still open.
    finishImport (::importFiles (paths, targetSlot, *this));
}

void VaultController::importText (const juce::String& text)
{
    if (refuseWhileRendering())
        return;
    EditHistory::Scope step (history, "Import Audio", true);
    finishImport (importDragText (text, *this));
}

void VaultController::finishImport (const DropOutcome& outcome)
{
    // This has to come first: onSourceImported sets its own status, which a more specific message
    // below may then replace.
    if (outcome.imported > 0)
        onSourceImported (outcome.firstFile);
    auto message = outcome.message;
    // What the importer found stays in view: a refusal says why, a file cut short says so.
    if (outcome.imported == 0 && message == rvdrop::kCouldNotImport && importFailure.isNotEmpty())
        message << " - " << importFailure;
    // A warning with no other message is put after "Source loaded", so it still reads as a
    // success; several warnings are joined with semicolons.
    if (outcome.imported > 0 && ! importWarnings.isEmpty())
        message = (message.isNotEmpty() ? message : juce::String ("Source loaded")) + " - " + importWarnings.joinIntoString ("; ");
    if (message.isNotEmpty())
        setStatus (message);
    // Cleared on every path, so the next import does not repeat old warnings or an old reason.
    importWarnings.clear();
    importFailure = {};
}

void VaultController::onSourceImported (const juce::File& file)
{
    if (file.getParentDirectory().isDirectory())
        lastImportFolder = file.getParentDirectory();
    // Goes back to the source bank before the refreshes, so the slot list rebuilt below shows the
    // new source even if prints were in view.
    showingPrints = 0;
    syncVaultControls();
    if (hooks.syncFrontControls)
        hooks.syncFrontControls();
    refreshWaveform();
    emptySwellLane();
    updateSwellSelLabel();
    rebuildSlotList();
    setStatus ("Source loaded - Play Source or create a swell");
}
