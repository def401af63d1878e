#pragma once

#include "PluginProcessor.h"
#include "editor/FrontPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// The plug-in window: a 1320 x 752 page host scaled uniformly to the window,
// holding the front page and the Vault page. Message thread only. It assembles
// the pages and binds their reports to the processor; the pages never see it.
class RevenantEditor : public juce::AudioProcessorEditor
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
    PagePanel& getVaultPage() { return vaultPage; }
    juce::Component& getPageHost() { return pageHost; }

private:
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
    PagePanel vaultPage;
    bool vaultOpen = false;
    std::map<juce::String, int> openGestures; // parameter ID -> nesting depth

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RevenantEditor)
};
