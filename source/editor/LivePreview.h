#pragma once

#include <juce_core/juce_core.h>

class RevenantProcessor;

// PREVIEW LIVE: renders offline what Live Preverb would play over the selected
// part of the active source and plays it through the audition player.
// Message thread only; takes the render lock while it builds and fills.
namespace livepreview
{
enum class Outcome
{
    stopped, // a preview was playing: it fades out
    playing, // a new preview plays
    nothingToPreview, // no source or an empty selection
    noAudio // no audio device runs to play it
};

Outcome toggle (RevenantProcessor&);

// The Vault status line after a press.
juce::String statusFor (Outcome);
} // namespace livepreview
