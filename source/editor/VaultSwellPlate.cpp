/*
 * Connects the source lane, the swell lane and the controls around them to the plate's callbacks,
 * and takes state back through silent setters. Fade curves and snap mode exist twice, in a combo
 * box and in the swell lane, so each path that changes one also updates the other: box handlers,
 * the lane's fade menu and the setters. Files for dragging are asked for through getSwellDragFile
 * at the moment they are needed. While busy, the render-related controls are disabled and zooming
 * is ignored.
 */
#include "VaultSwellPlate.h"

#include "Announce.h"
#include "VaultMenus.h"
#include "VaultPlateKit.h"
#include "VaultText.h"

using namespace VaultPlateKit;

namespace
{
const juce::Colour kCaptionGold (0xFFC8A24A);
const juce::Colour kChangedOrange (0xFFE6892E);
const juce::Colour kCreateNormal (0xFF34383D);
const juce::Colour kCreateChanged (0xFFB5651D);
// The two captions and the colours above are switched together by setSettingsChanged.
const char* const kSwellCaption = "2  PRINTED SWELL   (3  DRAG TO DAW)";
const char* const kSwellCaptionChanged = "2  PRINTED SWELL  -  SETTINGS CHANGED: press Create Swell to update";

void fadeField (juce::Label& l)
{
    // Editing starts on a single or double click. The last argument, false, means that losing
    // focus keeps the typed text as an edit, just as Return does.
    l.setEditable (true, true, false);
    l.setJustificationType (juce::Justification::centred);
    l.setFont (NanoUI::labelFont (11.5f, false));
    l.setColour (juce::Label::backgroundColourId, juce::Colour (0xFF0D1116));
    l.setColour (juce::Label::outlineColourId, juce::Colour (0x33FFFFFF));
    l.setColour (juce::Label::textColourId, juce::Colour (0xFFE8EEF6));
    l.setTooltip ("Fade length in ms. Press Return to confirm.");
}
} // namespace

