/*
 * Builds the reverb and delay plates, turns their gestures into ControlEvents and shows the state
 * handed back through sync. A flavor picks a knob layout: applyLayout relabels and reranges the
 * knobs through the shared relabel template, and on a user's choice also reports the new defaults.
 * sync goes the other way and sets each control without notification, so state coming in is not
 * reported out again. layoutFlavor links the two paths by recording which layout the knobs wear. A
 * layout must be in place before knob values are set, because a slider clamps to its current
 * range.
 */
#include "EnginePlates.h"

#include "ControlText.h"
#include "engines/layout/KnobLayouts.h"

#include <cmath>

namespace tips
{
static const char* const reverbFlavor = "FLAVOR is the Reverb Space's on/off. Off bypasses the reverb entirely; pick any flavor to arm the ten space knobs.";
static const char* const reverbBlend = "REVERB BLEND - the main reverb layer's share of the final swell.";
static const char* const delayFlavor = "FLAVOR is the Delay Machine's on/off. Off bypasses the delay entirely; pick any flavor to arm the eight engine knobs.";
static const char* const delayBlend = "DELAY BLEND - how much of the delay layer joins the final swell. At 0% the Delay Machine is armed but contributes NOTHING to the swell (classic reverb-only swell) - the module shows NO BLEND when that is the case.";
static const char* const delaySwell = "DELAY SWELL - WHEN the delay blooms (envelope timing, not feedback). Low = enters early with the reverb; high = arrives late and blooms right into the landing.";
static const char* const delayDecay = "DELAY DECAY (Live Preverb) - how long the echoes take to die inside the pre-swell window. Low = tight, short repeats; high = a long sustained flutter that fills the whole window and leads into the hit. Pairs with Delay Blend (how much) + Swell (when).";
static const char* const stereo = "Delay stereo image (Live Preverb): Stereo = the flavor's own width; Dual Mono = centred, independent L/R; Ping-Pong = echoes bounce L<->R into the hit; Orbit = echoes rotate smoothly across the field (tempo-synced). Mono-safe.";
} // namespace tips

float engineKnobValue (double v)
{
    // Tested before the clamp because NaN fails both comparisons in jlimit and would pass through.
    // Infinities also become 0, not the nearest limit.
    if (! std::isfinite (v))
        return 0.0f;
    return (float) juce::jlimit (-24.0, 20000.0, v);
}

namespace
{
// Captions for knobs that a flavor leaves undefined. relabel indexes these by knob number, so each
// table needs as many entries as its plate builds knobs: ten here, eight for the delay.
const char* const reverbGeneric[10] = { "SIZE", "DECAY", "PREDELAY", "TONE", "DIFFUSE", "MOD", "WIDTH", "MIX", "DUCK", "OUTPUT" };
const char* const delayGeneric[8] = { "TIME", "FEEDBACK", "TONE", "CHARACTER", "MOVEMENT", "WIDTH", "DUCK", "MIX" };

void makeEngineKnob (juce::Component& parent, EngineKnob& k, juce::Colour colour)
{
    kit::rotary (parent, k.slider, {}, 58, 15);
    k.slider.setColour (juce::Slider::thumbColourId, colour);
    // The lambda keeps a raw pointer to its own slider, which is sound because each EngineKnob is
    // allocated on the heap and stays at its address while the OwnedArray grows.
    k.slider.valueFromTextFunction = [s = &k.slider] (const juce::String& text)
    {
        const auto v = ctltext::leadingNumber (text);
        // Typed text without a number leaves the knob where it was; a number outside the range is
        // pulled to the nearer end.
        return v ? juce::jlimit (s->getMinimum(), s->getMaximum(), *v) : s->getValue();
    };
    kit::caption (parent, k.caption, {});
    kit::names (k.slider, k.caption);
}

// Shared by both plates: relabel, rerange, enable.
template <typename Record>
void relabel (juce::OwnedArray<EngineKnob>& knobs, const juce::Array<Record>& layout, const char* const* generic, bool pushDefaults)
{
    // Walks the knobs, not the layout, so a layout with fewer entries than knobs leaves the
    // remaining ones disabled instead of untouched.
    for (int i = 0; i < knobs.size(); ++i)
    {
        auto& k = *knobs[i];
        const bool defined = i < layout.size() && layout[i].label.isNotEmpty();
        if (defined)
        {
            const auto& d = layout.getReference (i);
            // The range goes in before the value, since the slider clamps to whatever range it
            // has. The step follows the maximum: a 0 to 1 control moves by 0.01, one that reaches
            // 100 moves by whole units.
            k.slider.setRange (d.minimum, d.maximum, d.maximum > 2.0f ? 1.0 : 0.01);
            if (pushDefaults)
                k.slider.setValue (d.defaultValue, juce::dontSendNotification);
            k.caption.setText (d.label.toUpperCase(), juce::dontSendNotification);
        }
        else
        {
            // An undefined knob is parked at 0 even without pushDefaults, so it does not keep a
            // value from the previous flavor's range.
            k.slider.setRange (0.0, 1.0, 0.01);
            k.slider.setValue (0.0, juce::dontSendNotification);
            k.caption.setText (generic[i], juce::dontSendNotification);
        }
        k.slider.setEnabled (defined);
        k.caption.setAlpha (defined ? 1.0f : 115.0f / 255.0f);
    }
}
} // namespace

