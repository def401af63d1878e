#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class RevenantEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kDesignWidth = 1320;
    static constexpr int kDesignHeight = 752;

    explicit RevenantEditor (RevenantProcessor&);
    ~RevenantEditor() override = default;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    RevenantProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RevenantEditor)
};
