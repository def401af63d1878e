/*
 * Builds the Vault's menus and runs its modal dialogs. The menu functions only return a filled
 * menu: the caller shows it and reads the outcome from the item id, where 0 means it was
 * dismissed. Both dialogs go through VaultDialogs::show, which keeps the current one in
 * activeDialog and drops an answer that arrives after the owner is gone or after another dialog
 * took its place.
 */
#include "VaultMenus.h"

namespace VaultMenus
{
juce::PopupMenu makeSlotMenu (int slot, bool printBank, bool holdsSomething)
{
    juce::PopupMenu m;
    // Slots count from 0 in code and from 1 on screen, so slot 0 reads "Source Slot 1".
    m.addSectionHeader ((printBank ? "Print Slot " : "Source Slot ") + juce::String (slot + 1));
    m.addItem (slotDiscard, "Discard Evidence", holdsSomething);
    m.addSeparator();
    m.addItem (slotDiscardAllSources, "Discard All Sources");
    m.addItem (slotDiscardAllPrints, "Discard All Prints");
    m.addItem (slotDiscardVault, "Discard Entire Vault");
    return m;
}

// Only the three bulk entries have a question. slotDiscard yields empty strings, so a caller can
// tell from the empty title that there is nothing to confirm.
BulkQuestion bulkQuestion (SlotItem item)
{
    switch (item)
    {
        case slotDiscardAllSources:
            return { "Discard Evidence", "Discard ALL Source slots from Revenant?\nOriginal files are not deleted." };
        case slotDiscardAllPrints:
            return { "Discard Evidence", "Discard ALL Print slots from Revenant?\nOriginal files are not deleted." };
        case slotDiscardVault:
            return { "Discard Evidence", "Discard the ENTIRE Vault (all sources and prints)?\nOriginal files are not deleted." };
        case slotDiscard:
            break;
    }
    return {};
}

juce::PopupMenu makeFadeMenu (int which, int currentCurve)
{
    static const char* const names[] = { "Linear Fade", "Exp Fade", "Log Fade", "S-Curve Fade", "Equal Pwr Fade" };
    juce::PopupMenu m;
    m.addSectionHeader (which == 0 ? "Fade In Curve" : "Fade Out Curve");
    // Curves 0 to 4 take ids 1 to 5, which stay below the reset ids 10 and 11. A current curve
    // outside that range ticks nothing.
    for (int c = 0; c < 5; ++c)
        m.addItem (kFadeCurveBase + c, names[c], true, c == currentCurve);
    m.addSeparator();
    m.addItem (kFadeResetThis, which == 0 ? "Reset Fade In" : "Reset Fade Out");
    m.addItem (kFadeResetBoth, "Reset Both Fades");
    return m;
}

juce::PopupMenu makeUtilityMenu (bool renderAheadOn)
{
    juce::PopupMenu m;
    m.addSectionHeader ("Revenant  v" JucePlugin_VersionString);
    m.addItem (utilityOpenVault, "Open Ember Vault");
    m.addSeparator();
    m.addItem (utilityAuditionTail, "Audition Forward Tail");
    m.addItem (utilityRevealLibrary, "Reveal Library Folder");
    m.addSeparator();
    m.addItem (utilityRenderAhead, "Render Swells Ahead", true, renderAheadOn);
    m.addSeparator();
    // The item is filled in by hand to carry a shortcut text. "F1" is only displayed next to the
    // entry; the key itself has to be handled elsewhere.
    juce::PopupMenu::Item manual ("Manual");
    manual.itemID = utilityManual;
    manual.shortcutKeyDescription = "F1";
    m.addItem (std::move (manual));
    return m;
}
} // namespace VaultMenus

VaultDialogs::VaultDialogs (juce::Component& o)
    : owner (o) {}

// The flag is cleared before the dialog is deleted, so a modal callback triggered by that
// deletion, or delivered later, returns before it touches this object.
VaultDialogs::~VaultDialogs()
{
    *alive = false;
    activeDialog.reset();
}

void VaultDialogs::show (std::unique_ptr<juce::AlertWindow> dialog, std::function<void (int)> onResult)
{
    // Taking over the new dialog deletes the previous one. The callback of the old dialog may
    // still come, and the comparison with shown below discards it.
    activeDialog = std::move (dialog);
    auto* shown = activeDialog.get();
    std::weak_ptr<bool> weakAlive = alive;
    // The closing false tells JUCE not to delete the dialog when it is dismissed, because
    // activeDialog owns it. The lambda holds the flag weakly, so it does not keep it alive beyond
    // this object.
    shown->enterModalState (true, juce::ModalCallbackFunction::create ([this, weakAlive, shown, onResult] (int result)
                                      {
        const auto stillHere = weakAlive.lock();
        if (stillHere == nullptr || ! *stillHere)
            return;
        // Another dialog may have replaced this one meanwhile; only the shown one is answered.
        if (activeDialog.get() != shown)
            return;
        // The dialog still exists while the handler runs, which lets askForName read its text
        // editor. The handler may open a further dialog, so the pointer is compared again to avoid
        // closing the new one.
        onResult (result);
        if (activeDialog.get() == shown)
            activeDialog.reset(); }),
        false);
}

void VaultDialogs::confirmBulk (const juce::String& title, const juce::String& message, std::function<void()> action)
{
    auto dialog = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::QuestionIcon, &owner);
    dialog->addButton ("Discard", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The action runs only on result 1, the Discard button; Cancel gives 0.
    show (std::move (dialog), [action] (int result)
        {
        if (result == 1 && action)
            action(); });
}

void VaultDialogs::askForName (const juce::String& currentName, std::function<void (const juce::String&)> onName)
{
    auto dialog = std::make_unique<juce::AlertWindow> ("Rename slot", "New name:", juce::MessageBoxIconType::NoIcon, &owner);
    dialog->addTextEditor ("name", currentName);
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Ownership moves into show(), so a plain pointer is kept for the editor. It stays valid in
    // the handler because show() answers only while this dialog is the active one.
    auto* raw = dialog.get();
    show (std::move (dialog), [raw, onName] (int result)
        {
        if (result == 1 && onName)
            onName (raw->getTextEditorContents ("name").trim()); });
    // Focus can only be taken by a component that is showing, so this follows show(). With the
    // whole name selected, typing replaces it.
    if (auto* editor = raw->getTextEditor ("name"))
    {
        editor->grabKeyboardFocus();
        editor->selectAll();
    }
}