VaultSwellPlate::VaultSwellPlate()
{
    addAndMakeVisible (sourceCaption);
    caption (sourceCaption, "1  SOURCE   (DRAG AUDIO IN)", 10.5f, true, kCaptionGold);
    addAndMakeVisible (waveform);
    waveform.setEmptyText ("Drop audio here\n(or press Import Audio)");
    waveform.onSelectionChanged = [this] (int a, int b)
    { if (onSourceSelection) onSourceSelection (a, b); };
    waveform.onTailChanged = [this] (int t)
    { if (onTailStart) onTailStart (t); };
    waveform.onFilesDropped = [this] (const juce::StringArray& f)
    { if (onSourceFilesDropped) onSourceFilesDropped (f); };
    // Both lanes report drags through the same handler, so a listener cannot tell from the call
    // which lane was grabbed.
    waveform.onGesture = swell.onGesture = [this] (bool starting)
    { if (onGesture) onGesture (starting); };

    addAndMakeVisible (playSource);
    playSource.onClick = [this]
    { if (onPlaySource) onPlaySource(); };
    addAndMakeVisible (sourceSel);
    caption (sourceSel, {}, 11.0f, false, NanoUI::kText);

    addAndMakeVisible (swellCaption);
    caption (swellCaption, kSwellCaption, 10.5f, true, kCaptionGold);
    addAndMakeVisible (swell);
    swell.setEmptyText (VaultText::workflowHint (false));
    swell.onTrimChanged = [this] (int a, int b)
    { if (onSwellTrims) onSwellTrims (a, b); };
    swell.onFadesChanged = [this] (int fi, int fo)
    { if (onSwellFades) onSwellFades (fi, fo); };
    // The lane only asks for the menu; the plate shows it because the menu ticks the curve held by
    // the plate's combo boxes.
    swell.onFadeMenu = [this] (int which)
    { showFadeMenu (which); };
    // Looked up on each request, so the provider may be set after construction. Without one the
    // lane gets an empty File.
    swell.getDragFile = [this]
    { return getSwellDragFile ? getSwellDragFile() : juce::File(); };

    addAndMakeVisible (swellSel);
    caption (swellSel, VaultText::swellSelectionText (false, 0, 0, 0, 0, 0.0), 10.5f, false, NanoUI::kText);
    // A minimum scale of 1.0 switches off the horizontal squeezing a Label applies by default.
    swellSel.setMinimumHorizontalScale (1.0f); // truncated with an ellipsis, never squeezed
    addAndMakeVisible (status);
    caption (status, "Ready", 10.5f, true, NanoUI::kCyan, juce::Justification::centredRight);
    status.setMinimumHorizontalScale (1.0f);

    addAndMakeVisible (fadeInCaption);
    caption (fadeInCaption, "Fade In", 11.0f, false, NanoUI::kText);
    addAndMakeVisible (fadeOutCaption);
    caption (fadeOutCaption, "Out", 11.0f, false, NanoUI::kText);
    for (auto* l : { &fadeInMs, &fadeOutMs })
    {
        addAndMakeVisible (*l);
        fadeField (*l);
        l->setText ("0", juce::dontSendNotification);
    }
    fadeInMs.setTitle ("Fade In");
    fadeOutMs.setTitle ("Fade Out");
    // Both texts are sent whichever field was edited, and the last argument names the edited one:
    // 0 for in, 1 for out. The raw text goes out, so reading it as a number is up to the listener.
    fadeInMs.onTextChange = [this]
    { if (onFadeFieldsEdited) onFadeFieldsEdited (fadeInMs.getText(), fadeOutMs.getText(), 0); };
    fadeOutMs.onTextChange = [this]
    { if (onFadeFieldsEdited) onFadeFieldsEdited (fadeInMs.getText(), fadeOutMs.getText(), 1); };

    for (int which = 0; which < 2; ++which)
    {
        // The reference names a member of the plate, not a loop variable, so the handler below may
        // keep it after the loop has ended.
        auto& box = which == 0 ? fadeInCurve : fadeOutCurve;
        addAndMakeVisible (box);
        addItems (box, { "Linear", "Exp", "Log", "S-Curve", "Equal Pwr" });
        box.setSelectedId (1, juce::dontSendNotification);
        box.setTitle (which == 0 ? "Fade In Curve" : "Fade Out Curve");
        box.onChange = [this, which, &box]
        {
            // The lane gets both curves before the listener is called, so its drawing is already
            // up to date when the change is reported.
            swell.setCurves (fadeInCurve.getSelectedId() - 1, fadeOutCurve.getSelectedId() - 1);
            if (onFadeCurve)
                onFadeCurve (which, box.getSelectedId() - 1);
        };
    }

    addAndMakeVisible (resetFades);
    resetFades.setTooltip ("Reset fades to a short safety fade.");
    resetFades.onClick = [this]
    {
        juce::PopupMenu m;
        m.addItem (1, "Reset Fade In");
        m.addItem (2, "Reset Fade Out");
        m.addItem (3, "Reset Both Fades");
        // The menu is answered after this handler has returned, possibly after the plate is
        // deleted; the safe pointer makes such an answer harmless.
        juce::Component::SafePointer<VaultSwellPlate> self (this);
        m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&resetFades), [self] (int r)
            {
            // Menu ids 1 to 3 become 0 for the fade in, 1 for the fade out and 2 for both, the
            // same codes showFadeMenu sends. Closing the menu gives 0 and is ignored.
            if (self != nullptr && r > 0 && self->onFadesReset)
                self->onFadesReset (r - 1); });
    };

    addAndMakeVisible (lengthCaption);
    caption (lengthCaption, "Swell Length", 11.0f, false, NanoUI::kText);
    addAndMakeVisible (swellLength);
    addItems (swellLength, { "1/8 note", "1/4 note", "1/2 note", "1 Bar", "2 Bars", "4 Bars", "8 Bars" });
    // Id 5 is "2 Bars".
    swellLength.setSelectedId (5, juce::dontSendNotification);
    swellLength.setTitle ("Swell Length");
    // Unlike the other boxes, this one reports the item id itself, counted from 1;
    // setSwellSettings takes the same number.
    swellLength.onChange = [this]
    { if (onSwellLength) onSwellLength (swellLength.getSelectedId()); };

    addAndMakeVisible (keepPitch);
    keepPitch.setTooltip ("Stretch the swell to the chosen length while keeping the source pitch. Off = creative pitch drop.");
    keepPitch.onClick = [this]
    { if (onKeepPitch) onKeepPitch (keepPitch.getToggleState()); };

    addAndMakeVisible (snapCaption);
    caption (snapCaption, "Snap", 11.0f, false, NanoUI::kText);
    addAndMakeVisible (snap);
    addItems (snap, { "Off", "1 Bar", "1/2", "1/4", "1/8", "1/16" });
    snap.setSelectedId (1, juce::dontSendNotification);
    snap.setTitle ("Snap");
    snap.onChange = [this]
    {
        // The lane learns the new mode before the listener does. Item 1, "Off", is mode 0.
        swell.setSnapMode (snap.getSelectedId() - 1);
        if (onSnap)
            onSnap (snap.getSelectedId() - 1);
    };

    for (auto* b : { &zoomOut, &zoomIn, &zoomFit })
        addAndMakeVisible (*b);
    // The two factors are reciprocal, about 1.515 and 0.66, so one step out undoes one step in as
    // far as the factor goes. The Fit button passes 0.0, which zoom() reads as a request to show
    // the whole swell.
    zoomOut.onClick = [this]
    { zoom (1.0 / 0.66); };
    zoomIn.onClick = [this]
    { zoom (0.66); };
    zoomFit.onClick = [this]
    { zoom (0.0); };

    addAndMakeVisible (createSwell);
    createSwell.setTooltip ("Render the reverse swell from the current source + settings and play it. Do this after changing any tail setting (delay, reverb, tail type, length, pitch).");
    createSwell.setColour (juce::TextButton::buttonColourId, kCreateNormal);
    createSwell.onClick = [this]
    { if (onCreateSwell) onCreateSwell(); };
    addAndMakeVisible (playSwell);
    playSwell.setTooltip ("Play the swell with the CURRENT settings - rebuilds automatically if a setting changed since the last render. Hear = print, always.");
    playSwell.onClick = [this]
    { if (onPlaySwell) onPlaySwell(); };
    addAndMakeVisible (print);
    print.onClick = [this]
    { if (onPrint) onPrint(); };

    addAndMakeVisible (dragZone);
    // The drag zone uses the same provider as the swell lane, so both hand over the same kind of
    // file.
    dragZone.getDragFile = [this]
    { return getSwellDragFile ? getSwellDragFile() : juce::File(); };
    addAndMakeVisible (exportWav);
    exportWav.onClick = [this]
    { if (onExport) onExport(); };
    addAndMakeVisible (reveal);
    reveal.onClick = [this]
    { if (onReveal) onReveal(); };

    addAndMakeVisible (land);
    land.onClick = [this]
    { if (onLand) onLand (land.getToggleState()); };
    addAndMakeVisible (signalChain);
    // Tail type 0 matches the filter plate's initial choice; setSignalChain changes the text
    // later.
    caption (signalChain, VaultText::signalChainText (0), 10.5f, false, NanoUI::kTextDim, juce::Justification::centredRight);
}

