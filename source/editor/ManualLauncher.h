#pragma once

#include "editor/DesktopBrowser.h"
#include "paths/ManualLocation.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The window's "Manual" entry and F1: finds the manual, opens it in the
// browser and says what happened. Message thread only. Tests replace the three
// functions that reach outside the window.
struct ManualLauncher
{
    std::function<usermanual::Location()> locate = []
    { return usermanual::locate(); };
    std::function<desktopbrowser::Result (const juce::File&)> openInBrowser = [] (const juce::File& f)
    { return desktopbrowser::open (f); };
    // A message box over the window; the default is non-blocking.
    std::function<void (const juce::String& title, const juce::String& message)> tell;

    // Returns the status line to show.
    juce::String launch (juce::Component* window);
};
