#pragma once

#include "FrontPanelModel.h"
#include "Knob.h"
#include "NanoUI.h"

// Shared pieces of the front panel's plates: the plate component, captions and
// knob wiring. Message thread only.

// A plate of the front page. Its children are placed by their page (design)
// coordinates; the component itself sits at the plate's page rectangle.
// Message thread only.
class Plate : public juce::Component
{
public:
    Plate (juce::Rectangle<int> pageArea, juce::String title, juce::Colour titleColour);

    juce::Rectangle<int> getPageArea() const { return pageArea; }
    void placeOnPage() { setBounds (pageArea.withHeight (pageArea.getHeight() + 2)); } // room for the drop shadow
    void paint (juce::Graphics&) override;

    // Title box and badge placement, in plate coordinates.
    juce::Rectangle<int> titleArea() const { return { 12, 12, pageArea.getWidth() - 24, 24 }; }

protected:
    virtual void paintWatermark (juce::Graphics&) {}
    virtual void paintOverlay (juce::Graphics&) {}

    void place (juce::Component& c, juce::Rectangle<int> pageRect) { c.setBounds (pageRect - pageArea.getPosition()); }
    void paintBadge (juce::Graphics&, const juce::String& text, int width, const juce::Component& ringed);
    juce::Rectangle<int> watermarkClip() const;

    const juce::Rectangle<int> pageArea;
    const juce::String title;
    const juce::Colour titleColour;

private:
    // Plate, watermark and title never change: drawn once per pixel scale.
    juce::Image background;
    float backgroundScale = 0.0f;
};

namespace kit
{
// A caption label: centred, ignoring the mouse, bold 10 unless told otherwise.
void caption (juce::Component& parent, juce::Label& label, const juce::String& text, juce::Colour colour = NanoUI::kText, float size = 10.0f);

// Rotary style with a value box below; reports through `events` as `id`.
void rotary (juce::Component& parent, juce::Slider& s, const juce::String& tooltip, int boxW, int boxH);

// Reports drags, wheel turns, double-clicks and typed values as begin / values / end.
void report (juce::Slider& s, const ControlEvents& events, ControlId id);

// The blend knob: 0..1 in steps of 0.01, shown as a percentage.
void blendKnob (juce::Component& parent, juce::Slider& s, juce::Colour colour, const juce::String& tooltip);

// The filter knob: geometric-mean centre, double-click (also with Alt) to `defaultValue`.
void filterKnob (juce::Component& parent, juce::Slider& s, double minimum, double maximum, double defaultValue, const juce::String& tooltip);

// A combo box that reports a click on an item as begin / value (item index) / end.
void combo (juce::Component& parent, juce::ComboBox& box, const juce::StringArray& items, int initialId, const juce::String& tooltip, const ControlEvents& events, ControlId id);

// Names a control after its caption for assistive technology; a knob follows the caption's
// text when it changes.
void names (juce::Component& control, const juce::Label& caption);

// Bounds of `c` in the coordinates of its ancestor `ancestor`.
juce::Rectangle<int> boundsIn (const juce::Component& c, const juce::Component& ancestor);
} // namespace kit
