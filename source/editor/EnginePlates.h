#pragma once

#include "PlateKit.h"

// The Reverb Space and Delay Machine plates: flavor, blend and the engine knobs
// relabelled per flavor. Message thread only; reports through ControlEvents.

// One engine knob with its caption (message thread only).
struct EngineKnob
{
    Knob slider;
    juce::Label caption;
};

// The Reverb Space: message thread only, reports through ControlEvents.
class ReverbPlate : public Plate
{
public:
    explicit ReverbPlate (const ControlEvents& events);

    // Relabels and reranges the ten knobs for `flavor`; with pushDefaults the
    // defaults are set and reported as the knobs' new values.
    void applyLayout (int flavor, bool pushDefaults);
    void sync (const FrontPanelState&);
    void setBadge (Badge b);
    void resized() override;

    juce::Label flavorCaption, blendCaption;
    juce::ComboBox flavorBox;
    Knob blendSlider;
    juce::OwnedArray<EngineKnob> knobs;

private:
    void paintWatermark (juce::Graphics&) override;
    void paintOverlay (juce::Graphics&) override;

    const ControlEvents& events;
    Badge badge = Badge::off;
    int layoutFlavor = -1; // the flavor the knobs are labelled for; sync relabels only on a change
};

// The Delay Machine: message thread only, reports through ControlEvents; the
// tempo callback is asked only while the synced time knob moves.
class DelayPlate : public Plate
{
public:
    DelayPlate (const ControlEvents& events, std::function<double()> hostBpm);

    void applyLayout (int flavor, bool pushDefaults);
    void sync (const FrontPanelState&);
    void setBadge (Badge b);
    void resized() override;

    juce::Label flavorCaption, syncCaption, divisionCaption, blendCaption, swellCaption, decayCaption, stereoCaption;
    juce::ComboBox flavorBox, divisionBox, stereoBox;
    juce::ToggleButton syncToggle;
    Knob blendKnob, swellKnob, decayKnob;
    juce::OwnedArray<EngineKnob> knobs;

private:
    void knobMoved (int index);
    void paintWatermark (juce::Graphics&) override;
    void paintOverlay (juce::Graphics&) override;

    const ControlEvents& events;
    std::function<double()> hostBpm;
    Badge badge = Badge::off;
    int layoutFlavor = -1; // the flavor the knobs are labelled for; sync relabels only on a change
};

// An engine knob's value as the engines may receive it.
float engineKnobValue (double v);
