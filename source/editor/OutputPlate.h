#pragma once

#include "PlateKit.h"

// The Ember / Output plate: eight macros, the global filters, MIX, the filter
// target and the Vault door. Message thread only; reports through ControlEvents.
class OutputPlate : public Plate
{
public:
    OutputPlate (const ControlEvents& events, std::function<void()> openVault);

    void sync (const FrontPanelState&);
    void resized() override;

    juce::OwnedArray<Knob> macros;
    juce::OwnedArray<juce::Label> macroCaptions;
    juce::Label hpfCaption, lpfCaption, mixCaption;
    Knob hpfKnob, lpfKnob, mixKnob;
    juce::TextButton filterTarget { "ALL" }, openVaultButton { "OPEN\nEMBER VAULT" };

private:
    void paintOverlay (juce::Graphics&) override;

    const ControlEvents& events;
    std::function<void()> openVault;
};
