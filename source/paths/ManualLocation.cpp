/*
 * Finds the manual by building a list of candidate paths in order of preference and taking the
 * first that exists as a file. The four-argument locate takes its places from the caller, and the
 * one without arguments fills in the real ones.
 */
#include "paths/ManualLocation.h"

namespace usermanual
{
juce::File belowPrefix (const juce::File& prefix)
{
    return prefix.getChildFile ("share/doc/revenant/manual/index.html");
}

Location locate (const juce::File& binary, const juce::File& systemRoot, const juce::File& home, const juce::File& buildCopy)
{
    juce::Array<juce::File> candidates;
    // A plug-in lies a few folders below its prefix (lib/vst3/X.vst3/Contents/<arch>/X.so).
    auto folder = binary.getParentDirectory();
    // For /usr/lib/vst3/X.vst3/Contents/x86_64-linux/X.so the sixth folder tried is /usr, within
    // the limit of seven. The root is its own parent, which ends the loop early for shallow paths.
    for (int depth = 0; depth < 7 && folder != folder.getParentDirectory(); ++depth, folder = folder.getParentDirectory())
        candidates.add (belowPrefix (folder));
    candidates.add (belowPrefix (systemRoot.getChildFile ("usr")));
    candidates.add (belowPrefix (systemRoot.getChildFile ("usr/local")));
    if (home != juce::File())
        candidates.add (belowPrefix (home.getChildFile (".local")));

    for (const auto& f : candidates)
        if (f.existsAsFile())
            return { Origin::installed, f };
    if (buildCopy != juce::File() && buildCopy.existsAsFile())
        return { Origin::build, buildCopy };
    return {};
}

juce::File buildCopy()
{
#ifdef REVENANT_BUILD_MANUAL
    return juce::File (REVENANT_BUILD_MANUAL);
#else
    return {};
#endif
}

Location locate()
{
    // Inside a plug-in this is the plug-in's own library, not the host's program, so the search
    // starts from where the plug-in lies.
    return locate (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
        juce::File ("/"),
        juce::File::getSpecialLocation (juce::File::userHomeDirectory),
        buildCopy());
}

juce::String missingTitle() { return "Manual not found"; }

juce::String missingMessage()
{
    return "Revenant's manual is not installed on this computer, and this build has no copy of its own.\n\n"
           "The Debian package installs it as /usr/share/doc/revenant/manual/index.html; from the tarball, "
           "copy share/doc/revenant into ~/.local/share/doc/. In a build from source, make it with:\n"
           "cmake --build build --target revenant_manual";
}
} // namespace usermanual
