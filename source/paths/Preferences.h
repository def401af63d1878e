#pragma once

#include <juce_core/juce_core.h>

// The window's preferences on this machine (never in a session or preset):
// a small file in the user's settings folder, "Revenant/preferences.json".
// Any thread but the audio thread; each call reads or writes the file whole.
namespace preferences
{
// Whether swells are rendered ahead while the producer listens (on unless
// switched off; an unreadable file counts as the defaults).
bool renderAhead();
// False when the file could not be written (the setting then lasts as long
// as the window's own copy).
bool setRenderAhead (bool on);

juce::File file();
} // namespace preferences
