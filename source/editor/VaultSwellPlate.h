#pragma once

#include "DragOutZone.h"
#include "SwellCanvas.h"
#include "WaveformCanvas.h"

// The "SOURCE / SWELL" plate of the Vault: the source lane with its selection, the swell lane
// with its fades, length, snap and zoom, the render/play/print/export buttons, the drag-out
// tile and the status line. Displays what it is given and reports every action through its
// callbacks; zoom and snap are its own view state. Message thread only.
class VaultSwellPlate : public juce::Component
{
public:
    static constexpr juce::Point<int> kOrigin { 318, 56 };

    VaultSwellPlate();

    // ---- actions --------------------------------------------------------------------------
    std::function<void (int, int)> onSourceSelection; // (a, b) from the source lane
    std::function<void (int)> onTailStart; // TAIL relative to A
    std::function<void (const juce::StringArray&)> onSourceFilesDropped;
    std::function<void()> onPlaySource;
    std::function<void (int, int)> onSwellTrims;
    std::function<void (int, int)> onSwellFades;
    /** A fade field was edited: both texts and which field (0 in, 1 out). */
    std::function<void (const juce::String&, const juce::String&, int)> onFadeFieldsEdited;
    std::function<void (int, int)> onFadeCurve; // (which, curve 0..4)
    std::function<void (int)> onFadesReset; // 0 fade-in, 1 fade-out, 2 both
    std::function<void (int)> onSwellLength; // item id 1..7
    std::function<void (bool)> onKeepPitch;
    std::function<void()> onCreateSwell, onPlaySwell, onPrint, onExport, onReveal;
    std::function<void (bool)> onLand;
    std::function<void (int)> onSnap; // 0 off, 1 bar ... 5 sixteenth
    std::function<juce::File()> getSwellDragFile; // the drag tile and the swell lane
    std::function<void (bool)> onGesture; // a lane drag starts (true) or ends (false)

    // ---- state ----------------------------------------------------------------------------
    void setFadeControls (int fadeIn, int fadeOut, double swellRate, int fadeInCurve, int fadeOutCurve);
    void setSwellSettings (int swellLengthItem, bool keepPitch, bool land);
    void setSignalChain (int tailType);
    void setSnap (int snapMode);
    void setStatus (const juce::String&);
    juce::String getStatus() const { return status.getText(); }
    juce::String getStatusTooltip() { return status.getTooltip(); }
    void setSourceSelectionText (const juce::String&);
    void setSwellSelectionText (const juce::String&);
    /** Play buttons read "Stop" while their own audition (1 source, 2 swell) plays. */
    void setAuditionKind (int kind);
    void setBusy (bool busy);
    /** The swell caption and "Create Swell" turn orange while the swell is out of date. */
    void setSettingsChanged (bool changed);
    /** A component shown over the source lane while the live view is on (not owned). */
    void setLiveView (juce::Component* view);
    void showLiveView (bool show);

    WaveformCanvas& sourceLane() { return waveform; }
    SwellCanvas& swellLane() { return swell; }
    juce::TextButton& createSwellButton() { return createSwell; }
    juce::TextButton& playSwellButton() { return playSwell; }
    juce::TextButton& exportButton() { return exportWav; }
    juce::Label& fadeInField() { return fadeInMs; }
    juce::Label& fadeOutField() { return fadeOutMs; }
    juce::ComboBox& snapBox() { return snap; }
    juce::TextButton& zoomInButton() { return zoomIn; }
    DragOutZone& dragOutZone() { return dragZone; }

    void resized() override;

private:
    void showFadeMenu (int which);
    void zoom (double factor);

    WaveformCanvas waveform;
    SwellCanvas swell;
    DragOutZone dragZone;
    juce::Component* liveView = nullptr;
    bool busy = false;

    juce::Label sourceCaption, swellCaption, sourceSel, swellSel, status;
    juce::TextButton playSource { "Play Source" };
    juce::Label fadeInCaption, fadeOutCaption, fadeInMs, fadeOutMs;
    juce::ComboBox fadeInCurve, fadeOutCurve;
    juce::TextButton resetFades { "Reset" };
    juce::Label lengthCaption, snapCaption;
    juce::ComboBox swellLength, snap;
    juce::ToggleButton keepPitch { "Keep Pitch" };
    juce::TextButton zoomOut { "-" }, zoomIn { "+" }, zoomFit { "Fit" };
    juce::TextButton createSwell { "Create Swell" }, playSwell { "Play Swell" }, print { "Print" };
    juce::TextButton exportWav { "Export WAV" }, reveal { "Reveal" };
    juce::ToggleButton land { "Land at Source" };
    juce::Label signalChain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaultSwellPlate)
};
