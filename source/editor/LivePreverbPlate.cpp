/*
 * Builds the controls that surround the scope, connects them to the outside and lays them out.
 * User changes leave through the event object under a ControlId, while the preview, live mode and
 * view buttons also call optional functions in the actions struct. Panel state comes back in
 * through sync, which sets the controls silently so that a refresh is not reported as an edit. The
 * plate keeps references to the events and actions, so both must outlive it. The live view flag is
 * changed in one place only, setLiveViewButton, which the toggle and the view button both use.
 */
#include "LivePreverbPlate.h"

#include "ControlText.h"

namespace tips
{
static const char* const liveMode = "LIVE PREVERB (Mode 2): a real-time, DAW-synced reverse-reverb swell that leads INTO the incoming audio while the song plays. Uses the Swell Length as the Pre-Swell Length and adds that much latency (a mix effect, not zero-latency). Capture/Print mode stays available when this is off.";
static const char* const preview = "Hear the LIVE PREVERB applied to the current source, rendered offline (the standalone mutes live input, so this is how you audition Live mode). Uses the current TIME/FEEL/Mix/Reverb/Octave \xe2\x80\x94 exactly what the DAW will play live.";
static const char* const liveView = "Switch the top lane between LIVE VIEW (real-time signal) and CLIP VIEW (still waveform with A/B locators for editing).";
static const char* const time = "Pre-Swell TIME - tempo-synced like a delay. Base note value; the host tempo sets the length (and the reported latency).";
static const char* const feel = "FEEL: Straight, Dotted (x1.5), or Triplet (x2/3).";
static const char* const wet = "Live Preverb Wet Amount (the preverb swell level).";
static const char* const shape = "SHAPE - the swell's build-up curve. Centre = the default rise; left = gentler, energy earlier; right = silent-then-dramatic late bloom. Double-click to recentre.";
static const char* const pitch = "PITCH - transposes the wet feed that builds the swell. Exact octaves read as OCT.";
static const char* const down = "Drop the pitch one octave.";
static const char* const up = "Raise the pitch one octave.";
static const char* const blend = "PITCH BLEND (Live Preverb) - how much of the wet feed carries the transpose. 0% = the pitch knob has no audible effect (wet feed stays at the original pitch); 100% = fully transposed (the old always-on behavior). Does not affect the dry signal.";
} // namespace tips

