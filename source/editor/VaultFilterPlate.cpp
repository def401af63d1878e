/*
 * Runs the tail and filter controls as a two-way view: user edits leave through the std::function
 * callbacks, and state comes back in through the setters, which write without notification so that
 * an update from outside is not reported as an edit. Combo boxes number their items from 1 while
 * the callbacks and settings count from 0, so the code adds or subtracts one at each crossing.
 * Which filter controls can be used follows from the two toggles alone, and applyEnablement
 * derives it afresh after a click or a new set of settings.
 */
#include "VaultFilterPlate.h"

#include "VaultPlateKit.h"

#include <cmath>

using namespace VaultPlateKit;

namespace
{
const juce::Colour kKnobAccent (0xFF7AD1FF);
// Same order as knobs and knobCaptions, since the constructor walks all three with one index. The
// order also fixes the number sent through onCutoff and the places in resized().
constexpr const char* kKnobNames[] = { "HPF", "HPF End", "LPF", "LPF End", "Char" };
} // namespace

VaultFilterPlate::VaultFilterPlate()
{
    addAndMakeVisible (tailCaption);
    caption (tailCaption, "TAIL TYPE", 10.5f, true, NanoUI::kGold.withAlpha ((juce::uint8) 0xD9));
    addAndMakeVisible (tailType);
    addItems (tailType, { "Reverb Swell", "Delay Swell", "Delay -> Reverb Swell", "Reverb -> Delay Swell", "Parallel Swell", "Post Color" });
    tailType.setSelectedId (1, juce::dontSendNotification);
    tailType.setTitle ("Tail Type");
    tailType.setTooltip ("Reverb tail is rendered, then reversed. The classic producer reverse-reverb swell. (Default)");
    tailType.onChange = [this]
    { if (onTailType) onTailType (tailType.getSelectedId() - 1); };

    addAndMakeVisible (auditionTail);
    auditionTail.setTooltip ("Hear the forward wet reverb/delay tail before it is reversed. If the tail is weak, the reverse swell will be weak.");
    auditionTail.onClick = [this]
    { if (onAuditionTail) onAuditionTail(); };

    addAndMakeVisible (filterCaption);
    caption (filterCaption, "FILTER", 10.5f, true, NanoUI::kGold.withAlpha ((juce::uint8) 0xD9));
    addAndMakeVisible (filterOn);
    filterOn.setTooltip ("Harrison-style final filter for powerful musical HPF/LPF shaping.");
    // A click changes the toggle first, so applyEnablement already sees the new state. The plate
    // greys its own controls before the listener hears of the change and does not wait for the
    // settings to come back.
    filterOn.onClick = [this]
    {
        applyEnablement();
        if (onFilterOn)
            onFilterOn (filterOn.getToggleState());
    };
    addAndMakeVisible (filterMotion);
    filterMotion.setTooltip ("Moves the filter cutoff from start to end across the printed swell.");
    filterMotion.onClick = [this]
    {
        applyEnablement();
        if (onFilterMotion)
            onFilterMotion (filterMotion.getToggleState());
    };

    addAndMakeVisible (slopeCaption);
    caption (slopeCaption, "Slope", 11.0f, false, NanoUI::kText);
    addAndMakeVisible (slope);
    addItems (slope, { "12 dB", "24 dB" });
    slope.setTitle ("Slope");
    slope.setTooltip ("Filter slope: 12 or 24 dB/oct. 24 = stronger, more obvious.");
    slope.onChange = [this]
    { if (onSlope) onSlope (slope.getSelectedId() - 1); };

    addAndMakeVisible (curveCaption);
    caption (curveCaption, "Curve", 11.0f, false, NanoUI::kText);
    addAndMakeVisible (curve);
    addItems (curve, { "Linear", "Exp", "Log", "S-Curve" });
    curve.setTitle ("Curve");
    curve.setTooltip ("Motion time-curve (cutoff always sweeps in log-frequency space).");
    curve.onChange = [this]
    { if (onCurve) onCurve (curve.getSelectedId() - 1); };

    addAndMakeVisible (motionMode);
    addItems (motionMode, { "Rise Only", "Rise+Fall", "Fall Only" });
    motionMode.setTitle ("Motion Mode");
    motionMode.setTooltip ("Motion Mode: Rise Only = open to Peak Land and hold.  Rise+Fall = open to Peak Land, then close back down over the tail.  Fall Only = start open and close through the whole swell + tail.");
    // A box with nothing selected has id 0, which would give -1; the clamp turns that into 0, Rise
    // Only.
    motionMode.onChange = [this]
    { if (onMotionMode) onMotionMode (juce::jlimit (0, 2, motionMode.getSelectedId() - 1)); };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& k = knobs[i];
        addAndMakeVisible (k);
        k.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        k.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 15);
        k.setColour (juce::Slider::thumbColourId, kKnobAccent);
        // Knobs 0 to 3 are cutoffs in hertz. The last one, Char, takes the plain 0 to 1 range in
        // the other branch.
        if (i < 4)
        {
            const double lo = i < 2 ? 20.0 : 300.0, hi = i < 2 ? 8000.0 : 20000.0;
            k.setRange (lo, hi, 1.0);
            // Puts the geometric mean at mid-travel so that low frequencies get a fair share of
            // the turn: sqrt(20 * 8000) = 400 Hz for the HPF pair and sqrt(300 * 20000), about
            // 2449 Hz, for the LPF pair. The skew is computed from the current range, so setRange
            // has to come first.
            k.setSkewFactorFromMidPoint (std::sqrt (lo * hi));
            k.setTextValueSuffix (" Hz");
            k.setValue (i < 2 ? 20.0 : 20000.0, juce::dontSendNotification);
            // The index is captured by value because the handler outlives the loop; it doubles as
            // the cutoff number of onCutoff.
            k.onValueChange = [this, i]
            { if (onCutoff) onCutoff ((int) i, (float) knobs[i].getValue()); };
        }
        else
        {
            k.setRange (0.0, 1.0, 0.01);
            k.setValue (0.25, juce::dontSendNotification);
            // The text holds bytes outside ASCII, which a juce::String built from a plain char
            // pointer does not accept, hence fromUTF8.
            k.setTooltip (juce::String::fromUTF8 ("Character / Edge \xe2\x80\x94 adds resonance near cutoff and gentle analog drive."));
            k.onValueChange = [this]
            { if (onDrive) onDrive ((float) juce::jlimit (0.0, 1.0, knobs[4].getValue())); };
        }
        // Drag start and end bracket the value changes of one drag, so a listener can treat them
        // as a single edit.
        k.onDragStart = [this]
        { if (onGesture) onGesture (true); };
        k.onDragEnd = [this]
        { if (onGesture) onGesture (false); };
        k.setCaption (&knobCaptions[i]);
        addAndMakeVisible (knobCaptions[i]);
        caption (knobCaptions[i], kKnobNames[i], 10.0f, true, NanoUI::kText, juce::Justification::centred);
    }

    // Slope, curve and motion mode have no selection until this call. Default settings give slope
    // 1, so item 2 (24 dB), and as the filter is off they also leave its dependent controls
    // disabled.
    setFilterSettings ({});
}

