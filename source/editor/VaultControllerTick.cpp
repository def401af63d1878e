/*
 * Keeps the Vault page in step with the processor by polling. Each tick reads atomics for the
 * lines, buttons and playheads, and compares a few remembered values (audioStampShown,
 * renderBusyShown, settingsChangedShown) to act only on a change. One-shot flags are taken with
 * exchange(false), so an event is handled once, and the ones that must wait for a render stay set
 * until it is over. The refresh functions below are shared with the handlers: loadSourceLane feeds
 * the source lane, refreshSwellCanvas the swell lane, and the sync functions copy stored settings
 * into the controls.
 */
#include "VaultController.h"

#include "core/dsp/SwellEditStage.h"
#include "editor/BarBeat.h"
#include "editor/VaultText.h"
#include "vault/CaptureCommit.h"

#include <cmath>

// The Vault's share of the editor tick and the refreshes it shares with the handlers.

void VaultController::tick()
{
    auto& t = processor.transport;
    const int num = t.hostNumerator.load(), den = t.hostDenominator.load();
    const bool locatorMissing = t.locatorMissing.load();

    // Transport and locator lines, the fallback row and the locator colour.
    page.banks.setCaptureLines (transportLine (t.hostBpm.load(), num, den, t.hostPlaying.load(), t.hostPpq.load()),
        locatorLine (t.hostLoopValid.load(), t.hostLoopStart.load(), t.hostLoopEnd.load(), num, den, capture.captureTargetSamples.load(), locatorMissing),
        locatorMissing);

    // Live view over the source lane.
    const bool showLive = processor.settings.live.liveMode.load() && liveView();
    // Live view needs both the processor's live mode and the window's own switch; without the
    // window's hook liveView() is false and the lane stays on the source.
    page.swell.showLiveView (showLive);
    if (showLive)
        liveScope.repaint();

    // Capture button and its status.
    switch (capture.captureState.load())
    {
        case HostCapture::stateIdle:
            page.banks.setCaptureButtonText ("Capture");
            break;
        case HostCapture::stateArmed:
            page.banks.setCaptureButtonText ("Disarm");
            setStatus (t.hostPlaying.load() ? "Armed - playback will capture the range" : "Armed - press play in host");
            break;
        case HostCapture::stateRecording:
        {
            page.banks.setCaptureButtonText ("Stop");
            // Samples written divided by the capture rate give seconds: 120000 samples at 48000 Hz
            // read as 2.5 s. A rate of zero shows 0.0 instead of dividing by it.
            const double rate = capture.getCaptureRate();
            setStatus ("Capturing  " + juce::String (rate > 0.0 ? capture.getWritePosition() / rate : 0.0, 1) + " s");
            break;
        }
        default:
            break;
    }

    // Play buttons and playheads.
    const int kind = audition.auditionPlaying.load() ? audition.auditionKind.load() : 0;
    // Kind is 0 when nothing plays, whatever kind the last audition left behind.
    page.setAuditionKind (kind);
    auto& sourceLane = page.swell.sourceLane();
    auto& swellLane = page.swell.swellLane();
    const int pos = audition.auditionPos.load();
    // The audition position counts from the start of the played clip, so the trim-in point is
    // added to place it in the lane: trimIn 4800 and position 1000 give 5800. The lane that is not
    // playing gets -1.
    sourceLane.setPlayhead (kind == AuditionPlayer::kindSource ? vault.trimIn.load() + pos : -1);
    swellLane.setPlayhead (kind == AuditionPlayer::kindPrintedSwell ? studio.swellTrimIn.load() + pos : -1);
    followFilterMotion (kind);

    // Settings changed since the swell was made.
    const bool changed = processor.settings.flags.swellSettingsChanged.load() && studio.swellValid.load();
    if (changed != settingsChangedShown)
    {
        settingsChangedShown = changed;
        page.swell.setSettingsChanged (changed);
    }

    // New audio in the active slot (an import elsewhere, a capture, a sample-rate change): the lane
    // re-reads it, never while another thread may still be writing it.
    if (vault.audioStamp.load() != audioStampShown && ! renderBusyOrRequested())
    {
        // When the lock is not free, audioStampShown stays behind and a later tick tries again;
        // loadSourceLane records the new stamp once the lane has been read.
        auto lock = processor.studio.lockForView();
        if (lock.owns_lock())
            showSourceInLane();
    }

    // Reading and clearing in one step keeps a change that arrives during the rebuild: it sets the
    // flag again for the next tick.
    if (vault.vaultChanged.exchange (false))
        rebuildSlotList();

    if (processor.session.vaultRestored.exchange (false))
        afterVaultRestored();

    // The busy state is applied before the finished render is handled, so the result's status text
    // replaces "Rendering swell..." and not the other way round. A render that starts and ends
    // between two ticks shows no busy state but still reaches afterRenderDone.
    const bool busy = renderBusyOrRequested();
    if (busy != renderBusyShown)
        applyBusy (busy);

    if (studio.renderDone.exchange (false))
        afterRenderDone();

    // Pull re-shape: never waits for a render; a busy lock leaves the flag for a later tick.
    auto& flags = processor.settings.flags;
    // The plain load keeps the tick from trying the lock when nothing has changed. The flag is
    // cleared only with the lock in hand, so a failed attempt loses nothing.
    if (flags.pullChanged.load() && ! studio.renderBusy.load() && ! studio.renderRequested.load())
    {
        auto lock = processor.studio.lockForView();
        if (lock.owns_lock() && flags.pullChanged.exchange (false))
            studio.reshapeSwellMacro();
    }

    // The busy test must stand on the left: the exchange is then skipped during a render and the
    // flag survives. Cleared too early, the redraw would be lost, because refreshSwellCanvas
    // returns at once while a render is busy. The capture flag below relies on the same order.
    if (! renderBusyOrRequested() && flags.editChanged.exchange (false))
    {
        refreshSwellCanvas();
        refreshEvidenceScope();
    }

    // A finished capture waits while a render holds the Vault.
    if (! renderBusyOrRequested() && capture.captureFinished.exchange (false))
        afterCaptureFinished();
}

