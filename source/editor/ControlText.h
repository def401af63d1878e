#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// How the front panel's knobs show their values and read typed ones back.
// Pure functions; any thread. A parser returns nothing for text it cannot use
// (empty, no number, not finite), and the knob then keeps its value.
namespace ctltext
{
// Leading decimal number ("+6 dB" -> 6, "-1.5e2" -> -150); nothing when absent or not finite.
std::optional<double> leadingNumber (const juce::String& text);

juce::String percent (double v);                     // "50%"
std::optional<double> fromPercent (const juce::String&); // "50%" and "50" -> 0.5

juce::String liveTime (double v); // "1/32" ... "4 bars"
std::optional<double> fromLiveTime (const juce::String&);

juce::String shape (double v); // "Gentle", "Default", "Bloom"
juce::String swellTiming (double v); // "Ride", "Early", "Mid", "Bloom"

juce::String pitch (double semitones); // "0 st", "+7 st", "-2 OCT"
std::optional<double> fromPitch (const juce::String&); // "+1 OCT" -> 12, "-5" -> -5

juce::String level (double v); // output trim, "0.0 dB" at 0.8
std::optional<double> fromLevel (const juce::String&); // decibels -> 0..1

juce::String ringout (double v); // "Off" or "35%"

juce::String filter (double hz); // "20 Hz", "20.0 k"
std::optional<double> fromFilter (const juce::String&); // "20.0 k" -> 20000, "350" -> 350

// The nearest of the nine note divisions ("1/1" ... "1/16") to a time in milliseconds.
int nearestDivision (double milliseconds, double bpm);

// Gives a slider a text format and a typed-value reader that keeps it in range.
void install (juce::Slider& slider,
    std::function<juce::String (double)> format,
    std::function<std::optional<double> (const juce::String&)> parse);
} // namespace ctltext
