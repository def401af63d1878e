#pragma once

#include <juce_core/juce_core.h>

// Texts and codes the editor's timer writes on the front panel, computed from
// plain values so they can be checked without a plug-in. Pure functions.
namespace frontstatus
{
struct ModeLineInputs
{
    bool liveMode = false;
    int latencySamples = 0;
    double sampleRate = 44100.0;
    double hostBpm = 120.0, captureBpm = 120.0;
    int liveTime = 3, liveFeel = 0;
    int numerator = 4, denominator = 4;
    bool kernelReady = true;

    bool operator== (const ModeLineInputs&) const = default;
};

// "Capture / Print mode", or the Live Preverb status, e.g. "PREVERB - 10.6667 ms".
juce::String modeLine (const ModeLineInputs&);

// The sum of the badge conditions: 1 delay off, 2 reverb off, 4 delay sounding,
// 8 reverb sounding. A change means the badges must be redrawn.
int badgeCode (bool liveMode, int delayFlavor, float delayBlend, int reverbFlavor, float reverbBlend);

// The delay time (ms) the synced Time knob shows for a division at a tempo.
double syncedDelayTarget (float syncedDelayMs, int division, double hostBpm);
} // namespace frontstatus