void VaultController::onStateApplied()
{
    syncVaultControls();
    rebuildSlotList();
    emptySwellLane();
    updateSwellSelLabel();
    refreshEvidenceScope();
}

void VaultController::afterHistoryStep (EditHistory::Applied applied)
{
    syncVaultControls();
    // A step that touched slots leaves live view and empties the swell lane first;
    // refreshSwellCanvas further down then fills the lane again if the swell is still valid.
    if (applied.slots)
    {
        setLiveView (false);
        emptySwellLane();
    }
    showSourceFromProcessor();
    rebuildSlotList();
    refreshSwellCanvas();
    updateSwellSelLabel();
    // A swell made at another length or pitch mode is out of date, as after the edit itself.
    if (applied.swellInputs && studio.swellValid.load())
        requestRender (false);
}

// Moves the cutoff knobs along with a playing swell by computing the filter sweep at the playhead,
// and puts them back once when the playing or the motion stops.
void VaultController::followFilterMotion (int kind)
{
    if (kind == AuditionPlayer::kindPrintedSwell && studio.filterOn.load() && studio.filterMotion.load())
    {
        const int len = audition.auditionLength.load();
        // These defaults hold when the length is zero, which avoids a division by zero. Otherwise
        // both are fractions of the clip: position 50000 of 100000 gives tt 0.5, and a body of
        // 80000 gives p 0.8. The limits keep p off both ends of the clip.
        float tt = 0.0f, p = 0.85f;
        if (len > 0)
        {
            tt = juce::jlimit (0.0f, 1.0f, (float) audition.auditionPos.load() / (float) len);
            p = juce::jlimit (0.05f, 0.98f, (float) studio.swellBodyLength.load() / (float) len);
        }
        const float e = swelledit::motionValue (studio.filterMotionMode.load(), studio.filterCurve.load(), tt, p);
        const auto sweep = [e] (float a, float b)
        {
            // Interpolates between the logarithms, so equal steps of e are equal musical
            // intervals: from 200 to 3200 Hz, e at 0.5 gives 800 Hz, not 1700. The floor of 20 Hz
            // keeps the logarithm finite for a zero cutoff.
            const double h0 = std::log (juce::jmax (a, 20.0f)), h1 = std::log (juce::jmax (b, 20.0f));
            return (float) std::exp (h0 + e * (h1 - h0));
        };
        page.filter.showMovingCutoffs (sweep (studio.hpfStart.load(), studio.hpfEnd.load()), sweep (studio.lpfStart.load(), studio.lpfEnd.load()));
        filterKnobsFollowing = true;
    }
    else if (filterKnobsFollowing)
    {
        // Clearing the flag makes this a single reset to the start cutoffs, so later ticks leave
        // the knobs to the user.
        filterKnobsFollowing = false;
        page.filter.showMovingCutoffs (studio.hpfStart.load(), studio.lpfStart.load());
    }
}