void VaultSwellPlate::resized()
{
    // All numbers are page coordinates, as in the other plates; place() turns them into positions
    // within this plate.
    const auto o = kOrigin;
    place (sourceCaption, o, 330, 86, 636, 14);
    place (waveform, o, 330, 100, 636, 200);
    // The live view covers exactly the source lane. It is optional, so a layout may run before one
    // is attached.
    if (liveView != nullptr)
        place (*liveView, o, 330, 100, 636, 200);
    place (playSource, o, 330, 304, 112, 22);
    place (sourceSel, o, 450, 304, 516, 22);
    place (swellCaption, o, 330, 330, 636, 14);
    place (swell, o, 330, 344, 636, 196);
    place (swellSel, o, 330, 540, 349, 16);
    place (status, o, 679, 540, 287, 16);
    place (fadeInCaption, o, 330, 560, 50, 22);
    place (fadeInMs, o, 380, 560, 52, 22);
    place (fadeInCurve, o, 435, 560, 84, 22);
    place (fadeOutCaption, o, 529, 560, 30, 22);
    place (fadeOutMs, o, 559, 560, 52, 22);
    place (fadeOutCurve, o, 614, 560, 84, 22);
    place (resetFades, o, 706, 560, 56, 22);
    place (lengthCaption, o, 330, 586, 78, 22);
    place (swellLength, o, 408, 586, 88, 22);
    place (keepPitch, o, 504, 586, 126, 22);
    place (snapCaption, o, 770, 586, 36, 22);
    place (snap, o, 806, 586, 64, 22);
    place (zoomOut, o, 878, 586, 24, 22);
    place (zoomIn, o, 905, 586, 24, 22);
    place (zoomFit, o, 932, 586, 34, 22);
    place (createSwell, o, 332, 614, 208, 26);
    place (playSwell, o, 544, 614, 208, 26);
    place (print, o, 756, 614, 208, 26);
    place (dragZone, o, 332, 644, 208, 26);
    place (exportWav, o, 544, 644, 208, 26);
    place (reveal, o, 756, 644, 208, 26);
    place (land, o, 330, 674, 180, 20);
    place (signalChain, o, 510, 674, 456, 20);
}