void VaultFilterPlate::resized()
{
    // The numbers below are page coordinates, and place() subtracts the plate's corner: the tail
    // caption at 998, 86 lands at 12, 30 inside the plate.
    const auto o = kOrigin;
    place (tailCaption, o, 998, 86, 300, 14);
    place (tailType, o, 998, 102, 300, 26);
    place (auditionTail, o, 998, 133, 300, 26);
    place (filterCaption, o, 998, 175, 300, 14);
    place (filterOn, o, 998, 192, 146, 24);
    place (filterMotion, o, 1152, 192, 146, 24);
    place (slopeCaption, o, 998, 222, 44, 22);
    place (slope, o, 1042, 222, 74, 22);
    place (curveCaption, o, 1126, 222, 46, 22);
    place (curve, o, 1172, 222, 126, 22);
    place (motionMode, o, 998, 249, 300, 24);

    // HPF, HPF End / LPF, LPF End / Char: caption row then the knob below it.
    const juce::Point<int> cells[] = { { 998, 281 }, { 1148, 281 }, { 998, 357 }, { 1148, 357 }, { 998, 433 } };
    // Each cell is 150 wide and the knob 88, so the offset of 31 centres it: (150 - 88) / 2. The
    // knob starts 13 below the cell top, right under its caption.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        place (knobCaptions[i], o, cells[i].x, cells[i].y, 150, 13);
        place (knobs[i], o, cells[i].x + 31, cells[i].y + 13, 88, 63);
    }
}

