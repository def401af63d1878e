#pragma once

#include "SlotButton.h"

#include <array>

// The "EVIDENCE BANKS" plate of the Vault: import, the source/print bank switch, the eight slot
// buttons, discard and rename, and the host capture controls. Displays what it is given and
// reports every action through its callbacks. Message thread only.
class VaultBanksPlate : public juce::Component
{
public:
    static constexpr juce::Point<int> kOrigin { 10, 56 };

    VaultBanksPlate();

    // ---- actions --------------------------------------------------------------------------
    std::function<void()> onImportAudio;
    std::function<void (int)> onShowBank; // 0 sources, 1 prints
    std::function<void (int)> onSlotClicked;
    std::function<void (int)> onSlotMenu; // pop-up click on a slot
    std::function<void (int, const juce::StringArray&)> onSlotFilesDropped;
    std::function<juce::File (int)> getSlotDragFile;
    std::function<void()> onDiscard;
    std::function<void()> onRename;
    std::function<void (int)> onCaptureMode; // 0 Manual, 4 DAW Loc, 5 Cycle
    std::function<void()> onCapture;
    std::function<void (bool)> onLocatorLock;
    std::function<void (int)> onFallbackBars; // 1, 2, 4, 8

    // ---- state ----------------------------------------------------------------------------
    struct SlotList
    {
        std::array<SlotView, 8> slots;
        bool printBank = false;
        int active = 0;
    };
    /** Rewrites the slot texts, the selection, cursors, "Discard Evidence" and the bank toggles. */
    void setSlotList (const SlotList&);
    const SlotList& getSlotList() const { return slotList; }

    void setCaptureSettings (int captureMode, bool locatorLock, int fallbackBars);
    void setCaptureButtonText (const juce::String&);
    /** The transport and locator lines; a missing locator shows the fallback row in gold. */
    void setCaptureLines (const juce::String& transport, const juce::String& locator, bool locatorMissing);
    /** While a render runs, import, the bank switch and the slots are disabled. */
    void setBusy (bool busy);

    SlotButton& slotButton (int i) { return slots[(size_t) i]; }
    juce::TextButton& importButton() { return importAudio; }
    juce::TextButton& discardButton() { return discard; }
    juce::TextButton& captureButton() { return capture; }

    void resized() override;

private:
    SlotList slotList;
    juce::TextButton importAudio { "Import Audio" }, sourceBank { "Source Slots" }, printBank { "Printed Swells" };
    std::array<SlotButton, 8> slots;
    juce::TextButton discard { "Discard Evidence" }, rename { "Rename" };
    juce::Label captureCaption;
    juce::TextButton manualMode { "Manual" }, dawLocMode { "DAW Loc" }, cycleMode { "Cycle" };
    juce::TextButton capture { "Capture" };
    juce::ToggleButton locatorLock { "Locator Lock" };
    juce::Label transportLine, locatorLine, fallbackCaption;
    std::array<juce::TextButton, 4> barButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaultBanksPlate)
};
