/*
 * Makes the lane's markers usable from the keyboard and by assistive technology. Each marker has a
 * child Handle that appears as a slider, and key presses, slider values and typed text all end in
 * setMarkerByUser. That method wraps the edit in a gesture, then moves the handles and announces
 * the values. Marker values are sample counts; markerRate turns them into milliseconds, and the
 * beat set by setBeat turns them into bar.beat.
 */
#include "MarkerLane.h"

#include <cmath>

// One marker as assistive technology sees it: a slider whose value is milliseconds.
class MarkerLane::Handle : public juce::Component
{
public:
    Handle (MarkerLane& l, int i)
        : lane (l), index (i)
    {
        // The handle lies over the lane, so it must let the mouse through to it.
        setInterceptsMouseClicks (false, false);
        setTitle (lane.getMarker (i).name);
        setDescription (lane.getMarker (i).isLength ? "Fade length in milliseconds" : "Position as bar.beat and milliseconds");
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(), juce::AccessibilityHandler::Interfaces { std::make_unique<Value> (lane, index) });
    }

private:
    struct Value : juce::AccessibilityValueInterface
    {
        Value (MarkerLane& l, int i)
            : lane (l), index (i) {}
        // Read-only under the same condition that makes setMarkerByUser ignore an edit.
        bool isReadOnly() const override { return ! lane.hasMarkers(); }
        double getCurrentValue() const override { return toMs (lane.markerValue (index)); }
        // At a rate of 48000, 250 ms becomes sample 12000.
        void setValue (double ms) override { lane.setMarkerByUser (index, (int) std::llround (ms / 1000.0 * lane.markerRate)); }
        juce::String getCurrentValueAsString() const override { return lane.markerText (index); }
        void setValueAsString (const juce::String& text) override { lane.setMarkerFromText (index, text); }
        // A fixed range of one hour in steps of 1 ms, independent of the lane's length.
        AccessibleValueRange getRange() const override { return { { 0.0, 3600.0 * 1000.0 }, 1.0 }; }
        double toMs (int samples) const { return (double) samples / lane.markerRate * 1000.0; }

        MarkerLane& lane;
        const int index;
    };

    MarkerLane& lane;
    const int index;
};

MarkerLane::MarkerLane (std::vector<Marker> m)
    : markers (std::move (m))
{
    setWantsKeyboardFocus (true);
    // Assistive technology lists the markers as the lane's children; Tab still treats the lane as one stop.
    setFocusContainerType (FocusContainerType::focusContainer);
    // Handles are created in marker order, because placeMarkers pairs the two lists by index.
    for (int i = 0; i < (int) markers.size(); ++i)
    {
        handles.push_back (std::make_unique<Handle> (*this, i));
        addAndMakeVisible (*handles.back());
    }
}

// Defined here, where Handle is a complete type, as destroying the owned handles requires.
MarkerLane::~MarkerLane() = default;

void MarkerLane::selectMarker (int index)
{
    if (index >= 0 && index < getNumMarkers())
        selected = index;
}

void MarkerLane::setBeat (double beatSamples, int beatsPerBar)
{
    beatLength = beatSamples;
    // markerText divides by this, so it must not be zero.
    barBeats = juce::jmax (1, beatsPerBar);
}

void MarkerLane::setMarkerByUser (int index, int value)
{
    // Rejected edits return before the gesture opens, so each begin has its end.
    if (index < 0 || index >= getNumMarkers() || ! hasMarkers())
        return;
    if (onGesture)
        onGesture (true);
    applyMarker (index, juce::jmax (0, value));
    if (onGesture)
        onGesture (false);
    // All handles are refreshed, not just the edited one, so a marker that moved along with it is
    // covered too.
    placeMarkers();
    announceMarkers();
}

juce::String MarkerLane::markerText (int index) const
{
    const int v = markerValue (index);
    const auto ms = juce::String (std::llround ((double) v / markerRate * 1000.0)) + " ms";
    if (markers[(size_t) index].isLength || beatLength < 1.0)
        return ms;
    // Bars and beats count from 1. With beats of 24000 samples, four to a bar, at a rate of 48000,
    // sample 120000 is beat index 5 and reads "2.2, 2500 ms".
    const auto beats = (juce::int64) std::floor ((double) v / beatLength);
    return juce::String (beats / barBeats + 1) + "." + juce::String (beats % barBeats + 1) + ", " + ms;
}

bool MarkerLane::setMarkerFromText (int index, const juce::String& text)
{
    auto t = text.trim().toLowerCase();
    const bool isMs = t.endsWith ("ms");
    if (isMs)
        t = t.dropLastCharacters (2).trim();
    // Only digits and points may remain, so a minus sign or a bare "ms" is refused.
    if (t.isEmpty() || ! t.containsOnly ("0123456789."))
        return false;
    // A point means bar.beat only without an "ms" suffix, on a position marker and with a grid.
    // Otherwise "2.3" is read as 2.3 milliseconds.
    if (! isMs && t.containsChar ('.') && ! markers[(size_t) index].isLength && beatLength >= 1.0)
    {
        const int bar = t.upToFirstOccurrenceOf (".", false, false).getIntValue();
        const int b = t.fromFirstOccurrenceOf (".", false, false).getIntValue();
        // The beat must exist in the bar: "2.5" is refused with four beats to a bar.
        if (bar < 1 || b < 1 || b > barBeats)
            return false;
        // With four beats of 24000 samples, "2.3" is (4 + 2) * 24000 = sample 144000.
        setMarkerByUser (index, (int) std::llround ((double) ((bar - 1) * barBeats + b - 1) * beatLength));
        return true;
    }
    setMarkerByUser (index, (int) std::llround (t.getDoubleValue() / 1000.0 * markerRate));
    return true;
}

bool MarkerLane::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Returning false leaves command and alt shortcuts to other handlers.
    if (mods.isCommandDown() || mods.isAltDown())
        return false;
    // Upper case lets a marker's letter work with or without shift.
    const auto c = juce::CharacterFunctions::toUpperCase (key.getTextCharacter());
    for (int i = 0; i < getNumMarkers(); ++i)
        if (c != 0 && c == markers[(size_t) i].key)
        {
            selectMarker (i);
            return true;
        }

    const int code = key.getKeyCode();
    const int direction = code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey    ? 1
                          : code == juce::KeyPress::leftKey || code == juce::KeyPress::downKey ? -1
                                                                                               : 0;
    if (direction == 0 || ! hasMarkers())
        return false;
    // A fade grows as its handle moves inwards: the fade-out handle moves against its length.
    const int sign = markers[(size_t) selected].isLength && markers[(size_t) selected].key == 'O' ? -direction : direction;
    // Shift moves by one beat if there is a grid. Otherwise the step is one pixel at the current
    // zoom, but at least one sample, so a key press still moves the marker when zoomed in closely.
    const double step = mods.isShiftDown() && beatLength >= 1.0 ? beatLength : juce::jmax (1.0, samplesPerPixel());
    setMarkerByUser (selected, markerValue (selected) + sign * (int) std::llround (step));
    return true;
}

void MarkerLane::resized() { placeMarkers(); }

void MarkerLane::placeMarkers()
{
    // Each handle is 8 pixels wide and centred on its marker.
    for (int i = 0; i < getNumMarkers(); ++i)
        handles[(size_t) i]->setBounds (juce::roundToInt (markerX (i)) - 4, 0, 8, getHeight());
}

void MarkerLane::announceMarkers()
{
    // JUCE can return null here, for example while the lane is not in a window.
    for (auto& h : handles)
        if (auto* a = h->getAccessibilityHandler())
            a->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}
