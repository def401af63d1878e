#pragma once

#include <juce_core/juce_core.h>

// Where Revenant keeps the user's files: below the music folder, "Revenant"
// with "Captures", "Library" and "Presets". The one place these paths are made,
// for the Vault, the presets, the window and revenant-render alike; it depends
// on no other part of the plug-in. These only build paths: writers create the
// folders first. Any thread; the override is set by tests before threads start.
juce::File vaultBaseDir();
juce::File vaultCapturesDir();
juce::File vaultLibraryDir();
juce::File presetsDir();

// Tests redirect the folders away from the user's music folder. An empty file
// restores the default.
void setVaultBaseDirOverride (const juce::File& dir);
