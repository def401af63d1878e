/*
 * Sorts each press on a slot into a menu request, a drag-out or an ordinary click, and passes
 * dropped files on. mouseDown sets the flags that mouseDrag and mouseUp test, so the base button
 * sees a release only when the press was neither of the first two. It also composes the slot's
 * label.
 */
#include "SlotButton.h"

#include "DragOutZone.h"
#include "DropImport.h"
#include "LaneMaths.h"

SlotButton::SlotButton()
{
    setClickingTogglesState (false);
}

bool SlotButton::isAudioFile (const juce::String& path)
{
    return ::isAudioFile (path);
}

void SlotButton::mouseDown (const juce::MouseEvent& e)
{
    dragTried = false;
    popupPress = e.mods.isPopupMenu() || e.mods.isCtrlDown();
    if (popupPress)
    {
        if (onPopupClick)
            onPopupClick();
        return;
    }
    juce::TextButton::mouseDown (e);
}

void SlotButton::mouseDrag (const juce::MouseEvent& e)
{
    if (popupPress || dragTried)
        return;
    juce::TextButton::mouseDrag (e);

    if (dragging || ! getDragFile || ! lanes::movedFarEnoughToDrag (e.mouseDownPosition, e.position))
        return;

    // The press became a drag: it no longer clicks the slot on release.
    dragTried = true;
    setState (juce::Button::buttonNormal);
    startFileDragOut (*this, getDragFile(), dragging);
}

void SlotButton::mouseUp (const juce::MouseEvent& e)
{
    if (popupPress || dragTried)
    {
        popupPress = false;
        // The base class does not see this release, so the button's look has to be restored here.
        setState (isMouseOver() ? juce::Button::buttonOver : juce::Button::buttonNormal);
        return;
    }
    juce::TextButton::mouseUp (e);
}

bool SlotButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (isAudioFile (f))
            return true;
    return false;
}

void SlotButton::fileDragEnter (const juce::StringArray&, int, int)
{
    setState (juce::Button::buttonOver);
}

void SlotButton::fileDragExit (const juce::StringArray&)
{
    setState (juce::Button::buttonNormal);
}

// Passes on the whole list: one audio file is enough to accept a drop, so the receiver must expect
// other files among them.
void SlotButton::filesDropped (const juce::StringArray& files, int, int)
{
    setState (juce::Button::buttonNormal);
    if (onFilesDropped)
        onFilesDropped (files);
}

juce::String slotButtonText (int index, const SlotView& slot, bool printBank)
{
    auto text = juce::String (index + 1) + "  ";
    if (slot.status == 0)
        return text + juce::String::fromUTF8 ("\xe2\x80\x94");
    if (slot.status == 4)
        return text + slot.name + "   MISSING FILE";
    // 120000 samples at 48000 give "2.5s"; an unset rate shows 0.0 instead of dividing by zero.
    const double seconds = slot.sampleRate > 0.0 ? slot.numSamples / slot.sampleRate : 0.0;
    return text + slot.name + "   " + juce::String (seconds, 1) + "s  " + (printBank ? "Print" : "Source");
}
