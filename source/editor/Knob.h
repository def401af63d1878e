#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob that takes keyboard focus; Return opens its value box for typing. Arrow keys move it by one step (a hundredth of its
// travel; with Shift a thousandth), never less than its interval, each press as one drag gesture
// so the host and the undo history see it as the mouse would make it. Message thread only.
class Knob : public juce::Slider
{
public:
    Knob();

    static constexpr double kStep = 0.01, kFineStep = 0.001;

    /** The label that names the knob on its plate; its text is the knob's accessible title,
        also when the label is renamed (engine knobs follow their flavor). Not owned. */
    void setCaption (const juce::Label* label) { caption = label; }
    juce::String getCaptionText() const { return caption != nullptr ? caption->getText() : getTitle(); }

    bool keyPressed (const juce::KeyPress&) override;
    // Title from the caption, description from the tooltip, value text as the value box shows it.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    const juce::Label* caption = nullptr;
};
