#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's keyboard: which key press is which command, and the order Tab walks the controls.
// Pure mapping and a traverser; message thread only.
namespace editorkeys
{
enum class Command
{
    none, // not the window's: the key goes on to the host
    undo,
    redo,
    playOrStop,
    createSwell,
    exportWav,
    print,
    focusNext,
    focusPrevious,
    openManual
};

Command commandFor (const juce::KeyPress&);

// Tab order: plate by plate, each in reading order (JUCE's traversal sorts siblings top to bottom,
// then left to right, and descends into each plate before the next), without the value boxes of
// the knobs, which a focused knob opens with Return.
class ControlTraverser : public juce::KeyboardFocusTraverser
{
public:
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    juce::Component* getDefaultComponent (juce::Component* parent) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;
};
} // namespace editorkeys