void VaultController::applyBusy (bool busy)
{
    // Remembered first, so the tick calls this again only when the state flips. The end of a
    // render sets no status here; afterRenderDone writes the outcome.
    renderBusyShown = busy;
    page.setBusy (busy); // the editor disables the preset bar itself
    if (busy)
        setStatus ("Rendering swell...");
}

void VaultController::afterRenderDone()
{
    refreshSwellCanvas();
    updateSwellSelLabel();
    refreshEvidenceScope();
    bool playing = false;
    const bool audible = processor.runtime.audioRunning.load();
    // The exchange stands first so that the wish to play is used up even when the host is playing
    // or no audio runs; otherwise it would start a later render's swell unasked.
    if (studio.playAfterRender.exchange (false) && ! processor.transport.hostPlaying.load() && audible)
    {
        // The player has to be stopped before its clip buffer is handed to applyEdit to be filled.
        // The value applyEdit returns becomes the length of the audition.
        audition.stopAndWait();
        if (! studio.swellValid.load())
            studio.regenerateSwell();
        if (studio.swellValid.load())
            startAudition (AuditionPlayer::kindPrintedSwell, studio.applyEdit (audition.getClipBuffer()));
        playing = true;
    }
    // Without a valid swell the status gives the studio's last problem, or the hint to load a
    // source when none was recorded.
    if (! studio.swellValid.load())
    {
        const auto why = (SwellStudio::Problem) studio.lastProblem.load();
        setStatus (why != SwellStudio::Problem::none ? SwellStudio::problemText (why) : juce::String ("Load a source first (drag audio in)"));
    }
    else if (playing || audible)
        setStatus ("Swell created - playing. Print / Export / Drag to use it.");
    else
        setStatus ("Swell created (no audio device to play it)");
}

void VaultController::afterVaultRestored()
{
    setLiveView (false);
    // Set before rebuildSlotList, which takes its bank from it, so a restored session opens on the
    // sources.
    showingPrints = 0;
    showSourceFromProcessor();
    refreshSwellCanvas();
    updateSwellSelLabel();
    rebuildSlotList();
    int missing = 0;
    // Both banks are counted, so a missing print is reported even though the page shows the
    // sources.
    for (const auto* bank : { &vault.sources, &vault.prints })
        for (const auto& s : *bank)
            missing += s.status == VaultSlot::statusMissing ? 1 : 0;
    setStatus (missing == 0   ? juce::String ("Vault restored from the session")
               : missing == 1 ? juce::String ("Vault restored - 1 slot's file is missing")
                              : "Vault restored - " + juce::String (missing) + " slots' files are missing");
}

void VaultController::afterCaptureFinished()
{
    // Copied before the commit, so the closing status can still tell whether this take ran into
    // the limit.
    const auto finished = capture.getFinishedCapture();
    commitFinishedCapture (vault, capture, studio.makeSidecarInfo()); // nothing to commit for an empty take
    setLiveView (false);
    showingPrints = 0;
    // Selects the whole new source, where showSourceFromProcessor would keep the stored trims.
    refreshWaveform();
    emptySwellLane();
    updateSwellSelLabel();
    page.banks.setCaptureButtonText ("Capture");
    rebuildSlotList();
    setStatus (finished.limitReached || capture.limitReached.load() ? juce::String ("Reached 60 s limit")
                                                                    : "Captured to Source " + juce::String (vault.activeSource + 1));
}

void VaultController::pageOpening()
{
    page.swell.sourceLane().rebuildPeaks();
    refreshSwellCanvas();
    // refreshSwellCanvas updates this label too, but not during a render, when it returns early;
    // this call covers that case.
    updateSwellSelLabel();
    rebuildSlotList();
}