//==============================================================================
ReverbPlate::ReverbPlate (const ControlEvents& ev)
    : Plate ({ 10, 344, 600, 280 }, "REVERB SPACE", NanoUI::kCyan), events (ev)
{
    // Only a reference to the ControlEvents is kept and the callbacks below use it through this,
    // so the events object must outlive the plate.
    kit::caption (*this, flavorCaption, "FLAVOR");
    kit::combo (*this, flavorBox, { "Off", "Velvet Hall", "Modern Space", "Ghost Shimmer", "Phantom Plate", "Rust Spring" }, 1, tips::reverbFlavor, events, ControlId::reverbFlavor);
    kit::names (flavorBox, flavorCaption);
    flavorBox.onChange = [this]
    {
        // Combo ids start at 1 because JUCE reserves 0 for no selection, so the flavor index is id
        // - 1: "Velvet Hall" has id 2 and is reported as 1.
        const int id = flavorBox.getSelectedId();
        if (id <= 0)
            return;
        // The flavor is reported before the knob defaults that applyLayout sends, and the whole
        // series sits between one begin and end.
        events.begin (ControlId::reverbFlavor);
        events.value (ControlId::reverbFlavor, (float) (id - 1));
        applyLayout (id - 1, true);
        events.end (ControlId::reverbFlavor);
    };

    kit::caption (*this, blendCaption, "BLEND", NanoUI::kTextDim);
    kit::blendKnob (*this, blendSlider, NanoUI::kAccentReverb, tips::reverbBlend);
    kit::names (blendSlider, blendCaption);
    blendSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    blendSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, 20);
    blendSlider.setValue (1.0, juce::dontSendNotification);
    blendSlider.setDoubleClickReturnValue (true, 1.0);
    kit::report (blendSlider, events, ControlId::reverbBlend);

    for (int i = 0; i < 10; ++i)
    {
        auto* k = knobs.add (new EngineKnob());
        makeEngineKnob (*this, *k, NanoUI::kAccentReverb);
        auto* s = &k->slider;
        // The id is worked out once per knob and captured by value, as the loop variable is gone
        // by the time the callbacks run.
        const auto id = reverbKnob (i);
        s->onDragStart = [this, id]
        { events.begin (id); };
        s->onValueChange = [this, id, s]
        { events.value (id, engineKnobValue (s->getValue())); };
        s->onDragEnd = [this, id]
        { events.end (id); };
    }
    // Gives the knobs captions and ranges before the first sync. Nothing is reported, since
    // pushDefaults is false.
    applyLayout (0, false);
}

void ReverbPlate::applyLayout (int flavor, bool pushDefaults)
{
    // Recorded here for both callers, the flavor box and sync, so a later sync with the same
    // flavor does not relabel again.
    layoutFlavor = flavor;
    relabel (knobs, reverbKnobLayout (flavor), reverbGeneric, pushDefaults);
    // relabel sets the sliders silently, so the new values have to be reported here. The loop
    // covers undefined knobs too, which go out as 0.
    if (pushDefaults)
        for (int i = 0; i < knobs.size(); ++i)
            events.value (reverbKnob (i), engineKnobValue (knobs[i]->slider.getValue()));
    resized();
    repaint();
}

