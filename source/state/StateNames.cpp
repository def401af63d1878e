/*
 * Converts flavor and tail type numbers to stored text and back through tables in which the array
 * position is the number. Reordering or inserting entries therefore changes what stored names load
 * as. Writing yields table names only, while reading also accepts a few other spellings.
 */
#include "state/StateNames.h"

namespace rvpreset
{
namespace
{
const char* const kDelayFlavors[] = { "off", "reel_echo", "digital_pedal", "magnetic_drum", "tape_witness", "cold_rack", "vault_delay" };
const char* const kReverbFlavors[] = { "off", "velvet_hall", "modern_space", "shimmer", "studio_plate", "rust_spring" };
const char* const kRoutings[] = { "reverb_swell", "delay_swell", "delay_reverb_swell", "reverb_delay_swell", "parallel_swell", "post_color" };

template <size_t N>
int indexOf (const char* const (&names)[N], const juce::String& name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == names[i])
            return (int) i;
    return -1;
}
} // namespace

juce::String delayFlavorName (int flavor)
{
    return (flavor >= 1 && flavor <= 6) ? kDelayFlavors[flavor] : kDelayFlavors[0];
}

juce::String reverbFlavorName (int flavor)
{
    return (flavor >= 1 && flavor <= 5) ? kReverbFlavors[flavor] : kReverbFlavors[0];
}

juce::String routingName (int tailType)
{
    // Out-of-range values go to the nearest end, so 9 gives "post_color", whereas an out-of-range
    // flavor gives "off".
    return kRoutings[juce::jlimit (0, 5, tailType)];
}

int delayFlavorFromName (const juce::String& name)
{
    // indexOf returns -1 for an unknown name, which jmax turns into 0.
    return juce::jmax (0, indexOf (kDelayFlavors, name));
}

int reverbFlavorFromName (const juce::String& name)
{
    if (name == "626_spring")
        return 5;
    return juce::jmax (0, indexOf (kReverbFlavors, name));
}

int routingFromName (const juce::String& name)
{
    // The aliases below are tried only after the table misses: "parallel" loads as 4 and is
    // written back as "parallel_swell".
    if (const auto i = indexOf (kRoutings, name); i >= 0)
        return i;
    if (name == "delay_to_reverb")
        return 2;
    if (name == "reverb_to_delay" || name == "feedback_verb_to_delay")
        return 3;
    if (name == "parallel")
        return 4;
    return 0;
}
} // namespace rvpreset
