/*
 * Implements the preset operations of RevenantProcessor on its presets list, handing file work to
 * rvpreset and state changes to setStateVar. The list is rebuilt after each save or delete, so
 * currentPreset is set again afterwards, and presetDirty is cleared once a state is applied or
 * saved.
 */
#include "PluginProcessor.h"

#include "state/FactoryPresets.h"

juce::File RevenantProcessor::presetsDir() const { return ::presetsDir(); }

void RevenantProcessor::loadInitialPreset()
{
    presets = rvpreset::factoryEntries();
    reloadUserPresets();
    if (! presets.empty())
    {
        setStateVar (presets.front().state);
        currentPreset = 0;
        presetDirty = false;
    }
}

void RevenantProcessor::reloadUserPresets() { rvpreset::reloadUserEntries (presets, presetsDir()); }

bool RevenantProcessor::loadPreset (int index)
{
    if (index < 0 || index >= (int) presets.size())
        return false;
    const auto state = presets[(size_t) index].state;
    setStateVar (state);
    currentPreset = index;
    presetDirty = false;
    return true;
}

juce::File RevenantProcessor::saveUserPreset (const juce::String& typedName)
{
    const auto file = rvpreset::saveUserPreset (presetsDir(), typedName, getStateVar (false));
    if (file == juce::File())
        return {};
    reloadUserPresets();
    // Looked up by file, since the reload may have moved entries; if it isn't found, the selection
    // stays as it was.
    if (const int i = rvpreset::findPresetByFile (presets, file); i >= 0)
        currentPreset = i;
    presetDirty = false;
    return file;
}

bool RevenantProcessor::deleteUserPreset (int index)
{
    if (index < 0 || index >= (int) presets.size() || presets[(size_t) index].isFactory)
        return false;
    const bool ok = rvpreset::deleteUserPreset (presetsDir(), presets[(size_t) index].file);
    reloadUserPresets();
    // The reload can shift indices, so the old selection is dropped even when the deletion failed.
    currentPreset = -1;
    return ok;
}

void RevenantProcessor::resetToDefault()
{
    setStateVar (rvpreset::buildState (0, {}, 1, { { "mix", 0.3f } }, "reverb_swell", 0.0f));
    currentPreset = -1;
    presetDirty = false;
}
