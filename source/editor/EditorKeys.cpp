/*
 * Maps key presses to window commands and keeps the text boxes inside knobs out of the Tab order.
 * commandFor is a chain of tests in which the first match wins, so the order of the tests is part
 * of the mapping. The traverser leaves the ordering to JUCE and filters its results through one
 * predicate, so stepping and listing agree on what is skipped.
 */
#include "EditorKeys.h"

namespace editorkeys
{
Command commandFor (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    if (mods.isAltDown())
        return Command::none;
    if (code == juce::KeyPress::F1Key && ! mods.isCommandDown() && ! mods.isShiftDown())
        return Command::openManual;
    // Tested by the typed character, since the key that gives '?' differs between keyboard
    // layouts.
    if (key.getTextCharacter() == '?' && ! mods.isCommandDown())
        return Command::openManual;
    if (mods.isCommandDown())
    {
        // Z comes before the Shift test below because it has a Shift variant: Cmd+Shift+Z is redo,
        // while Cmd+Shift+E ends as none.
        if (letter == 'Z')
            return mods.isShiftDown() ? Command::redo : Command::undo;
        if (mods.isShiftDown())
            return Command::none;
        if (letter == 'Y')
            return Command::redo;
        if (code == juce::KeyPress::returnKey)
            return Command::createSwell;
        if (letter == 'E')
            return Command::exportWav;
        if (letter == 'P')
            return Command::print;
        return Command::none;
    }
    if (code == juce::KeyPress::spaceKey && ! mods.isShiftDown())
        return Command::playOrStop;
    if (code == juce::KeyPress::tabKey)
        return mods.isShiftDown() ? Command::focusPrevious : Command::focusNext;
    return Command::none;
}

namespace
{
bool isKnobValueBox (const juce::Component* c)
{
    // A Label without a parent, or whose parent is not a Slider, is kept in the order; c itself
    // must not be null.
    return dynamic_cast<const juce::Label*> (c) != nullptr && dynamic_cast<const juce::Slider*> (c->getParentComponent()) != nullptr;
}
} // namespace

juce::Component* ControlTraverser::getNextComponent (juce::Component* current)
{
    auto* c = KeyboardFocusTraverser::getNextComponent (current);
    while (c != nullptr && isKnobValueBox (c))
        c = KeyboardFocusTraverser::getNextComponent (c);
    return c;
}

juce::Component* ControlTraverser::getPreviousComponent (juce::Component* current)
{
    auto* c = KeyboardFocusTraverser::getPreviousComponent (current);
    while (c != nullptr && isKnobValueBox (c))
        c = KeyboardFocusTraverser::getPreviousComponent (c);
    return c;
}

juce::Component* ControlTraverser::getDefaultComponent (juce::Component* parent)
{
    const auto all = getAllComponents (parent);
    return all.empty() ? nullptr : all.front();
}

std::vector<juce::Component*> ControlTraverser::getAllComponents (juce::Component* parent)
{
    auto all = KeyboardFocusTraverser::getAllComponents (parent);
    all.erase (std::remove_if (all.begin(), all.end(), isKnobValueBox), all.end());
    return all;
}
} // namespace editorkeys
