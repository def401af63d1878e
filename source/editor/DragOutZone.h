#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The "Drag to DAW" tile: dragging it hands the current swell to the host as a WAV file.
// Message thread only.
class DragOutZone : public juce::Component
{
public:
    DragOutZone();

    std::function<juce::File()> getDragFile; // empty path: nothing to drag

    bool isDraggingOut() const { return dragging; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    bool dragTried = false; // one attempt per press: each attempt may render and write a file
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragOutZone)
};

/** Starts an external drag of one existing file (copied, never moved). `dragging` is set until
    the host lets go; it is cleared only while the component still exists. */
void startFileDragOut (juce::Component& source, const juce::File& file, bool& dragging);
