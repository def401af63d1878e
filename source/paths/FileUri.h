#pragma once

#include <juce_core/juce_core.h>

// Local file URIs as drags and drops carry them. Pure functions, any thread.
namespace fileuri
{
// "file:///a%20b.wav" (or "file://localhost/...", "file:/...") -> "/a b.wav"; another machine's
// file, anything but a file URI, or an escaped NUL gives an empty string. '+' stays a plus.
juce::String toPath (const juce::String& uri);
// "/a b.wav" -> "file:///a%20b.wav": every byte but unreserved ones and '/' escaped.
juce::String fromPath (const juce::String& path);
} // namespace fileuri
