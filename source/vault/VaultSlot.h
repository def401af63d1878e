#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// One slot of either Vault bank. Status numbers are stored in session
// documents, so their values are part of the format.
struct VaultSlot
{
    enum Status
    {
        statusEmpty = 0,
        statusSource = 1,
        statusPrinted = 3,
        statusMissing = 4
    };

    juce::AudioBuffer<float> audio; // two channels once filled; 0 x 0 when cleared
    int numSamples = 0;
    juce::String name;
    int status = statusEmpty;
    double sampleRate = 0.0;
    int routing = 0; // print slots: tail type the print was rendered with
    juce::String file; // full path of the file the audio came from or went to
    juce::int64 start = 0; // first file sample imported, as requested
    juce::int64 len = 0; // file samples requested, as passed (<= 0: to the end)
};
