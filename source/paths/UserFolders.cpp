/*
 * Derives the folders from one base, looked up on each call, so a changed override moves them all
 * at once.
 */
#include "paths/UserFolders.h"

namespace
{
juce::File& baseDirOverride()
{
    // Made on first use, so it does not depend on the order of static initialisation.
    static juce::File dir;
    return dir;
}
} // namespace

juce::File vaultBaseDir()
{
    if (const auto& dir = baseDirOverride(); dir.getFullPathName().isNotEmpty())
        return dir;
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Revenant");
}

juce::File vaultCapturesDir() { return vaultBaseDir().getChildFile ("Captures"); }
juce::File vaultLibraryDir() { return vaultBaseDir().getChildFile ("Library"); }
juce::File presetsDir() { return vaultBaseDir().getChildFile ("Presets"); }

void setVaultBaseDirOverride (const juce::File& dir) { baseDirOverride() = dir; }
