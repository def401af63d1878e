/*
 * Builds and lays out a plate of buttons and labels that holds no logic of its own. A click goes
 * out through a std::function member if one is set, and new state comes back in through the set
 * methods, which rewrite texts, toggles, enabled states and visibility. The buttons form four
 * radio groups, and in each group only the button that ends up on reports its click. The owner
 * must answer a slot or bank click with setSlotList if the choice was refused, because the button
 * has already toggled by then.
 */
#include "VaultBanksPlate.h"

#include "VaultPlateKit.h"

using namespace VaultPlateKit;

namespace
{
// Entry i belongs to barButtons[i]: the constructor takes the button text and the reported value
// from here, and setCaptureSettings searches it for the button to light. Both loops run over
// barButtons, so this table needs at least as many entries as there are buttons.
constexpr int kBars[] = { 1, 2, 4, 8 };
}

VaultBanksPlate::VaultBanksPlate()
{
    addAndMakeVisible (importAudio);
    importAudio.onClick = [this]
    { if (onImportAudio) onImportAudio(); };

    for (auto* b : { &sourceBank, &printBank })
    {
        addAndMakeVisible (*b);
        b->setClickingTogglesState (true);
        b->setRadioGroupId (410);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFF2A5070));
    }
    // The starting state is set silently, so building the plate does not ask the owner to switch
    // banks.
    sourceBank.setToggleState (true, juce::dontSendNotification);
    // Radio buttons also "click" when the group turns them off; only the one turned on reports.
    sourceBank.onClick = [this]
    { if (sourceBank.getToggleState() && onShowBank) onShowBank (0); };
    printBank.onClick = [this]
    { if (printBank.getToggleState() && onShowBank) onShowBank (1); };

    for (int i = 0; i < 8; ++i)
    {
        // The lambdas below keep the index and look the callback up at click time, so the owner
        // can assign or replace its callbacks after the plate is built.
        auto& s = slots[(size_t) i];
        addAndMakeVisible (s);
        s.setRadioGroupId (400);
        s.setClickingTogglesState (true);
        s.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF181B1F));
        s.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFF7A5E1E));
        s.setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFF2E6C8));
        s.setTooltip (juce::String::fromUTF8 ("Click to select \xe2\x80\xa2 drag to export \xe2\x80\xa2 right-click to Discard Evidence"));
        s.onClick = [this, i]
        { if (slots[(size_t) i].getToggleState() && onSlotClicked) onSlotClicked (i); };
        s.onPopupClick = [this, i]
        { if (onSlotMenu) onSlotMenu (i); };
        s.onFilesDropped = [this, i] (const juce::StringArray& files)
        { if (onSlotFilesDropped) onSlotFilesDropped (i, files); };
        s.getDragFile = [this, i]
        { return getSlotDragFile ? getSlotDragFile (i) : juce::File(); };
    }
    // Sends the default list through the same path as later updates, so the slot texts, cursors
    // and discard button match the list from the start, with slot 0 as the active one.
    setSlotList (slotList);

    addAndMakeVisible (discard);
    discard.setTooltip ("Remove this audio from Revenant. Original files are not deleted.");
    discard.onClick = [this]
    { if (onDiscard) onDiscard(); };
    addAndMakeVisible (rename);
    rename.onClick = [this]
    { if (onRename) onRename(); };

    addAndMakeVisible (captureCaption);
    caption (captureCaption, "ADVANCED CAPTURE  (DAW)", 10.5f, true, NanoUI::kGold.withAlpha ((juce::uint8) 0xD9));

    // The numbers are what onCaptureMode receives, and they are not consecutive.
    // setCaptureSettings maps the same values back to the buttons, so the two places have to
    // change together.
    const std::pair<juce::TextButton*, int> modes[] = { { &manualMode, 0 }, { &dawLocMode, 4 }, { &cycleMode, 5 } };
    for (const auto& [b, mode] : modes)
    {
        addAndMakeVisible (*b);
        b->setClickingTogglesState (true);
        b->setRadioGroupId (100);
        // The structured bindings are copied into named captures because C++17 does not let a
        // lambda capture them directly. The copied pointer stays good because it points to a
        // member button.
        b->onClick = [this, button = b, m = mode]
        { if (button->getToggleState() && onCaptureMode) onCaptureMode (m); };
    }
    manualMode.setConnectedEdges (juce::Button::ConnectedOnRight);
    dawLocMode.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    cycleMode.setConnectedEdges (juce::Button::ConnectedOnLeft);
    manualMode.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (capture);
    capture.onClick = [this]
    { if (onCapture) onCapture(); };
    addAndMakeVisible (locatorLock);
    // A ToggleButton flips before its click is reported, so the state read here is the new one.
    locatorLock.onClick = [this]
    { if (onLocatorLock) onLocatorLock (locatorLock.getToggleState()); };

    for (auto* l : { &transportLine, &locatorLine })
    {
        addAndMakeVisible (*l);
        caption (*l, {}, 10.5f, false, juce::Colours::white.withAlpha ((juce::uint8) 0xD9));
    }
    // Added hidden, as are the bar buttons below; setCaptureLines shows the whole row when the
    // locator is missing.
    addChildComponent (fallbackCaption);
    caption (fallbackCaption, "fallback", 11.0f, false, NanoUI::kTextDim);
    for (size_t i = 0; i < barButtons.size(); ++i)
    {
        auto& b = barButtons[i];
        addChildComponent (b);
        b.setButtonText (juce::String (kBars[i]));
        b.setClickingTogglesState (true);
        b.setRadioGroupId (101);
        b.onClick = [this, &b, bars = kBars[i]]
        { if (b.getToggleState() && onFallbackBars) onFallbackBars (bars); };
    }
}

