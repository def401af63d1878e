#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads the built VST3 bundle through JUCE's VST3 hosting, as a DAW would.
struct HostedRevenant
{
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;

    bool load (double sampleRate = 48000.0, int blockSize = 512);

    // Host-visible parameters without the bypass parameter the VST3 wrapper adds.
    juce::Array<juce::AudioProcessorParameter*> pluginParameters() const;
    juce::AudioProcessorParameter* parameterNamed (const juce::String& name) const;

    // Runs `numBlocks` blocks of a sine through the instance; returns the last output.
    juce::AudioBuffer<float> run (int numChannels, int blockSize, int numBlocks, double sampleRate);
};

// The built bundle, unless the environment names another (REVENANT_VST3_BUNDLE).
juce::File revenantBundle();