//==============================================================================
// Puts the active source slot's audio into the source lane; returns its
// length, 0 when the lane was cleared.
int VaultController::loadSourceLane()
{
    // Noted before the audio is read, so a change that comes later still counts as new. It is
    // noted for an empty slot as well, or the tick would clear the lane again each time.
    audioStampShown = vault.audioStamp.load();
    auto& lane = page.swell.sourceLane();
    const auto* slot = activeSourceSlot();
    const int n = slot != nullptr ? slot->numSamples : 0;
    // A missing slot has given n = 0, so the first test ends the condition before the pointer is
    // used. The other tests reject a slot whose stated length exceeds its buffer.
    if (n < 1 || slot->audio.getNumSamples() < n || slot->audio.getNumChannels() < 1)
    {
        lane.clearSource();
        page.swell.setSourceSelectionText ({});
        return 0;
    }
    const double rate = slot->sampleRate > 0.0 ? slot->sampleRate : processor.getCurrentRate();
    lane.setSource (&slot->audio, n, rate);
    // Beats for bar.beat read-outs and Shift+arrow steps: the capture's tempo, else the host's.
    const auto fin = capture.getFinishedCapture();
    // A positive tempo marks a capture that carries its own timing. Tempo, numerator and
    // denominator are then taken from the same place, so a captured tempo is not paired with the
    // host's metre.
    const bool captured = fin.bpm > 0.0;
    const double bpm = captured ? fin.bpm : processor.transport.hostBpm.load();
    const int num = captured ? fin.numerator : processor.transport.hostNumerator.load();
    const int den = juce::jmax (1, captured ? fin.denominator : processor.transport.hostDenominator.load());
    // Samples per beat, where the beat is the metre's denominator: 48000 Hz at 120 bpm gives 24000
    // in 4/4 and 12000 in 6/8. An unknown tempo passes 0.
    lane.setBeat (bpm > 0.0 ? rate * 60.0 / bpm * 4.0 / den : 0.0, num);
    return n;
}

void VaultController::refreshWaveform()
{
    if (const int n = loadSourceLane(); n > 0)
        sourceSelectionChanged (0, n);
    page.swell.sourceLane().repaint();
    refreshEvidenceScope();
}

void VaultController::showSourceFromProcessor()
{
    showSourceInLane();
    refreshEvidenceScope();
}

void VaultController::showSourceInLane()
{
    auto& lane = page.swell.sourceLane();
    if (const int n = loadSourceLane(); n > 0)
    {
        // The stored trims may not fit the audio now in the slot, so each is limited by the one
        // before. For 1000 samples with trims 200 and 1500, the selection is 200 to 1000 and the
        // span 800; a tail start of 300 lands at 500, and -1 lands at 1000.
        const int in = juce::jlimit (0, n, vault.trimIn.load());
        const int out = juce::jlimit (in, n, vault.trimOut.load());
        const int ts = vault.tailStart.load();
        const int span = juce::jmax (out - in, 0);
        const int tail = juce::jlimit (in, out, in + (ts >= 0 ? juce::jmin (ts, span) : span));
        lane.setSelection (in, out, tail);
        updateSelectionLabel (vault.trimIn.load(), vault.trimOut.load());
    }
    lane.repaint();
}

void VaultController::refreshSwellCanvas()
{
    // The swell buffer and its length belong to the render until it ends, so the lane keeps its
    // last picture; afterRenderDone calls this again.
    if (renderBusyOrRequested())
        return;
    auto& lane = page.swell.swellLane();
    auto& t = processor.transport;
    const bool printed = studio.swellValid.load();
    const int length = studio.swellLength.load();
    const double rate = studio.swellRate.load();
    const auto grid = lanes::swellGridSize (t.hostBpm.load(), t.hostNumerator.load(), t.hostDenominator.load(), studio.swellBars.load(), printed, length, rate);
    lane.setGrid (grid.bars, grid.beatsPerBar);
    // The length and the buffer are checked against each other before the lane gets them, so it is
    // not told to draw more samples than exist.
    if (printed && length > 0 && studio.swellBuffer.getNumSamples() >= length && studio.swellBuffer.getNumChannels() > 0)
    {
        lane.setSwell (&studio.swellBuffer, length, rate);
        lane.setEdit ({ studio.swellTrimIn.load(), studio.swellTrimOut.load(), studio.fadeIn.load(), studio.fadeOut.load() });
        lane.setLanding (studio.swellBodyLength.load());
    }
    else
        lane.clearSwell();
    updateSwellSelLabel();
    syncFadeControls();
}