// Opens the curve menu for one fade, 0 in or 1 out, and does by hand what the matching combo box
// would do. Curve ids 1 to 5 select a curve; the remaining ids, 10 and 11, are resets and go out
// through onFadesReset as the fade's own number or as 2 for both.
void VaultSwellPlate::showFadeMenu (int which)
{
    // Box ids start at 1 and curves at 0, so the S-Curve item, id 4, is passed as curve 3.
    const int current = (which == 0 ? fadeInCurve : fadeOutCurve).getSelectedId() - 1;
    juce::Component::SafePointer<VaultSwellPlate> self (this);
    VaultMenus::makeFadeMenu (which, current).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&swell), [self, which] (int r)
        {
        // The plate may be gone by the time the menu closes, and 0 means nothing was picked.
        if (self == nullptr || r <= 0)
            return;
        if (r >= VaultMenus::kFadeCurveBase && r < VaultMenus::kFadeCurveBase + 5)
        {
            auto& box = which == 0 ? self->fadeInCurve : self->fadeOutCurve;
            // Set silently, so the box's own onChange does not run and onFadeCurve is called just
            // once, below. Menu id 4, for example, selects box item 4 and is reported as curve 3.
            box.setSelectedId (r - VaultMenus::kFadeCurveBase + 1, juce::dontSendNotification);
            self->swell.setCurves (self->fadeInCurve.getSelectedId() - 1, self->fadeOutCurve.getSelectedId() - 1);
            if (self->onFadeCurve)
                self->onFadeCurve (which, r - VaultMenus::kFadeCurveBase);
        }
        else if (self->onFadesReset)
            self->onFadesReset (r == VaultMenus::kFadeResetBoth ? 2 : which); });
}

void VaultSwellPlate::zoom (double factor)
{
    // The lane's view is left alone while a render may replace the swell under it.
    if (busy || swell.getNumSamples() < 1)
        return;
    // Zero or less stands for fit, not for a scale.
    if (factor <= 0.0)
        swell.fit();
    else
        swell.zoom (factor);
}

// Shows stored fades, given as lengths plus the swell's sample rate, which VaultText turns into
// field text. Nothing here reaches onFadeFieldsEdited or onFadeCurve, so a listener may call it
// from within those callbacks without starting a loop.
void VaultSwellPlate::setFadeControls (int fadeIn, int fadeOut, double swellRate, int inCurve, int outCurve)
{
    // The helper writes only when the text differs. That matters for an editable label, because
    // setText also closes an editor that is open in it.
    setText (fadeInMs, VaultText::fadeFieldText (fadeIn, swellRate));
    setText (fadeOutMs, VaultText::fadeFieldText (fadeOut, swellRate));
    // An unknown curve still selects an item: 9 is clamped to 4 and shows as item 5, Equal Pwr.
    setCombo (fadeInCurve, juce::jlimit (0, 4, inCurve) + 1);
    setCombo (fadeOutCurve, juce::jlimit (0, 4, outCurve) + 1);
    swell.setCurves (inCurve, outCurve);
}

