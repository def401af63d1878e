#pragma once

#include <juce_core/juce_core.h>

// Bar/beat and transport read-outs of the Vault. Pure functions, called on the message thread.

/** One-based "bar.beat" of a position in quarter notes under a metre; "1.1" when the metre gives
    no bar length or the position is not a finite number. */
juce::String ppqToBarBeat (double ppq, int numerator, int denominator);

/** "bar.beat" of a sample position at a rate and tempo; "<sample> smp" when either is not
    positive. */
juce::String sampleToBarBeat (juce::int64 sample, double sampleRate, double bpm, int numerator, int denominator);

/** "120.0 BPM   4/4   STOP   3.1" */
juce::String transportLine (double bpm, int numerator, int denominator, bool playing, double ppq);

/** "loop 3.1 - 5.1   2.0 bars   192000 smp", "host locator unavailable", or "". */
juce::String locatorLine (bool loopValid, double loopStart, double loopEnd, int numerator, int denominator, juce::int64 targetSamples, bool locatorMissing);
