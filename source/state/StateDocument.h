#pragma once

#include <juce_core/juce_core.h>

// Reading rules of stored documents: a missing key or one of the wrong type
// gives the default, non-finite numbers give the default, everything else is
// clamped (ints are truncated after clamping, so huge values cannot overflow).
namespace rvstate
{
bool isNumber (const juce::var& v);
float readFloat (const juce::var& obj, const juce::Identifier& key, float def, float lo, float hi);
int readInt (const juce::var& obj, const juce::Identifier& key, int def, int lo, int hi);
// The same rules for a value that is not under a key (an array element).
int toInt (const juce::var& v, int def, int lo, int hi);
juce::int64 readInt64 (const juce::var& obj, const juce::Identifier& key, juce::int64 def, juce::int64 lo, juce::int64 hi);
bool readBool (const juce::var& obj, const juce::Identifier& key, bool def);
bool hasBool (const juce::var& obj, const juce::Identifier& key);
juce::String readString (const juce::var& obj, const juce::Identifier& key);

// The object stored under `key`, or void when it is missing or not an object.
juce::var childObject (const juce::var& obj, const juce::Identifier& key);
} // namespace rvstate