LivePreverbPlate::LivePreverbPlate (const ControlEvents& ev, const Actions& ac)
    : Plate ({ 10, 114, 1300, 224 }, "EVIDENCE SCOPE", NanoUI::kCyan), events (ev), actions (ac)
{
    kit::caption (*this, timeCaption, "TIME");
    kit::rotary (*this, timeKnob, tips::time, 74, 18);
    kit::names (timeKnob, timeCaption);
    // The knob rests on whole numbers only, giving eight positions from 0 to 7.
    timeKnob.setRange (0.0, 7.0, 1.0);
    timeKnob.setValue (3.0, juce::dontSendNotification);
    timeKnob.setColour (juce::Slider::thumbColourId, NanoUI::kCyan);
    ctltext::install (timeKnob, ctltext::liveTime, ctltext::fromLiveTime);
    kit::report (timeKnob, events, ControlId::liveTime);

    kit::caption (*this, feelCaption, "FEEL", NanoUI::kText, 11.0f);
    kit::combo (*this, feelBox, { "Straight", "Dotted", "Triplet" }, 1, tips::feel, events, ControlId::liveFeel);
    kit::names (feelBox, feelCaption);

    // This tooltip holds non-ASCII bytes, so it must be converted as UTF-8; the plain juce::String
    // constructor expects ASCII.
    previewButton.setTooltip (juce::String::fromUTF8 (tips::preview));
    previewButton.onClick = [this]
    {
        // Calling an empty std::function throws, so the callback is tested first. It is looked up
        // at the time of the press, so it may be assigned after the plate was built.
        if (actions.previewLive)
            actions.previewLive();
    };
    addAndMakeVisible (previewButton);

    liveToggle.setTooltip (tips::liveMode);
    liveToggle.onClick = [this]
    {
        // A JUCE toggle flips before onClick runs, so this is already the new state.
        const bool on = liveToggle.getToggleState();
        events.click (ControlId::liveMode, on ? 1.0f : 0.0f);
        // Switching live mode on shows the view button and selects the live view; switching it off
        // hides the button and returns to the clip view. liveViewChanged is not called for this,
        // so a liveModeToggled handler has to read isLiveView itself. The flag is set before that
        // handler runs.
        setLiveViewButton (on, on);
        if (actions.liveModeToggled)
            actions.liveModeToggled (on);
    };
    addAndMakeVisible (liveToggle);

    liveViewButton.setTooltip (tips::liveView);
    liveViewButton.onClick = [this]
    {
        // Keeps the button's visibility and flips only the view. The flag changes before the
        // callback, so isLiveView already agrees with the value passed on.
        setLiveViewButton (liveViewButton.isVisible(), ! liveViewMode);
        if (actions.liveViewChanged)
            actions.liveViewChanged (liveViewMode);
    };
    // Added without being made visible, because the button only appears while live mode is on.
    addChildComponent (liveViewButton);

    addAndMakeVisible (scope);

    modeLine.setFont (NanoUI::labelFont (10.0f, true));
    modeLine.setColour (juce::Label::textColourId, NanoUI::kTextDim);
    // Without the label's default inset the text starts exactly at x = 186, in line with the left
    // edge of the scope.
    modeLine.setBorderSize ({ 0, 0, 0, 0 });
    modeLine.setText ("Capture / Print mode", juce::dontSendNotification);
    addAndMakeVisible (modeLine);

    kit::caption (*this, wetCaption, "WET");
    kit::rotary (*this, wetKnob, tips::wet, 58, 15);
    kit::names (wetKnob, wetCaption);
    // Wet can be raised by half above unity; the knob starts at 1.0.
    wetKnob.setRange (0.0, 1.5, 0.01);
    wetKnob.setValue (1.0, juce::dontSendNotification);
    wetKnob.setColour (juce::Slider::thumbColourId, NanoUI::kCyan);
    ctltext::install (wetKnob, ctltext::percent, ctltext::fromPercent);
    kit::report (wetKnob, events, ControlId::liveWet);

    kit::caption (*this, shapeCaption, "SHAPE");
    kit::rotary (*this, shapeKnob, tips::shape, 58, 15);
    kit::names (shapeKnob, shapeCaption);
    shapeKnob.setRange (0.0, 1.0, 0.01);
    // The start value and the double-click value must stay equal, or recentring would not restore
    // the default.
    shapeKnob.setValue (0.5, juce::dontSendNotification);
    shapeKnob.setDoubleClickReturnValue (true, 0.5);
    shapeKnob.setColour (juce::Slider::thumbColourId, NanoUI::kCyan);
    ctltext::install (shapeKnob, ctltext::shape, nullptr);
    kit::report (shapeKnob, events, ControlId::liveShape);

    kit::caption (*this, pitchCaption, "PITCH");
    kit::rotary (*this, pitchKnob, tips::pitch, 58, 15);
    kit::names (pitchKnob, pitchCaption);
    // Whole semitones, two octaves each way. stepPitch clamps to the same limits, so change both
    // together.
    pitchKnob.setRange (-24.0, 24.0, 1.0);
    pitchKnob.setValue (0.0, juce::dontSendNotification);
    pitchKnob.setDoubleClickReturnValue (true, 0.0);
    pitchKnob.setColour (juce::Slider::thumbColourId, NanoUI::kCyan);
    ctltext::install (pitchKnob, ctltext::pitch, ctltext::fromPitch);
    kit::report (pitchKnob, events, ControlId::pitch);

    pitchDown.setTooltip (tips::down);
    pitchUp.setTooltip (tips::up);
    pitchDown.onClick = [this]
    { stepPitch (-12); };
    pitchUp.onClick = [this]
    { stepPitch (12); };
    addAndMakeVisible (pitchDown);
    addAndMakeVisible (pitchUp);

    kit::caption (*this, blendCaption, "BLEND", NanoUI::kTextDim);
    kit::blendKnob (*this, blendKnob, NanoUI::kAccentScope, tips::blend);
    kit::names (blendKnob, blendCaption);
    blendKnob.setValue (1.0, juce::dontSendNotification);
    blendKnob.setDoubleClickReturnValue (true, 1.0);
    kit::report (blendKnob, events, ControlId::pitchBlend);
}