void VaultFilterPlate::applyEnablement()
{
    const bool on = filterOn.getToggleState();
    // Motion counts only while the filter itself is on, so switching the filter off also disables
    // the end knobs, curve and mode, though the Motion toggle keeps its state.
    const bool motion = on && filterMotion.getToggleState();
    // These follow the filter switch alone. The helper is called by its full name because
    // Component has its own setEnabled, which would hide it here.
    for (juce::Component* c : { (juce::Component*) &knobs[0], (juce::Component*) &knobs[2], (juce::Component*) &slope, (juce::Component*) &knobs[4], (juce::Component*) &filterMotion })
        VaultPlateKit::setEnabled (*c, on);
    for (juce::Component* c : { (juce::Component*) &knobs[1], (juce::Component*) &knobs[3], (juce::Component*) &curve, (juce::Component*) &motionMode })
        VaultPlateKit::setEnabled (*c, motion);
    for (size_t i : { (size_t) 1, (size_t) 3 })
    {
        knobs[i].setAlpha (motion ? 1.0f : 0.4f);
        knobCaptions[i].setAlpha (motion ? 1.0f : 0.4f);
    }
}

void VaultFilterPlate::setFilterSettings (const FilterSettings& s)
{
    setToggle (filterOn, s.on);
    setToggle (filterMotion, s.motion);
    // Listed in knob order, so that values[i] belongs to knobs[i].
    const float values[] = { s.hpfStart, s.hpfEnd, s.lpfStart, s.lpfEnd, s.drive };
    for (size_t i = 0; i < knobs.size(); ++i)
        setSlider (knobs[i], values[i]);
    setCombo (slope, s.slope + 1);
    setCombo (curve, s.curve + 1);
    setCombo (motionMode, s.motionMode + 1);
    // The silent toggle writes above do not run the onClick handlers, so the enablement has to be
    // refreshed by hand.
    applyEnablement();
}

void VaultFilterPlate::setTailType (int t)
{
    // A type outside the list is clamped before it becomes an item id: 7 becomes 5, then id 6,
    // Post Color.
    setCombo (tailType, juce::jlimit (0, 5, t) + 1);
}

void VaultFilterPlate::showMovingCutoffs (float hpf, float lpf)
{
    // Only the two start knobs move; the end knobs keep showing their settings. Afterwards the
    // start knobs still show the last cutoffs passed in, until setFilterSettings writes the stored
    // ones.
    setSlider (knobs[0], hpf);
    setSlider (knobs[2], lpf);
}

void VaultFilterPlate::setAuditionKind (int kind)
{
    setText (auditionTail, kind == 3 ? "Stop" : "Audition Tail");
}

void VaultFilterPlate::setBusy (bool busy)
{
    // Only the tail controls are locked; the filter controls stay usable while busy.
    VaultPlateKit::setEnabled (auditionTail, ! busy);
    VaultPlateKit::setEnabled (tailType, ! busy);
}
