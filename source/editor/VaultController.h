#pragma once

#include "PluginProcessor.h"
#include "editor/DropImport.h"
#include "editor/EvidenceScope.h"
#include "editor/VaultPage.h"

#include <memory>

// Binds the Ember Vault page to the processor: the page's reports become Vault, studio, capture
// and audition operations, and the Vault's share of the 33 ms editor tick brings the page up to
// date from the processor's atomics and one-shot flags. Message thread only. Slot contents are
// written on the message thread, except by a sample-rate change, which bumps the audio stamp; the
// tick re-reads the active slot only while it holds the render lock. Handlers that need the lock
// refuse while a render holds it, so the window never waits for a render.
class VaultController : private DropImportTarget
{
public:
    // What the Vault needs from the rest of the window; every hook is optional.
    struct Hooks
    {
        std::function<void()> closeVault;
        std::function<void()> syncFrontControls; // the front panel from the processor
        std::function<void()> refreshEvidenceScope; // the front panel's scope re-measures
        std::function<bool()> liveViewMode;
        std::function<void (bool)> setLiveViewMode;
        std::function<void()> watchRender; // a render was asked for: tick often until it is shown
    };

    VaultController (RevenantProcessor&, Hooks);
    ~VaultController() override;

    VaultPage& getPage() { return page; }

    /** The Vault's steps of the editor tick, in order: transport and locator lines, live view,
        fallback row, capture, play buttons, playheads, moving filter knobs, settings changed,
        slot list, restore, render busy, render finished, Pull reshape, edit refresh, finished
        capture. The editor consumes the state-applied flag and calls onStateApplied. */
    void tick();

    /** The Vault's share of a state load or preset: controls, slot list, an empty swell lane. */
    void onStateApplied();

    /** Brings the page up to date just before it is shown. */
    void pageOpening();

    /** The page follows what an undo or redo wrote back into the Vault. */
    void afterHistoryStep (EditHistory::Applied applied);

    // ---- Drops on the window and the lanes
    static bool isInterestedInFiles (const juce::StringArray& files);
    static bool isInterestedInText (const juce::String& text);
    void importFiles (const juce::StringArray& paths, int targetSlot);
    void importText (const juce::String& text);
    void onSourceImported (const juce::File& file);
    /** The status after an import: the outcome's message with what the importer found. */
    void finishImport (const DropOutcome& outcome);

    // ---- Refreshes shared with the timer and the handlers
    void refreshWaveform();
    void showSourceFromProcessor();
    void refreshSwellCanvas();
    void updateSwellSelLabel();
    void updateSelectionLabel (int a, int b);
    void updateWorkflowHints();
    void rebuildSlotList();
    void syncFilterControls();
    void syncFadeControls();
    /** The Vault's controls from the processor (lengths, toggles, tail type, capture, filter, fades). */
    void syncVaultControls();
    void refreshEvidenceScope();
    juce::String sampleToBarBeat (int sample) const;

    /** True from a render request until the tick has shown its result. */
    bool waitingForRender() const { return renderBusyOrRequested() || studio.renderDone.load(); }

    int getShowingPrints() const { return showingPrints; }
    juce::File getLastWrittenFile() const { return lastWrittenFile; }
    juce::File getLastImportFolder() const { return lastImportFolder; }
    void setStatus (const juce::String& text) { page.swell.setStatus (text); }
    juce::String getStatus() const { return page.swell.getStatus(); }

private:
    // ---- DropImportTarget
    int sourceStatus (int slot) const override;
    bool importToSlot (int slot, const juce::File& file, juce::int64 start, juce::int64 len) override;
    void selectWholeSource (int slot) override;

    void bindBanks();
    void bindLanes();
    void bindButtons();
    void bindFilter();

    // ---- Handlers
    void importAudio();
    void slotClicked (int slot);
    void slotMenuChoice (int slot, VaultMenus::SlotItem item);
    void discardActive();
    void renameActive();
    void sourceSelectionChanged (int a, int b);
    void playSource();
    void fadeFieldsEdited (const juce::String& inText, const juce::String& outText, int edited);
    void resetFades (int which);
    void swellLengthChosen (int itemId);
    void keepPitchChanged (bool on);
    void createSwell();
    void playSwell();
    void print();
    void exportWav();
    juce::File slotDragFile (int slot);
    juce::File swellDragFile();

    // ---- Steps
    bool renderBusyOrRequested() const;
    void requestRender (bool playAfter);
    void applyBusy (bool busy);
    void markDirty();
    void settingsChanged();
    void emptySwellLane();
    void startAudition (int kind, int length);
    void stopAuditionOf (int kind);
    void followFilterMotion (int kind);
    void afterRenderDone();
    void afterCaptureFinished();
    void afterVaultRestored();
    bool liveView() const { return hooks.liveViewMode ? hooks.liveViewMode() : false; }
    void setLiveView (bool on)
    {
        if (hooks.setLiveViewMode)
            hooks.setLiveViewMode (on);
    }
    const VaultSlot* activeSourceSlot() const;
    /** The active source into the source lane with the stored selection; reads no other state. */
    void showSourceInLane();
    int loadSourceLane();
    /** True (after telling the user) when a render owns the Vault and the action must wait. */
    bool refuseWhileRendering();

    RevenantProcessor& processor;
    Vault& vault;
    SwellStudio& studio;
    HostCapture& capture;
    AuditionPlayer& audition;
    EditHistory& history;
    Hooks hooks;

    VaultPage page;
    LiveScope liveScope;

    int showingPrints = 0;
    // What the imports of one drop or choice found, until finishImport shows it.
    juce::StringArray importWarnings;
    juce::String importFailure;
    juce::File lastWrittenFile;
    juce::File lastImportFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    std::unique_ptr<juce::FileChooser> importChooser;

    bool settingsChangedShown = false;
    bool renderBusyShown = false;
    bool filterKnobsFollowing = false;
    juce::uint64 audioStampShown = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaultController)
};
