#pragma once

#include "NanoUI.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Small helpers shared by the Vault plates: placing children by page coordinates and writing
// texts, states and colours only when they change. Message thread only.
namespace VaultPlateKit
{
/** Places a child of a plate whose top-left corner sits at `origin` in page coordinates. */
inline void place (juce::Component& c, juce::Point<int> origin, int x, int y, int w, int h)
{
    c.setBounds (x - origin.x, y - origin.y, w, h);
}

inline void caption (juce::Label& l, const juce::String& text, float size, bool bold, juce::Colour colour, juce::Justification just = juce::Justification::centredLeft)
{
    l.setText (text, juce::dontSendNotification);
    l.setFont (NanoUI::labelFont (size, bold));
    l.setColour (juce::Label::textColourId, colour);
    l.setJustificationType (just);
    l.setBorderSize ({ 0, 0, 0, 0 });
    l.setInterceptsMouseClicks (false, false);
}

inline bool setText (juce::Label& l, const juce::String& text)
{
    if (l.getText() == text)
        return false;
    l.setText (text, juce::dontSendNotification);
    return true;
}

inline bool setText (juce::Button& b, const juce::String& text)
{
    if (b.getButtonText() == text)
        return false;
    b.setButtonText (text);
    return true;
}

inline void setToggle (juce::Button& b, bool on)
{
    if (b.getToggleState() != on)
        b.setToggleState (on, juce::dontSendNotification);
}

inline void setEnabled (juce::Component& c, bool enabled)
{
    if (c.isEnabled() != enabled)
        c.setEnabled (enabled);
}

inline void setVisible (juce::Component& c, bool visible)
{
    if (c.isVisible() != visible)
        c.setVisible (visible);
}

inline void setColour (juce::Component& c, int id, juce::Colour colour)
{
    if (c.findColour (id) != colour)
        c.setColour (id, colour);
}

inline void setCombo (juce::ComboBox& box, int id)
{
    if (box.getSelectedId() != id)
        box.setSelectedId (id, juce::dontSendNotification);
}

inline void setSlider (juce::Slider& s, double value)
{
    if (s.getValue() != value)
        s.setValue (value, juce::dontSendNotification);
}

inline void addItems (juce::ComboBox& box, std::initializer_list<const char*> items)
{
    int id = 1;
    for (auto* item : items)
        box.addItem (item, id++);
}
} // namespace VaultPlateKit
