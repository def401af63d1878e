// revenant_lv2_data BUNDLE_DIR: corrects the LV2 data the framework wrote into
// the bundle (see Lv2Data.h), with the values of a fresh instance. Run by the
// build after the bundle is made; its Vault folders and presets stay in a
// folder of its own, so the builder's own presets do not count.
#include "PluginProcessor.h"
#include "lv2/Lv2Data.h"
#include "paths/UserFolders.h"

#include <cstdio>

namespace
{
bool rewrite (const juce::File& file, const std::function<std::string (const std::string&)>& correct)
{
    if (! file.existsAsFile())
    {
        std::fprintf (stderr, "revenant_lv2_data: %s not found\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    const auto corrected = correct (file.loadFileAsString().toStdString());
    if (! file.replaceWithText (juce::String::fromUTF8 (corrected.data(), (int) corrected.size()), false, false, "\n"))
    {
        std::fprintf (stderr, "revenant_lv2_data: could not write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s BUNDLE_DIR\n", argv[0]);
        return 2;
    }
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    juce::ScopedJuceInitialiser_GUI juce;
    const auto scratch = juce::File::createTempFile ("revenant-lv2-data");
    scratch.createDirectory();
    setVaultBaseDirOverride (scratch);

    std::map<std::string, float> fresh;
    {
        RevenantProcessor processor;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                fresh[ranged->getParameterID().toStdString()] = ranged->convertFrom0to1 (ranged->getValue());
    }
    setVaultBaseDirOverride ({});
    scratch.deleteRecursively();

    const bool ok = rewrite (bundle.getChildFile ("dsp.ttl"), [&] (const std::string& t)
                        { return lv2data::correctPluginData (t, fresh); })
                    && rewrite (bundle.getChildFile ("ui.ttl"), lv2data::correctUiData);
    return ok ? 0 : 1;
}