void VaultSwellPlate::setSwellSettings (int swellLengthItem, bool pitch, bool landAtSource)
{
    // Taken as the box's item id without the usual plus one: 5 selects "2 Bars".
    setCombo (swellLength, swellLengthItem);
    setToggle (keepPitch, pitch);
    setToggle (land, landAtSource);
}

void VaultSwellPlate::setSnap (int snapMode)
{
    setCombo (snap, snapMode + 1);
    // The silent combo write does not run onChange, so the lane has to be told separately.
    swell.setSnapMode (snapMode);
}

void VaultSwellPlate::setSignalChain (int tailType)
{
    setText (signalChain, VaultText::signalChainText (tailType));
}

void VaultSwellPlate::setStatus (const juce::String& text)
{
    // An unchanged text ends here, so repeating the same status neither rewrites the tooltip nor
    // announces it again.
    if (! setText (status, text))
        return;
    // The line is narrow and a long message is cut: hovering shows it whole.
    status.setTooltip (text);
    announce::status (text);
}

void VaultSwellPlate::setSourceSelectionText (const juce::String& text)
{
    setText (sourceSel, text);
}

void VaultSwellPlate::setSwellSelectionText (const juce::String& text)
{
    setText (swellSel, text);
}

void VaultSwellPlate::setAuditionKind (int kind)
{
    // Kind 1 is the source and kind 2 the swell; with another value both buttons return to their
    // play labels. Since one value drives both, at most one of them reads "Stop".
    setText (playSource, kind == 1 ? "Stop" : "Play Source");
    setText (playSwell, kind == 2 ? "Stop" : "Play Swell");
}

void VaultSwellPlate::setBusy (bool isBusy)
{
    // Stored as well as applied, because zoom() checks it later. Playing the source, the fades and
    // the snap box are not disabled here.
    busy = isBusy;
    for (juce::Component* c : { (juce::Component*) &createSwell, (juce::Component*) &playSwell, (juce::Component*) &print, (juce::Component*) &exportWav, (juce::Component*) &swellLength, (juce::Component*) &keepPitch })
        VaultPlateKit::setEnabled (*c, ! busy);
}

// Marks the printed swell as out of date through caption, caption colour and button colour, or
// restores all three. With true, the message also replaces whatever the status line shows at that
// moment; with false, the status line is left alone, so the caller has to supply the next text.
void VaultSwellPlate::setSettingsChanged (bool changed)
{
    setText (swellCaption, changed ? kSwellCaptionChanged : kSwellCaption);
    VaultPlateKit::setColour (swellCaption, juce::Label::textColourId, changed ? kChangedOrange : kCaptionGold);
    VaultPlateKit::setColour (createSwell, juce::TextButton::buttonColourId, changed ? kCreateChanged : kCreateNormal);
    if (changed)
        setStatus ("Settings changed - press Create Swell to update");
}

// Swaps the component shown over the source lane; null just detaches the present one. Removing a
// child does not delete it, so the view stays the property of the caller.
void VaultSwellPlate::setLiveView (juce::Component* view)
{
    if (liveView != nullptr)
        removeChildComponent (liveView);
    liveView = view;
    if (liveView != nullptr)
    {
        // Adding it this way does not make it visible; showLiveView decides that. It joins after
        // the waveform and so lies in front of it, and the layout is run again at once because the
        // plate's size has not changed and would not trigger it.
        addChildComponent (liveView);
        resized();
    }
}

void VaultSwellPlate::showLiveView (bool show)
{
    // Without an attached view the call has no effect. The waveform underneath is neither hidden
    // nor changed.
    if (liveView != nullptr)
        VaultPlateKit::setVisible (*liveView, show);
}
