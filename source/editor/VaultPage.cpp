/*
 * Assembles the three plates over a cached backdrop and passes page-wide state, the busy flag and
 * the audition kind, on to them. The plates draw on titles and frames painted by the backdrop from
 * the same rectangles that position them, so both move together when a rectangle changes. The slot
 * menu is opened here because it needs the bank list for its contents and the slot's button for
 * its position.
 */
#include "VaultPage.h"

#include "NanoUI.h"

const juce::Rectangle<int> VaultPage::kBanksPlate { 10, 56, 300, 686 };
const juce::Rectangle<int> VaultPage::kSwellPlate { 318, 56, 660, 686 };
// The corner has to match VaultFilterPlate::kOrigin (986, 56), since that plate subtracts its
// origin from page coordinates to place its children.
const juce::Rectangle<int> VaultPage::kFilterPlate { 986, 56, 324, 686 };

VaultPage::VaultPage()
{
    setOpaque (true);
    // Added first, so it lies behind everything else. It fills its whole area, which is what
    // allows the page to be declared opaque without a paint method of its own.
    addAndMakeVisible (backdrop);
    backdrop.setOpaque (true);
    backdrop.setInterceptsMouseClicks (false, false);
    backdrop.setBufferedToImage (true);
    for (juce::Component* c : { (juce::Component*) &banks, (juce::Component*) &swell, (juce::Component*) &filter })
        addAndMakeVisible (c);
    addAndMakeVisible (closeVault);
    closeVault.setTooltip ("Back to the front panel. The Vault keeps its state.");
    closeVault.onClick = [this]
    { if (onCloseVault) onCloseVault(); };
    // Triggers resized(), which gives the backdrop, plates and button their bounds.
    setSize (kWidth, kHeight);
}

void VaultPage::resized()
{
    backdrop.setBounds (getLocalBounds());
    banks.setBounds (kBanksPlate);
    swell.setBounds (kSwellPlate);
    filter.setBounds (kFilterPlate);
    closeVault.setBounds (1180, 12, 130, 28);
}

void VaultPage::Backdrop::paint (juce::Graphics& g)
{
    g.fillAll (NanoUI::kBackdrop);
    NanoUI::drawModuleTitle (g, { 22, 12, 400, 30 }, "EMBER VAULT", NanoUI::kGold);
    g.setFont (NanoUI::labelFont (10.0f, false));
    g.setColour (NanoUI::kTextDim.withAlpha ((juce::uint8) 0xBF));
    g.drawText ("Import  -  capture  -  edit  -  print  -  drag to DAW", 196, 12, 560, 30, juce::Justification::centredLeft, true);

    const std::pair<juce::Rectangle<int>, const char*> plates[] = {
        { kBanksPlate, "EVIDENCE BANKS" }, { kSwellPlate, "SOURCE / SWELL" }, { kFilterPlate, "TAIL / FILTER" }
    };
    for (const auto& [r, title] : plates)
    {
        NanoUI::drawPlate (g, r);
        g.setFont (NanoUI::labelFont (10.5f, true));
        g.setColour (NanoUI::kGold.withAlpha ((juce::uint8) 0xD9));
        g.drawText (title, r.getX() + 12, r.getY() + 6, 240, 14, juce::Justification::centredLeft, true);
    }
}

void VaultPage::setBusy (bool busy)
{
    banks.setBusy (busy);
    swell.setBusy (busy);
    filter.setBusy (busy);
    // The lane is told the opposite of busy: its buffer counts as readable again only when the
    // render is over.
    swell.swellLane().setBufferReadable (! busy);
}

void VaultPage::setAuditionKind (int kind)
{
    swell.setAuditionKind (kind);
    filter.setAuditionKind (kind);
}

void VaultPage::showSlotMenu (int slot, std::function<void (int, VaultMenus::SlotItem)> onChoice)
{
    // Eight slots, 0 to 7; the index is used on the slot list and the buttons below, so others are
    // turned away first.
    if (slot < 0 || slot > 7)
        return;
    const auto& list = banks.getSlotList();
    auto menu = VaultMenus::makeSlotMenu (slot, list.printBank, slotHoldsSomething (list.slots[(size_t) slot]));
    // The menu is answered later, when the page may already be deleted; the safe pointer then
    // reads null and the choice is dropped. A result of 0 means the menu was closed without a
    // choice. Bank and slot content are read at opening time.
    juce::Component::SafePointer<VaultPage> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&banks.slotButton (slot)), [self, slot, onChoice] (int r)
        {
        if (self != nullptr && r > 0 && onChoice)
            onChoice (slot, (VaultMenus::SlotItem) r); });
}
