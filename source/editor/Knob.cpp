/*
 * Turns key presses and accessibility requests into slider changes that look like mouse drags.
 * Each change is wrapped in a drag notification and sent synchronously, so listeners get begin,
 * value and end in that order. The accessibility classes ask the knob for its title, value and
 * range on each query and keep no copies, so they follow a renamed caption.
 */
#include "Knob.h"

Knob::Knob()
{
    setWantsKeyboardFocus (true);
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Returning false leaves the key to the parent components, so command and alt shortcuts still
    // work while a knob has focus.
    if (mods.isCommandDown() || mods.isAltDown() || ! isEnabled())
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::returnKey && ! mods.isAnyModifierKeyDown())
    {
        showTextBox();
        return true;
    }
    const int direction = code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey    ? 1
                          : code == juce::KeyPress::leftKey || code == juce::KeyPress::downKey ? -1
                                                                                               : 0;
    if (direction == 0 || getMaximum() <= getMinimum())
        return false;

    const double old = getValue();
    const double step = mods.isShiftDown() ? kFineStep : kStep;
    // The step is taken in travel, not in value, so a skewed knob still moves by equal parts of
    // its turn.
    const double proportion = juce::jlimit (0.0, 1.0, valueToProportionOfLength (old) + direction * step);
    double next = snapValue (proportionOfLengthToValue (proportion), notDragging);
    // On a linear 0 to 10 knob with interval 1, a step from 4 gives 4.1, less than one interval
    // away, so the value goes to 5. Interval 0 means continuous and skips this.
    const double interval = getInterval();
    // A step smaller than the interval would round back to where it started.
    if (interval > 0.0 && std::abs (next - old) < interval)
        next = old + direction * interval;
    next = juce::jlimit (getMinimum(), getMaximum(), next);
    // At the end of the travel the limit brings next back to old; no empty gesture is sent, yet
    // the key still counts as handled.
    if (next != old)
    {
        ScopedDragNotification drag (*this);
        setValue (next, juce::sendNotificationSync);
    }
    return true;
}

namespace
{
class KnobValue : public juce::AccessibilityValueInterface
{
public:
    explicit KnobValue (Knob& k)
        : knob (k) {}
    bool isReadOnly() const override { return ! knob.isEnabled(); }
    double getCurrentValue() const override { return knob.getValue(); }
    void setValue (double v) override
    {
        juce::Slider::ScopedDragNotification drag (knob);
        knob.setValue (v, juce::sendNotificationSync);
    }
    juce::String getCurrentValueAsString() const override { return knob.getTextFromValue (knob.getValue()); }
    // Typed text goes through the knob's own parser and then the gesture in setValue.
    void setValueAsString (const juce::String& text) override { setValue (knob.getValueFromText (text)); }
    AccessibleValueRange getRange() const override { return { { knob.getMinimum(), knob.getMaximum() }, juce::jmax (0.0, knob.getInterval()) }; }

private:
    Knob& knob;
};

class KnobHandler : public juce::AccessibilityHandler
{
public:
    explicit KnobHandler (Knob& k)
        : AccessibilityHandler (k, juce::AccessibilityRole::slider, juce::AccessibilityActions(), Interfaces { std::make_unique<KnobValue> (k) }), knob (k) {}
    juce::String getTitle() const override { return knob.getCaptionText(); }
    juce::String getDescription() const override { return knob.getTooltip(); }

private:
    Knob& knob;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> Knob::createAccessibilityHandler()
{
    return std::make_unique<KnobHandler> (*this);
}
