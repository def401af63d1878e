#pragma once

#include <juce_core/juce_core.h>

// Where the producer's manual is on this computer. Pure file look-ups; any thread.
namespace usermanual
{
enum class Origin
{
    none,
    installed, // the Debian package, the tarball's tree, a `cmake --install`
    build // the copy of the build this binary came from
};

struct Location
{
    Origin origin = Origin::none;
    juce::File file; // index.html; empty when there is none
};

// The manual's place below an installation prefix: share/doc/revenant/manual/index.html.
juce::File belowPrefix (const juce::File& prefix);

// Looks, in order, below the prefix the binary was installed into (any folder
// above it that holds share/doc/revenant/manual), below systemRoot's /usr and
// /usr/local, below home's ~/.local; then at the build's own copy.
Location locate (const juce::File& binary, const juce::File& systemRoot, const juce::File& home, const juce::File& buildCopy);

// The same for the running plug-in or program, this system and this user.
Location locate();

// The copy the build made (build/manual/index.html); empty for a binary built without one.
juce::File buildCopy();

// What the window says when there is no manual.
juce::String missingTitle();
juce::String missingMessage();
} // namespace usermanual
