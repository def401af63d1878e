#pragma once

#include <juce_core/juce_core.h>

// Hands a local file to the desktop's web browser (xdg-open, else x-www-browser).
// Message thread; returns at once, the browser runs on its own.
namespace desktopbrowser
{
enum class Result
{
    opened,
    noBrowser, // neither opener is installed
    failed
};

Result open (const juce::File& file);
} // namespace desktopbrowser
