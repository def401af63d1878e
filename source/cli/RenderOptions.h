#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The command line of revenant-render, parsed. Runs on the main thread only.
struct RenderOptions
{
    juce::String preset; // factory or user preset name, or a JSON file
    std::optional<double> bars;
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    bool bpmGiven = false, timeSigGiven = false;
    juce::StringArray sets; // "key=value", applied in order
    int jobs = 0; // 0: one per core
    bool withSource = false;
    bool json = false;
    bool quiet = false;
    bool listPresets = false;
    bool help = false;
    bool version = false;
    juce::String fromSidecar;
    juce::String outDir;
    juce::StringArray inputs;
    // Test-only, left out of --help: how long a pipe may stay silent.
    double inputTimeoutSeconds = 30.0;
};

struct ParsedOptions
{
    RenderOptions options;
    juce::String error; // one line; empty when the command line is usable
};

// Reads the arguments after the program name.
ParsedOptions parseRenderOptions (const juce::StringArray& args);

juce::String renderUsageText();

// Strict number parsing: the whole text must be one finite number.
std::optional<double> parseNumber (const juce::String& text);
