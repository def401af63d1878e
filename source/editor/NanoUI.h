/*
 * Declares the colours, drawing functions, look-and-feel and menu button with which the editor's
 * components share one appearance. Components either call the free functions from their own paint
 * code or are painted through NanoLNF, whose overrides JUCE calls. The free drawing functions
 * leave their last colour or font set on the Graphics, so a caller sets its own before drawing on.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's shared palette, drawing helpers and look-and-feel.
// Message thread only; the look-and-feel holds nothing but its colour table.
namespace NanoUI
{
inline const juce::Colour kBackdrop { 0xFF090B10 };
inline const juce::Colour kPlate { 0xFF131820 };
inline const juce::Colour kPlateEdge { 0xFF2A3340 };
inline const juce::Colour kInset { 0xFF0B0E13 };
inline const juce::Colour kCyan { 0xFF45CFE6 };
inline const juce::Colour kGold { 0xFFD9A441 };
inline const juce::Colour kViolet { 0xFFA072E8 };
inline const juce::Colour kText { 0xFFB9C4D2 };
// kText at 0x8C alpha, about 55%; a change to kText has to be repeated here.
inline const juce::Colour kTextDim { 0x8CB9C4D2 };
inline const juce::Colour kAccentScope { 0xFF5FD3EA };
inline const juce::Colour kAccentReverb { 0xFF8FB7FF };
inline const juce::Colour kAccentDelay { 0xFF38C6E8 };
// The same value as kGold but a separate constant, so changing one leaves the other as it was.
inline const juce::Colour kAccentEmber { 0xFFD9A441 };

// Every font of the editor comes from here.
juce::Font labelFont (float size, bool bold);

void drawModuleTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, juce::Colour colour);
// The shadow falls up to 1.5 px below `area`, so it shows only if the caller leaves room there.
void drawPlate (juce::Graphics& g, juce::Rectangle<int> area);
void drawScrew (juce::Graphics& g, float cx, float cy);

// Components do not own their look-and-feel, so an instance has to outlive those that use it, or
// be detached from them first.
class NanoLNF : public juce::LookAndFeel_V4
{
public:
    NanoLNF();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int w, int h, float pos, float minPos, float maxPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int w, int h, float pos, float startAngle, float endAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NanoLNF)
};

// The utility-menu button: a plain button background with three gold bars.
class HamburgerButton : public juce::Button
{
public:
    // The text passed to the base class names the component; paintButton does not draw it.
    HamburgerButton() : juce::Button ("menu") {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HamburgerButton)
};
} // namespace NanoUI
