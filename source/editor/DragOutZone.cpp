#include "DragOutZone.h"

#include "NanoUI.h"
#include "platform/x11/XdndDragSource.h"

DragOutZone::DragOutZone()
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void DragOutZone::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff14171a));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (juce::Colour (0x55ffffff));
    g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 1.0f);
    g.setColour (juce::Colour (0xcc7ad1ff));
    g.setFont (NanoUI::labelFont (12.0f, true));
    g.drawText ("Drag to DAW", getLocalBounds(), juce::Justification::centred, false);
}

void DragOutZone::mouseDown (const juce::MouseEvent&)
{
    dragTried = false;
}

void DragOutZone::mouseDrag (const juce::MouseEvent&)
{
    if (dragging || dragTried || ! getDragFile)
        return;
    dragTried = true;
    startFileDragOut (*this, getDragFile(), dragging);
}

void startFileDragOut (juce::Component& source, const juce::File& file, bool& dragging)
{
    if (dragging || file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    dragging = true;
    juce::Component::SafePointer<juce::Component> self (&source);
    bool* flag = &dragging;
    auto finished = [self, flag]
    {
        // The flag lives in the component: only touch it while the component does.
        if (self != nullptr)
            *flag = false;
    };
    // Our own XDND source: the framework's refuses targets that answer move or ask.
    if (xdnddrag::startFileDrag ({ file.getFullPathName() }, finished))
        return;
    const bool started = juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, &source, finished);
    // Without a pointer to drag with there is no completion either.
    if (! started)
        dragging = false;
}
