#pragma once

#include <juce_core/juce_core.h>

// One labelled knob of an engine's layout; an empty label marks an unused slot.
struct DelayKnob
{
    juce::String label;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
};

struct ReverbKnob
{
    juce::String label;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
};

// Always 8 records; flavor 0 and unknown flavors give empty records.
juce::Array<DelayKnob> delayKnobLayout (int flavor);

// Always 10 records; flavor 0 and unknown flavors give empty records.
juce::Array<ReverbKnob> reverbKnobLayout (int flavor);

// Index of the knob whose label equals `label` without regard to case, or -1.
int findDelayKnob (const juce::Array<DelayKnob>& layout, const juce::String& label);
int findReverbKnob (const juce::Array<ReverbKnob>& layout, const juce::String& label);
