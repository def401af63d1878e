#pragma once

#include "vault/VaultSlot.h"

#include <juce_core/juce_core.h>

#include <vector>

// Everything a sidecar records besides the WAV's own name and length. The
// caller fills it from the processor's state at the moment of writing.
struct SidecarInfo
{
    double sampleRate = 44100.0; // the processor's current sample rate

    struct Capture // the host context recorded with the last capture
    {
        int mode = 0; // 0..5; written as the nearest end when outside
        double bpm = 120.0;
        int numerator = 4;
        int denominator = 4;
        double ppqStart = 0.0;
        double ppqEnd = 0.0;
        bool locatorLocked = true;
    } capture;

    struct Edit
    {
        int trimIn = 0;
        int trimOut = 0;
        int tailStart = -1;
        bool landAtSource = false;
        double pitchSemitones = 0.0;
        int routingMode = 0; // tail type 0..5; clamped when written
    } edit;

    struct Knob
    {
        juce::String label; // as the layout gives it; empty labels are skipped
        float value = 0.0f;
    };

    struct Fx // flavor 0 is off and leaves the entry out
    {
        int flavor = 0;
        std::vector<Knob> knobs; // layout order
    };

    Fx delay;
    Fx reverb;

    // Everything needed to render the same swell again: the session document
    // without the Vault. Written under "settings" after the other keys when it
    // is an object; the keys above stay as they are for existing readers.
    juce::var settings;
};

// Writes numSamples of a slot as a 24-bit stereo WAV at the slot's rate (or
// fallbackSampleRate when the slot has none) into folder/baseName.wav, or a
// numbered sibling when that exists. The file appears under its final name only
// once it is complete. Returns the file, or an empty juce::File on failure.
juce::File writeSlotWav (const VaultSlot& slot, const juce::File& folder, const juce::String& baseName, double fallbackSampleRate);

// The sidecar's JSON text, keys in their documented order.
juce::String buildSidecarJson (const juce::File& wavFile, int samples, bool reverse, const SidecarInfo& info);

// Writes the ".rvmeta.json" sidecar beside a WAV file. Returns false when it
// could not be written; nothing else depends on it.
bool writeSidecar (const juce::File& wavFile, int samples, bool reverse, const SidecarInfo& info);

juce::File sidecarFileFor (const juce::File& wavFile);

juce::String captureModeName (int mode);
juce::String tailTypeName (int routingMode);
juce::String delayModelName (int flavor);
juce::String reverbModelName (int flavor);
