#pragma once

#include "PluginProcessor.h"
#include "editor/FrontPage.h"
#include "editor/VaultController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// The plug-in window: a 1320 x 752 page host scaled uniformly to the window,
// holding the front page and the Vault page. Message thread only. It assembles
// the pages and binds their reports to the processor; the pages never see it.
class RevenantEditor : public juce::AudioProcessorEditor,
                       public juce::FileDragAndDropTarget,
                       public juce::TextDragAndDropTarget,
                       private juce::Timer
{
public:
    static constexpr int kDesignWidth = 1320;
    static constexpr int kDesignHeight = 752;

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

    void setVaultOpen (bool open);
    bool isVaultOpen() const { return vaultOpen; }

    // Copies the processor's settings into every front-panel control.
    void syncControlsFromProcessor();

    FrontPage& getFrontPage() { return frontPage; }
    VaultPage& getVaultPage() { return vaultController->getPage(); }
    VaultController& getVaultController() { return *vaultController; }

    // Drops anywhere on the window go to the Vault.
    bool isInterestedInFileDrag (const juce::StringArray& files) override { return VaultController::isInterestedInFiles (files); }
    void filesDropped (const juce::StringArray& files, int, int) override { vaultController->importFiles (files, -1); }
    bool isInterestedInTextDrag (const juce::String& text) override { return VaultController::isInterestedInText (text); }
    void textDropped (const juce::String& text, int, int) override { vaultController->importText (text); }
    juce::Component& getPageHost() { return pageHost; }

private:
    void timerCallback() override;
    void bindFrontPage();
    void gestureBegin (ControlId);
    void gestureEnd (ControlId);
    void valueChanged (ControlId, float);
    void knobArrayChanged();

    RevenantProcessor& processor;
    NanoUI::NanoLNF lnf;
    juce::TooltipWindow tooltips { this, 700 };
    juce::ComponentBoundsConstrainer constrainer;
    juce::Component pageHost;
    FrontPage frontPage;
    std::unique_ptr<VaultController> vaultController;
    bool vaultOpen = false;
    std::map<juce::String, int> openGestures; // parameter ID -> nesting depth

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RevenantEditor)
};
