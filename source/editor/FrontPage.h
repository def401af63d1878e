#pragma once

#include "EnginePlates.h"
#include "LivePreverbPlate.h"
#include "OutputPlate.h"
#include "PresetBar.h"

// The front panel page at its 1320 x 752 design size: header, the four plates
// and their badges. Message thread only. It reports through `events` and the
// action callbacks, and shows what sync() gives it; it never reads the plug-in.
class FrontPage : public juce::Component
{
public:
    static constexpr int kWidth = 1320, kHeight = 752;

    struct Actions
    {
        LivePreverbPlate::Actions live;
        std::function<void()> openVault;
        std::function<double()> hostBpm; // for the synced delay time; 120 when absent
    };

    FrontPage();

    // Set by the binding; read on every user action.
    ControlEvents events;
    Actions actions;
    PresetBar::Model presetModel;

private:
    ControlEvents relay; // forwards to `events`, then refreshes the badges

public:
    // Copies settings into every control without reporting them back.
    void sync (const FrontPanelState&);
    void refreshBadges();

    void paint (juce::Graphics&) override;
    void resized() override;

    PresetBar header;
    LivePreverbPlate live;
    ReverbPlate reverb;
    DelayPlate delay;
    OutputPlate output;
};
