#pragma once

#include "state/UserPresets.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Turns a preset, a sidecar and --set overrides into the one state document
// every render of a batch starts from. Main thread only; the result is plain
// data that the workers copy.

// Edits the renderer sets on each new swell by itself (trims, fades), so the
// batch applies them after the render instead of through the document.
struct PostRenderEdits
{
    std::optional<double> fadeInSec, fadeOutSec;

    // From a sidecar: the swell's trims and fades in samples, applied when the
    // new render has the recorded length.
    bool fromSidecar = false;
    int swellLength = 0, swellTrimIn = 0, swellTrimOut = 0, fadeIn = 0, fadeOut = 0;
};

// The source selection a sidecar recorded, in samples at its rate.
struct SourceSelection
{
    int trimIn = 0, trimOut = 0, tailStart = -1;
};

struct RenderPlan
{
    juce::var document; // the session document without the Vault
    juce::String label; // the preset name the file names carry ("Swell" for none)
    PostRenderEdits post;
    std::optional<SourceSelection> selection;
    std::optional<double> sampleRate; // forced render rate (from a sidecar)
    std::optional<double> bpm;
    int numerator = 4, denominator = 4;
    bool hasTimeSig = false;
    juce::String error; // one line; empty when the plan is usable
};

// A preset by its name (factory first, then user presets; exact, then without
// regard to case) or a preset/state JSON file.
RenderPlan planFromPreset (const juce::String& nameOrFile, const std::vector<PresetEntry>& presets);

// Everything a sidecar written with its settings records.
RenderPlan planFromSidecar (const juce::File& sidecar);

// Applies one "key=value" to the document. Returns "" or the reason it was refused.
juce::String applySetting (juce::var& document, const juce::String& assignment, PostRenderEdits& post);

// Loads a JSON file that must hold an object; error text on failure.
juce::var readJsonObjectFile (const juce::File& file, juce::String& error);
