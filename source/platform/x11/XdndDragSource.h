#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Drags files out to other programs over XDND from our own X connection, while the mouse button
// that started it stays down. Whatever the target answers (copy, move, link, private, ask) gets
// the drop; the files are offered as text/uri-list and as plain paths. Message thread only.
namespace xdnddrag
{
// False when there is no X display or another drag is still under way. `onFinished` is called
// once, when the target is done with the files or the drag ended without a drop.
bool startFileDrag (const juce::StringArray& paths, std::function<void()> onFinished);

bool isDragging();

// What the last drag ended with: the target's answer and whether it said it took the files.
struct Outcome
{
    juce::String action; // "copy", "move", "link", "private", "ask" or "" when nothing was dropped
    bool dropped = false, finished = false, accepted = false;
};
Outcome lastOutcome();
} // namespace xdnddrag