void VaultBanksPlate::resized()
{
    // Coordinates are passed together with the plate's origin. The slots are 25 high at a pitch of
    // 27, so slot 7 starts at 150 + 27 * 7 = 339 and ends at 364, just above the discard row at
    // 371. An extra slot or a larger pitch means moving everything below.
    const auto o = kOrigin;
    place (importAudio, o, 22, 86, 276, 28);
    place (sourceBank, o, 22, 120, 137, 24);
    place (printBank, o, 161, 120, 137, 24);
    for (int i = 0; i < 8; ++i)
        place (slots[(size_t) i], o, 22, 150 + 27 * i, 276, 25);
    place (discard, o, 22, 371, 150, 26);
    place (rename, o, 176, 371, 122, 26);
    place (captureCaption, o, 22, 413, 276, 14);
    place (manualMode, o, 22, 430, 90, 23);
    place (dawLocMode, o, 114, 430, 90, 23);
    place (cycleMode, o, 206, 430, 90, 23);
    place (capture, o, 22, 459, 140, 24);
    place (locatorLock, o, 168, 459, 130, 24);
    place (transportLine, o, 22, 488, 276, 16);
    place (locatorLine, o, 22, 504, 276, 16);
    place (fallbackCaption, o, 22, 524, 58, 22);
    for (int i = 0; i < 4; ++i)
        place (barButtons[(size_t) i], o, 80 + 54 * i, 524, 51, 22);
}

void VaultBanksPlate::setSlotList (const SlotList& list)
{
    slotList = list;
    for (int i = 0; i < 8; ++i)
    {
        auto& b = slots[(size_t) i];
        const auto& s = list.slots[(size_t) i];
        setText (b, slotButtonText (i, s, list.printBank));
        // An active index outside 0 to 7 matches no button, so no slot is marked as selected.
        setToggle (b, i == list.active);
        b.setMouseCursor (slotHoldsSomething (s) ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    }
    // The range test has to come first, since it guards the array access in the last term. Discard
    // is therefore off both for an empty active slot and for an index outside the list.
    const bool activeHolds = list.active >= 0 && list.active < 8 && slotHoldsSomething (list.slots[(size_t) list.active]);
    VaultPlateKit::setEnabled (discard, activeHolds);
    setToggle (sourceBank, ! list.printBank);
    setToggle (printBank, list.printBank);
}

void VaultBanksPlate::setCaptureSettings (int captureMode, bool lock, int fallbackBars)
{
    // A mode other than 4 or 5 shows as Manual. Only the chosen button is set; the radio group is
    // what turns the other two off.
    setToggle (captureMode == 4 ? dawLocMode : captureMode == 5 ? cycleMode
                                                                : manualMode,
        true);
    setToggle (locatorLock, lock);
    // A length that is not in kBars, such as 3, matches no button and leaves the previous choice
    // lit.
    for (size_t i = 0; i < barButtons.size(); ++i)
        if (kBars[i] == fallbackBars)
            setToggle (barButtons[i], true);
}

void VaultBanksPlate::setCaptureButtonText (const juce::String& text)
{
    setText (capture, text);
}

void VaultBanksPlate::setCaptureLines (const juce::String& transport, const juce::String& locator, bool locatorMissing)
{
    setText (transportLine, transport);
    setText (locatorLine, locator);
    VaultPlateKit::setColour (locatorLine, juce::Label::textColourId, locatorMissing ? NanoUI::kGold : juce::Colours::white.withAlpha ((juce::uint8) 0xD9));
    VaultPlateKit::setVisible (fallbackCaption, locatorMissing);
    for (auto& b : barButtons)
        VaultPlateKit::setVisible (b, locatorMissing);
}

void VaultBanksPlate::setBusy (bool busy)
{
    // The discard button is not touched here, as its enabled state follows the active slot in
    // setSlotList.
    for (juce::Component* c : { (juce::Component*) &importAudio, (juce::Component*) &sourceBank, (juce::Component*) &printBank })
        VaultPlateKit::setEnabled (*c, ! busy);
    for (auto& s : slots)
        VaultPlateKit::setEnabled (s, ! busy);
}
