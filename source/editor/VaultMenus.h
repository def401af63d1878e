#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The Vault's pop-up menus (slot, fade, utility) and its one modal dialog at a time (bulk
// discard confirmation, slot rename). Message thread only.
namespace VaultMenus
{
enum SlotItem
{
    slotDiscard = 1,
    slotDiscardAllSources,
    slotDiscardAllPrints,
    slotDiscardVault
};

/** The menu of slot `slot` in the listed bank; "Discard Evidence" only when it holds something. */
juce::PopupMenu makeSlotMenu (int slot, bool printBank, bool holdsSomething);

/** Title and message of the confirmation a bulk entry asks for. */
struct BulkQuestion
{
    juce::String title, message;
};
BulkQuestion bulkQuestion (SlotItem item);

// Fade menu ids: curves are 1 + curve number; then the resets.
constexpr int kFadeCurveBase = 1;
constexpr int kFadeResetThis = 10;
constexpr int kFadeResetBoth = 11;

/** The menu of fade `which` (0 in, 1 out) with its present curve ticked. */
juce::PopupMenu makeFadeMenu (int which, int currentCurve);

enum UtilityItem
{
    utilityOpenVault = 1,
    utilityAuditionTail,
    utilityRevealLibrary,
    utilityRenderAhead,
    utilityManual
};

/** The header's menu; "Render Swells Ahead" ticked while swells are rendered ahead. */
juce::PopupMenu makeUtilityMenu (bool renderAheadOn);
} // namespace VaultMenus

// Owns the editor's single modal dialog: opening one deletes the one before; a dialog answered
// after its owner is gone does nothing. Message thread only.
class VaultDialogs
{
public:
    explicit VaultDialogs (juce::Component& owner);
    ~VaultDialogs();

    /** "Discard" (Return) runs the action, "Cancel" (Escape) does nothing. */
    void confirmBulk (const juce::String& title, const juce::String& message, std::function<void()> action);

    /** "Rename slot" with the present name selected; OK passes the trimmed text (may be empty). */
    void askForName (const juce::String& currentName, std::function<void (const juce::String&)> onName);

    juce::AlertWindow* getActiveDialog() const { return activeDialog.get(); }
    void closeActiveDialog() { activeDialog.reset(); }

private:
    void show (std::unique_ptr<juce::AlertWindow>, std::function<void (int)> onResult);

    juce::Component& owner;
    std::unique_ptr<juce::AlertWindow> activeDialog;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
