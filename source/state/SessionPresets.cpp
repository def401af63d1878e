/*
 * Keeps the session's preset list and the current selection in step with the user's preset folder.
 * Loading an entry, resetting and the initial load go through setStateVar, which leaves the
 * selection alone, so each sets currentPreset and clears presetDirty afterwards. Saving and
 * deleting work on files through rvpreset and then rebuild the list.
 */
#include "state/SessionDocument.h"

#include "paths/UserFolders.h"
#include "state/FactoryPresets.h"

juce::File SessionDocument::presetsDir() const { return ::presetsDir(); }

void SessionDocument::loadInitialPreset()
{
    presets = rvpreset::factoryEntries();
    reloadUserPresets();
    if (! presets.empty())
    {
        setStateVar (presets.front().state);
        currentPreset = 0;
        settings.flags.presetDirty = false;
    }
}

void SessionDocument::reloadUserPresets() { rvpreset::reloadUserEntries (presets, presetsDir()); }

bool SessionDocument::loadPreset (int index)
{
    if (index < 0 || index >= (int) presets.size())
        return false;
    const auto state = presets[(size_t) index].state;
    setStateVar (state);
    currentPreset = index;
    settings.flags.presetDirty = false;
    return true;
}

juce::File SessionDocument::saveUserPreset (const juce::String& typedName)
{
    // Saved without the Vault, so loading a preset doesn't touch the recorded slots. On failure
    // the method returns before the list, the selection or presetDirty changes.
    const auto file = rvpreset::saveUserPreset (presetsDir(), typedName, getStateVar (false));
    if (file == juce::File())
        return {};
    reloadUserPresets();
    if (const int i = rvpreset::findPresetByFile (presets, file); i >= 0)
        currentPreset = i;
    settings.flags.presetDirty = false;
    return file;
}

bool SessionDocument::deleteUserPreset (int index)
{
    // Factory entries can't be deleted.
    if (index < 0 || index >= (int) presets.size() || presets[(size_t) index].isFactory)
        return false;
    const bool ok = rvpreset::deleteUserPreset (presetsDir(), presets[(size_t) index].file);
    reloadUserPresets();
    // Indices may have shifted in the reload, so no entry stays selected.
    currentPreset = -1;
    return ok;
}

void SessionDocument::resetToDefault()
{
    setStateVar (rvpreset::buildState (0, {}, 1, { { "mix", 0.3f } }, "reverb_swell", 0.0f));
    currentPreset = -1;
    settings.flags.presetDirty = false;
}

juce::String SessionDocument::presetLabel() const
{
    return rvpreset::presetLabel (presets, currentPreset.load());
}
