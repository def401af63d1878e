#pragma once

#include "EvidenceScope.h"
#include "PlateKit.h"

// The scope plate: Live Preverb controls around the Evidence Scope.
// Message thread only; reports through ControlEvents and the action callbacks.
class LivePreverbPlate : public Plate
{
public:
    struct Actions
    {
        std::function<void()> previewLive; // PREVIEW LIVE pressed
        std::function<void (bool on)> liveModeToggled; // after the live_mode value was reported
        std::function<void (bool liveView)> liveViewChanged;
    };

    LivePreverbPlate (const ControlEvents& events, const Actions& actions);

    void sync (const FrontPanelState&);
    void resized() override;

    // Written by the status timer.
    void setModeLine (const juce::String& text) { modeLine.setText (text, juce::dontSendNotification); }
    void setPreviewPlaying (bool playing) { previewButton.setButtonText (playing ? "Stop Preview" : "Preview Live"); }
    void setLiveViewButton (bool visible, bool liveView);

    bool isLiveView() const { return liveViewMode; }

    EvidenceScope scope;
    juce::Label timeCaption, feelCaption, wetCaption, shapeCaption, pitchCaption, blendCaption, modeLine;
    Knob timeKnob, wetKnob, shapeKnob, pitchKnob, blendKnob;
    juce::ComboBox feelBox;
    juce::TextButton previewButton { "Preview Live" }, liveViewButton { "LIVE VIEW" }, pitchDown { "-" }, pitchUp { "+" };
    juce::ToggleButton liveToggle { "LIVE PREVERB" };

private:
    void stepPitch (int semitones);

    const ControlEvents& events;
    const Actions& actions;
    bool liveViewMode = false;
};
