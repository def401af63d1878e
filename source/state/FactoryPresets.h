#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace rvpreset
{
// One factory preset: menu text, menu section, the state document it applies and,
// in a line, what a producer reaches for it for (the manual's preset table).
struct FactoryDef
{
    juce::String name;
    juce::String category;
    juce::var state;
    juce::String purpose;
};

// Knob overrides: lower-case knob label and a value in the knob's own units.
using KnobOverrides = std::initializer_list<std::pair<const char*, float>>;

// A preset document: engines with every knob of their layouts (defaults,
// then the overrides in order), tail type string as given (null gives ""),
// pitch in semitones, output 0 dB, live mode off.
juce::var buildState (int delayFlavor, KnobOverrides delayParams, int reverbFlavor, KnobOverrides reverbParams, const char* routing, float pitch);

// A Live Preverb document: delay off, "reverb_swell", live mode on with the
// given division, feel, shape and mix, wet and dry at 1.
juce::var buildLive (int reverbFlavor, KnobOverrides reverbParams, int liveTime, int liveFeel, float liveShape, float liveMix, float pitch);

// Every factory preset in menu order; a fresh list on each call.
std::vector<FactoryDef> all();
} // namespace rvpreset
