#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Status lines speak to screen readers when their text changes. Message thread only.
namespace announce
{
// Where announcements go: JUCE's accessibility announcement unless a test listens instead.
std::function<void (const juce::String&)>& sink();

inline void status (const juce::String& text)
{
    if (text.isNotEmpty() && sink())
        sink() (text);
}

// Gives every control below `root` its tooltip as its accessible description, where the control
// has no description of its own.
void describeFromTooltips (juce::Component& root);
} // namespace announce
