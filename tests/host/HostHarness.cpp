/*
 * Locates the plug-in bundle, loads the first plug-in found in it through JUCE's VST3 hosting, and
 * feeds it a test sine. load has to succeed before the other methods are used, since they
 * dereference instance without a check. When it returns false, error holds the reason.
 */
#include "HostHarness.h"

#include "BundlePath.h"

// REVENANT_VST3_BUNDLE in the environment points the harness at another copy
// of the bundle, e.g. the one a package installs.
juce::File revenantBundle()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("REVENANT_VST3_BUNDLE", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (REVENANT_VST3_BUNDLE));
}

bool HostedRevenant::load (double sampleRate, int blockSize)
{
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    // The scan uses a local format object of its own; the one given to formats above belongs to
    // the manager, which creates the instance.
    juce::VST3PluginFormat vst3;
    vst3.findAllTypesForFile (found, revenantBundle().getFullPathName());
    if (found.isEmpty())
    {
        error = "no plug-in found in " + revenantBundle().getFullPathName();
        return false;
    }
    description = *found[0];
    instance = formats.createPluginInstance (description, sampleRate, blockSize, error);
    return instance != nullptr;
}

juce::Array<juce::AudioProcessorParameter*> HostedRevenant::pluginParameters() const
{
    juce::Array<juce::AudioProcessorParameter*> result;
    // May be null, and then no parameter is filtered out.
    auto* bypass = instance->getBypassParameter();
    for (auto* p : instance->getParameters())
        if (p != bypass)
            result.add (p);
    return result;
}

juce::AudioProcessorParameter* HostedRevenant::parameterNamed (const juce::String& name) const
{
    for (auto* p : pluginParameters())
        if (p->getName (256) == name)
            return p;
    return nullptr;
}

juce::AudioBuffer<float> HostedRevenant::run (int numChannels, int blockSize, int numBlocks, double sampleRate)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    // Counts samples across blocks so the sine has no phase jump between them: with 512-sample
    // blocks the fourth starts at 1536. Each call starts again at zero.
    int64_t t = 0;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) (t + i) / sampleRate));
        instance->processBlock (buffer, midi);
        t += blockSize;
    }
    return buffer;
}
