#pragma once

#include "VaultBanksPlate.h"
#include "VaultFilterPlate.h"
#include "VaultMenus.h"
#include "VaultSwellPlate.h"

// The Ember Vault page (1320 x 752 design pixels, scaled by the page host): paints the backdrop,
// title and the three plates, and assembles the plates, which display the Vault and report
// through their callbacks. Owns the Vault's one modal dialog. Message thread only.
class VaultPage : public juce::Component
{
public:
    static constexpr int kWidth = 1320, kHeight = 752;
    static const juce::Rectangle<int> kBanksPlate, kSwellPlate, kFilterPlate;

    VaultPage();

    std::function<void()> onCloseVault;

    VaultBanksPlate banks;
    VaultSwellPlate swell;
    VaultFilterPlate filter;
    VaultDialogs dialogs { *this };

    /** Render-related controls of every plate are disabled while a render runs. */
    void setBusy (bool busy);
    /** Play and audition buttons of every plate follow the playing audition kind (0 none). */
    void setAuditionKind (int kind);

    /** Shows the slot menu of `slot` at its button; the chosen entry goes to `onChoice`. */
    void showSlotMenu (int slot, std::function<void (int slot, VaultMenus::SlotItem)> onChoice);

    juce::TextButton& closeButton() { return closeVault; }

    void resized() override;

private:
    // Title and plates, drawn once into a cached image: a playhead strip then costs a blit.
    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics&) override;
    };

    Backdrop backdrop;
    juce::TextButton closeVault { "CLOSE VAULT" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaultPage)
};
