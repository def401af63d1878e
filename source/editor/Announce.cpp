/*
 * Holds the replaceable function that status text is sent through, and copies tooltips into
 * accessible descriptions down a component tree.
 */
#include "Announce.h"

namespace announce
{
std::function<void (const juce::String&)>& sink()
{
    static std::function<void (const juce::String&)> s = [] (const juce::String& text)
    { juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::medium); };
    return s;
}

void describeFromTooltips (juce::Component& root)
{
    for (auto* c : root.getChildren())
    {
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (c); tip != nullptr && c->getDescription().isEmpty())
            c->setDescription (tip->getTooltip());
        // Descends whether or not this child took a tooltip, so controls nested in plain
        // containers are reached.
        describeFromTooltips (*c);
    }
}
} // namespace announce