// Adds the step to the current pitch and clamps it to the knob's range: from 18, a step of 12
// gives 24, not 30. At 24 the same step changes nothing and returns early, so no empty gesture is
// opened.
void LivePreverbPlate::stepPitch (int semitones)
{
    const double target = juce::jlimit (-24.0, 24.0, pitchKnob.getValue() + semitones);
    if (target == pitchKnob.getValue())
        return;
    // One host gesture around the jump, reported through the knob's own handler.
    events.begin (ControlId::pitch);
    // The notification must be synchronous: an asynchronous one would deliver the value after the
    // gesture had already ended.
    pitchKnob.setValue (target, juce::sendNotificationSync);
    events.end (ControlId::pitch);
}

// Stores the view even when the button is hidden, and notifies nobody; the click handlers make the
// callbacks themselves.
void LivePreverbPlate::setLiveViewButton (bool visible, bool liveView)
{
    liveViewMode = liveView;
    liveViewButton.setVisible (visible);
    // The caption names the view a click switches to.
    liveViewButton.setButtonText (liveView ? "CLIP VIEW" : "LIVE VIEW");
}

// Nothing here sends a notification, so neither the event reports nor the onClick handlers run.
// Only the visibility of the view button follows live mode; its caption and the stored view stay
// as they were.
void LivePreverbPlate::sync (const FrontPanelState& s)
{
    liveToggle.setToggleState (s.liveMode, juce::dontSendNotification);
    liveViewButton.setVisible (s.liveMode);
    wetKnob.setValue (s.liveWet, juce::dontSendNotification);
    timeKnob.setValue (s.liveTime, juce::dontSendNotification);
    // JUCE reserves combo ID 0 for "nothing selected", so the zero-based feel is moved up by one:
    // 0 selects ID 1 and 2 selects ID 3.
    feelBox.setSelectedId (s.liveFeel + 1, juce::dontSendNotification);
    shapeKnob.setValue (s.liveShape, juce::dontSendNotification);
    blendKnob.setValue (s.pitchBlend, juce::dontSendNotification);
    pitchKnob.setValue (s.pitch, juce::dontSendNotification);
}

void LivePreverbPlate::resized()
{
    // These rectangles use the same coordinates as the plate's own area in the constructor, not
    // offsets from its corner: the knobs on the right end at y = 326, inside 114 + 224 = 338.
    place (timeCaption, { 22, 150, 152, 13 });
    place (timeKnob, { 42, 163, 112, 84 });
    place (feelCaption, { 22, 251, 42, 22 });
    place (feelBox, { 66, 251, 108, 22 });
    place (previewButton, { 22, 277, 152, 23 });
    place (liveToggle, { 22, 303, 152, 22 });
    place (liveViewButton, { 1198, 126, 100, 20 });
    place (scope, { 186, 150, 1112, 100 });
    place (modeLine, { 186, 280, 540, 16 });
    // Four columns of 130 pixels start at x = 778. Each 86-pixel knob is inset by 22, which
    // centres it under its caption.
    place (wetCaption, { 778, 254, 130, 13 });
    place (wetKnob, { 800, 267, 86, 59 });
    place (shapeCaption, { 908, 254, 130, 13 });
    place (shapeKnob, { 930, 267, 86, 59 });
    place (pitchCaption, { 1038, 254, 130, 13 });
    place (pitchKnob, { 1060, 267, 86, 59 });
    // The octave buttons fill the 22-pixel margins beside the pitch knob: 1038 + 22 = 1060 on the
    // left, 1060 + 86 = 1146 on the right.
    place (pitchDown, { 1038, 284, 22, 18 });
    place (pitchUp, { 1146, 284, 22, 18 });
    place (blendCaption, { 1168, 254, 130, 13 });
    place (blendKnob, { 1190, 267, 86, 59 });
}