void ReverbPlate::sync (const FrontPanelState& s)
{
    blendSlider.setValue (s.reverbBlend, juce::dontSendNotification);
    flavorBox.setSelectedId (s.reverbFlavor + 1, juce::dontSendNotification);
    // Must run before the knob values below: a value of 50 set while a knob still spans 0 to 1
    // would be clamped to 1. pushDefaults is false so that the defaults neither replace nor get
    // reported over the values in the state.
    if (s.reverbFlavor != layoutFlavor)
        applyLayout (s.reverbFlavor, false);
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->slider.setValue (s.reverbKnobs[(size_t) i], juce::dontSendNotification);
}

void ReverbPlate::setBadge (Badge b)
{
    // Repaints on a change only, so repeated calls with the same badge cost nothing.
    if (b != badge)
    {
        badge = b;
        repaint();
    }
}

void ReverbPlate::resized()
{
    // These rectangles use the same coordinates as the bounds given to Plate in the constructor,
    // not offsets from the plate's corner.
    place (flavorCaption, { 196, 356, 48, 26 });
    place (flavorBox, { 244, 358, 130, 22 });
    place (blendCaption, { 382, 356, 44, 26 });
    place (blendSlider, { 426, 358, 172, 22 });
    // k counts visible knobs only, so a hidden one leaves no gap. Five go in a row: k = 7 gives
    // column 2, row 1, with its caption at x 22 + 230 = 252 and y 393 + 112 = 505.
    int k = 0;
    for (auto* knob : knobs)
    {
        if (! knob->slider.isVisible())
            continue;
        const int c = k % 5, r = k / 5;
        place (knob->caption, { 22 + 115 * c, 393 + 112 * r, 115, 14 });
        place (knob->slider, { 30 + 115 * c, 407 + 112 * r, 98, 88 });
        ++k;
    }
}

void ReverbPlate::paintWatermark (juce::Graphics& g)
{
    // Splits the area into five equal strips, each with a rounded outline inset by 6 at the sides
    // and 4 at top and bottom.
    const auto area = watermarkClip().toFloat();
    const float colW = area.getWidth() / 5;
    g.setColour (juce::Colour (0x16B06A9A));
    for (int c = 0; c < 5; ++c)
        g.drawRoundedRectangle (area.getX() + colW * c + 6, area.getY() + 4, colW - 12, area.getHeight() - 8, 6.0f, 1.0f);
    g.setColour (juce::Colour (0x1AB06A9A));
    // Starts at 1 so that lines fall between the strips and not on the outer left edge.
    for (int c = 1; c < 5; ++c)
        g.drawLine (area.getX() + colW * c, area.getY(), area.getX() + colW * c, area.getBottom(), 1.0f);
}

void ReverbPlate::paintOverlay (juce::Graphics& g)
{
    // Each badge is tied to the control that its message is about: the flavor box for OFF, the
    // blend slider for NO BLEND. At most one is drawn.
    if (badge == Badge::off)
        paintBadge (g, "OFF", 40, flavorBox);
    else if (badge == Badge::noBlend)
        paintBadge (g, "NO BLEND", 68, blendSlider);
}

