#pragma once

#include "PluginProcessor.h"
#include "editor/DesktopDrops.h"
#include "editor/EditorKeys.h"
#include "editor/EvidenceScope.h"
#include "editor/FrontPage.h"
#include "editor/FrontStatus.h"
#include "editor/ManualLauncher.h"
#include "editor/VaultController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// The plug-in window: a 1320 x 752 page host scaled uniformly to the window,
// holding the front page and the Vault page. Message thread only. It assembles
// the pages, binds their reports to the processor and polls the processor from
// its 33 ms timer; the pages never see the processor.
class RevenantEditor : public juce::AudioProcessorEditor,
                       public juce::FileDragAndDropTarget,
                       public juce::TextDragAndDropTarget,
                       private juce::Timer
{
public:
    static constexpr int kDesignWidth = 1320;
    static constexpr int kDesignHeight = 752;
    static constexpr int kTimerMs = 33;
    // While a render the window waits for runs: the swell plays as soon as it is made.
    static constexpr int kRenderWatchMs = 5;

    using HamburgerButton = NanoUI::HamburgerButton;

    // A page that paints through a function.
    class PagePanel : public juce::Component
    {
    public:
        std::function<void (juce::Graphics&)> painter;
        void paint (juce::Graphics& g) override
        {
            if (painter)
                painter (g);
        }
    };

    explicit RevenantEditor (RevenantProcessor&);
    ~RevenantEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // The window's shortcuts; every other key goes on to the host.
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    void setVaultOpen (bool open);
    bool isVaultOpen() const { return vaultOpen; }

    // Copies the processor's settings into every front-panel control.
    void syncControlsFromProcessor();

    // Re-measures the Evidence Scope's clip-view layers (the INPUT layer only
    // when the selection or its audio changed) and repaints it.
    void refreshEvidenceScope();

    // Which view the Vault's source lane and the front scope show while Live Preverb runs.
    bool isLiveViewMode() const { return liveViewMode; }
    void setLiveViewMode (bool liveView) { liveViewMode = liveView; }

    // The Vault page's status line. Texts land here first so the front panel's
    // actions can report while the Vault page is not bound; the sink shows them.
    void setVaultStatus (const juce::String& text);
    const juce::String& getVaultStatus() const { return vaultStatus; }
    std::function<void (const juce::String&)> vaultStatusSink;

    // Runs an entry of the header's utility menu (0: dismissed).
    void runUtilityItem (int item);
    // The menu's "Manual" (also F1 and ?): opens it in the browser, or says why not.
    ManualLauncher& getManualLauncher() { return manualLauncher; }

    // Undo and redo of the processor's edit history; the window follows what they wrote back.
    // While a render owns the Vault they refuse with a status line.
    void undo() { stepHistory (false); }
    void redo() { stepHistory (true); }

    // One timer step; public so tests and benchmarks can drive it.
    void tick() { timerCallback(); }

    FrontPage& getFrontPage() { return frontPage; }
    VaultPage& getVaultPage() { return vaultController->getPage(); }
    VaultController& getVaultController() { return *vaultController; }

    // Drops anywhere on the window go to the Vault.
    bool isInterestedInFileDrag (const juce::StringArray& files) override { return VaultController::isInterestedInFiles (files); }
    void filesDropped (const juce::StringArray& files, int, int) override { vaultController->importFiles (files, -1); }
    bool isInterestedInTextDrag (const juce::String& text) override { return VaultController::isInterestedInText (text); }
    void textDropped (const juce::String& text, int, int) override { vaultController->importText (text); }
    juce::Component& getPageHost() { return pageHost; }
    const DesktopDrops& getDesktopDrops() const { return desktopDrops; }

private:
    void timerCallback() override;
    void tickFrontPanel();
    void onStateApplied();
    void previewLive();
    void showUtilityMenu();

    void bindFrontPage();
    void stepHistory (bool redo);
    void moveFocus (bool forwards);
    void gestureBegin (ControlId);
    void gestureEnd (ControlId);
    void valueChanged (ControlId, float);
    void knobArrayChanged();
    FrontPanelState readFrontPanelState() const;
    void syncDelayTimeToTempo();
    void refreshEvidenceIfChanged();

    RevenantProcessor& processor;
    NanoUI::NanoLNF lnf;
    juce::TooltipWindow tooltips { this, 700 };
    juce::ComponentBoundsConstrainer constrainer;
    juce::Component pageHost;
    FrontPage frontPage;
    std::unique_ptr<VaultController> vaultController;
    bool vaultOpen = false;
    bool liveViewMode = false;
    std::map<juce::String, int> openGestures; // parameter ID -> nesting depth

    // What the timer last applied, so each change acts once.
    FrontPanelState lastSynced;
    int badgeState = -1;
    bool frontBusyShown = false;
    struct EvidenceSignature
    {
        juce::uint64 audio = 0, swell = 0;
        int activeSource = -1, trimIn = 0, trimOut = 0, swellTrimIn = 0, swellTrimOut = 0, swellBody = 0;
        bool busy = false, valid = false;
        bool operator== (const EvidenceSignature&) const = default;
    };
    EvidenceSignature evidenceShown;
    frontstatus::ModeLineInputs modeLineShown;
    bool evidencePending = true;
    EvidenceLayers evidenceLayers;
    juce::String vaultStatus;
    ManualLauncher manualLauncher;
    // Last: it hands drops to the components above.
    DesktopDrops desktopDrops { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RevenantEditor)
};
