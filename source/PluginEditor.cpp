#include "PluginEditor.h"

RevenantEditor::RevenantEditor (RevenantProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setResizable (true, true);
    setResizeLimits (kDesignWidth / 2, kDesignHeight / 2, kDesignWidth * 2, kDesignHeight * 2);
    getConstrainer()->setFixedAspectRatio ((double) kDesignWidth / (double) kDesignHeight);
    setSize (kDesignWidth, kDesignHeight);
}

void RevenantEditor::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff15171a), 0.0f, 0.0f, juce::Colour (0xff0a0b0d), 0.0f, bounds.getHeight(), false));
    g.fillAll();
    const float scale = bounds.getWidth() / (float) kDesignWidth;
    g.setColour (juce::Colour (0xffe0a44a));
    g.setFont (juce::Font (34.0f * scale, juce::Font::bold));
    g.drawText (processor.getName().toUpperCase(), bounds.reduced (24.0f * scale), juce::Justification::centredTop);
}