//==============================================================================
DelayPlate::DelayPlate (const ControlEvents& ev, std::function<double()> bpm)
    : Plate ({ 618, 344, 692, 280 }, "DELAY MACHINE", NanoUI::kCyan), events (ev), hostBpm (std::move (bpm))
{
    kit::caption (*this, flavorCaption, "FLAVOR");
    kit::combo (*this, flavorBox, { "Off", "Reel Echo", "Digital Pedal", "Magnetic Drum", "Tape Witness", "Cold Rack", "Vault Delay" }, 1, tips::delayFlavor, events, ControlId::delayFlavor);
    kit::names (flavorBox, flavorCaption);
    flavorBox.onChange = [this]
    {
        const int id = flavorBox.getSelectedId();
        if (id <= 0)
            return;
        events.begin (ControlId::delayFlavor);
        events.value (ControlId::delayFlavor, (float) (id - 1));
        applyLayout (id - 1, true);
        events.end (ControlId::delayFlavor);
    };

    kit::caption (*this, syncCaption, "SYNC");
    // JUCE flips the toggle before it calls onClick, so the state read here is already the new
    // one.
    syncToggle.onClick = [this]
    { events.click (ControlId::delaySync, syncToggle.getToggleState() ? 1.0f : 0.0f); };
    addAndMakeVisible (syncToggle);
    kit::names (syncToggle, syncCaption);

    kit::caption (*this, divisionCaption, "DIVISION");
    kit::combo (*this, divisionBox, { "1/1", "1/2", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16" }, 4, {}, events, ControlId::delayDivision);
    kit::names (divisionBox, divisionCaption);

    kit::caption (*this, blendCaption, "BLEND", NanoUI::kTextDim);
    kit::blendKnob (*this, blendKnob, NanoUI::kAccentDelay, tips::delayBlend);
    kit::names (blendKnob, blendCaption);
    kit::report (blendKnob, events, ControlId::delayBlend);

    kit::caption (*this, swellCaption, "SWELL", NanoUI::kTextDim);
    kit::blendKnob (*this, swellKnob, NanoUI::kAccentDelay, tips::delaySwell);
    kit::names (swellKnob, swellCaption);
    // The starting value and the double-click value are separate settings; change both together so
    // that a reset returns to the starting position.
    swellKnob.setValue (0.5, juce::dontSendNotification);
    swellKnob.setDoubleClickReturnValue (true, 0.5);
    ctltext::install (swellKnob, ctltext::swellTiming, nullptr);
    kit::report (swellKnob, events, ControlId::delaySwell);

    kit::caption (*this, decayCaption, "DECAY", NanoUI::kTextDim);
    kit::blendKnob (*this, decayKnob, NanoUI::kAccentDelay, tips::delayDecay);
    kit::names (decayKnob, decayCaption);
    decayKnob.setValue (0.4, juce::dontSendNotification);
    decayKnob.setDoubleClickReturnValue (true, 0.4);
    kit::report (decayKnob, events, ControlId::delayDecay);

    kit::caption (*this, stereoCaption, "STEREO");
    kit::combo (*this, stereoBox, { "Stereo", "Dual Mono", "Ping-Pong", "Orbit" }, 1, tips::stereo, events, ControlId::delayStereo);
    kit::names (stereoBox, stereoCaption);

    for (int i = 0; i < 8; ++i)
    {
        auto* k = knobs.add (new EngineKnob());
        makeEngineKnob (*this, *k, NanoUI::kAccentDelay);
        const auto id = delayKnob (i);
        k->slider.onDragStart = [this, id]
        { events.begin (id); };
        // Goes through knobMoved because the first knob changes its meaning with SYNC. Its begin
        // and end are still sent under the time knob's own id in either mode.
        k->slider.onValueChange = [this, i]
        { knobMoved (i); };
        k->slider.onDragEnd = [this, id]
        { events.end (id); };
    }
    applyLayout (0, false);
}

void DelayPlate::knobMoved (int i)
{
    const double v = knobs[i]->slider.getValue();
    if (i == 0 && syncToggle.getToggleState())
    {
        // In sync the time knob picks the note division instead of a free time.
        const int index = ctltext::nearestDivision (v, hostBpm ? hostBpm() : 120.0);
        // Many knob positions map to one division, so a report goes out only when the index
        // changes. Index 3 is "1/4", which has box id 4. The box is then set silently to keep its
        // own handler from reporting the same choice again.
        if (index != divisionBox.getSelectedId() - 1)
        {
            events.click (ControlId::delayDivision, (float) index);
            divisionBox.setSelectedId (index + 1, juce::dontSendNotification);
        }
        // In sync the free time value is not reported, only the division.
        return;
    }
    events.value (delayKnob (i), engineKnobValue (v));
}

void DelayPlate::applyLayout (int flavor, bool pushDefaults)
{
    layoutFlavor = flavor;
    relabel (knobs, delayKnobLayout (flavor), delayGeneric, pushDefaults);
    // Reports directly and not through knobMoved, so a flavor change sends the time knob's default
    // even with SYNC on and leaves the division alone.
    if (pushDefaults)
        for (int i = 0; i < knobs.size(); ++i)
            events.value (delayKnob (i), engineKnobValue (knobs[i]->slider.getValue()));
    resized();
    repaint();
}

void DelayPlate::sync (const FrontPanelState& s)
{
    blendKnob.setValue (s.delayBlend, juce::dontSendNotification);
    swellKnob.setValue (s.delaySwell, juce::dontSendNotification);
    decayKnob.setValue (s.delayDecay, juce::dontSendNotification);
    flavorBox.setSelectedId (s.delayFlavor + 1, juce::dontSendNotification);
    syncToggle.setToggleState (s.delaySync, juce::dontSendNotification);
    divisionBox.setSelectedId (s.delayDivision + 1, juce::dontSendNotification);
    stereoBox.setSelectedId (s.delayStereo + 1, juce::dontSendNotification);
    // As on the reverb plate, the new ranges must be in place before the knob values are written.
    if (s.delayFlavor != layoutFlavor)
        applyLayout (s.delayFlavor, false);
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->slider.setValue (s.delayKnobs[(size_t) i], juce::dontSendNotification);
}

void DelayPlate::setBadge (Badge b)
{
    if (b != badge)
    {
        badge = b;
        repaint();
    }
}

void DelayPlate::resized()
{
    place (flavorCaption, { 630, 384, 110, 12 });
    place (flavorBox, { 630, 396, 110, 22 });
    place (syncCaption, { 748, 384, 42, 12 });
    place (syncToggle, { 748, 398, 42, 20 });
    place (divisionCaption, { 796, 384, 86, 12 });
    place (divisionBox, { 796, 396, 86, 22 });
    place (blendCaption, { 890, 384, 64, 12 });
    place (blendKnob, { 892, 396, 60, 44 });
    place (swellCaption, { 958, 384, 64, 12 });
    place (swellKnob, { 960, 396, 60, 44 });
    place (decayCaption, { 1026, 384, 64, 12 });
    place (decayKnob, { 1028, 396, 60, 44 });
    place (stereoCaption, { 1098, 384, 200, 12 });
    place (stereoBox, { 1098, 396, 200, 22 });
    // Same packing as the reverb plate but four to a row: k = 5 gives column 1, row 1, with its
    // caption at x 797 and y 533.
    int k = 0;
    for (auto* knob : knobs)
    {
        if (! knob->slider.isVisible())
            continue;
        const int c = k % 4, r = k / 4;
        place (knob->caption, { 630 + 167 * c, 450 + 83 * r, 167, 13 });
        place (knob->slider, { 670 + 167 * c, 463 + 83 * r, 86, 62 });
        ++k;
    }
}

void DelayPlate::paintWatermark (juce::Graphics& g)
{
    const auto area = watermarkClip().toFloat();
    const auto centre = area.getCentre();
    const juce::uint8 alphas[7] = { 0x25, 0x21, 0x1D, 0x18, 0x14, 0x10, 0x0C };
    const float step = area.getHeight() * 0.11f;
    // Rings grow by 0.11 of the height and fade outwards. The fifth has a radius of 0.55 of the
    // height, so from there on they reach past the top and bottom of the area.
    for (int i = 0; i < 7; ++i)
    {
        const float r = step * (float) (i + 1);
        // The constant has a zero alpha byte and would be invisible by itself; withAlpha supplies
        // the opacity.
        g.setColour (juce::Colour (0x8F7AD8).withAlpha (alphas[i]));
        g.drawEllipse (centre.x - r * 1.6f, centre.y - r, r * 3.2f, r * 2.0f, 1.0f);
    }
    g.setColour (juce::Colour (0x218F7AD8));
    for (int i = 0; i < 9; ++i)
    {
        // Nine lines spaced 180 / 9 = 20 degrees apart. Each runs both ways from the centre, so
        // half a turn is enough to give eighteen spokes.
        const float a = juce::MathConstants<float>::pi * (float) i / 9.0f;
        const float dx = std::cos (a) * area.getWidth(), dy = std::sin (a) * area.getWidth();
        g.drawLine (centre.x - dx, centre.y - dy, centre.x + dx, centre.y + dy, 1.0f);
    }
    g.setColour (juce::Colour (0x598F7AD8));
    g.fillEllipse (centre.x - 3, centre.y - 3, 6, 6);
}

void DelayPlate::paintOverlay (juce::Graphics& g)
{
    if (badge == Badge::off)
        paintBadge (g, "OFF", 40, flavorBox);
    else if (badge == Badge::noBlend)
        paintBadge (g, "NO BLEND", 68, blendKnob);
}