void VaultController::updateSwellSelLabel()
{
    page.swell.setSwellSelectionText (VaultText::swellSelectionText (studio.swellValid.load(), studio.swellTrimIn.load(), studio.swellTrimOut.load(), studio.fadeIn.load(), studio.fadeOut.load(), studio.swellRate.load()));
}

void VaultController::updateSelectionLabel (int a, int b)
{
    const auto* slot = activeSourceSlot();
    const double rate = slot != nullptr && slot->sampleRate > 0.0 ? slot->sampleRate : processor.getCurrentRate();
    page.swell.setSourceSelectionText (VaultText::sourceSelectionText (a, b, rate, [this] (int s)
        { return sampleToBarBeat (s); }));
}

juce::String VaultController::sampleToBarBeat (int sample) const
{
    const auto* slot = activeSourceSlot();
    const double rate = slot != nullptr && slot->sampleRate > 0.0 ? slot->sampleRate : processor.getCurrentRate();
    const auto fin = capture.getFinishedCapture();
    // The leading :: selects the free function; without it the name would find this member. Only
    // the finished capture's tempo is passed, without the fallback to the host that loadSourceLane
    // has.
    return ::sampleToBarBeat (sample, rate, fin.bpm, fin.numerator, fin.denominator);
}

void VaultController::updateWorkflowHints()
{
    const auto* slot = activeSourceSlot();
    page.swell.swellLane().setEmptyText (VaultText::workflowHint (slot != nullptr && slot->numSamples > 0));
}

void VaultController::rebuildSlotList()
{
    VaultBanksPlate::SlotList list;
    list.printBank = showingPrints == 1;
    list.active = list.printBank ? vault.activePrint : vault.activeSource;
    const auto& bank = list.printBank ? vault.prints : vault.sources;
    // Slots are matched by index, so list.slots needs at least as many entries as the bank.
    for (size_t i = 0; i < bank.size(); ++i)
        list.slots[i] = { bank[i].status, bank[i].name, bank[i].numSamples, bank[i].sampleRate };
    page.banks.setSlotList (list);
    updateWorkflowHints();
}

void VaultController::syncFilterControls()
{
    VaultFilterPlate::FilterSettings f;
    f.on = studio.filterOn.load();
    f.motion = studio.filterMotion.load();
    f.hpfStart = studio.hpfStart.load();
    f.hpfEnd = studio.hpfEnd.load();
    f.lpfStart = studio.lpfStart.load();
    f.lpfEnd = studio.lpfEnd.load();
    // The same ranges as in bindFilter, applied again because the stored values can also come from
    // elsewhere, such as a loaded state.
    f.slope = juce::jlimit (0, 1, studio.filterSlope.load());
    f.curve = juce::jlimit (0, 3, studio.filterCurve.load());
    f.motionMode = juce::jlimit (0, 2, studio.filterMotionMode.load());
    f.drive = studio.filterDrive.load();
    page.filter.setFilterSettings (f);
    // The plate now shows the stored start cutoffs, so there is nothing left to put back. If a
    // moving filter is still playing, the next tick takes the knobs over again.
    filterKnobsFollowing = false;
}

void VaultController::syncFadeControls()
{
    page.swell.setFadeControls (studio.fadeIn.load(), studio.fadeOut.load(), studio.swellRate.load(), studio.fadeInCurve.load(), studio.fadeOutCurve.load());
}

void VaultController::syncVaultControls()
{
    // Read once and given to both the signal chain and the tail type control, so the two cannot
    // disagree.
    const int tail = processor.settings.chain.routingMode.load();
    page.swell.setSwellSettings (VaultText::swellItemForBars (studio.swellBars.load(), processor.transport.hostNumerator.load()),
        studio.keepPitch.load(),
        processor.settings.chain.land.load());
    page.swell.setSignalChain (tail);
    page.swell.setSnap (juce::jlimit (0, 5, studio.snapMode.load()));
    page.filter.setTailType (tail);
    page.banks.setCaptureSettings (capture.captureMode.load(), capture.locatorLock.load(), capture.fallbackBars.load());
    syncFilterControls();
    syncFadeControls();
}

void VaultController::refreshEvidenceScope()
{
    // The hook is optional, and calling an empty std::function would throw.
    if (hooks.refreshEvidenceScope)
        hooks.refreshEvidenceScope();
}
