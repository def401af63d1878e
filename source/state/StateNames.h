#pragma once

#include <juce_core/juce_core.h>

// Stored names of the engine flavors and tail types. Writers use the
// ...Name functions; readers map any other text to 0 ("off" / Reverb Swell).
namespace rvpreset
{
// "off" for 0 and for any number outside 1..6.
juce::String delayFlavorName (int flavor);

// "off" for 0 and for any number outside 1..5.
juce::String reverbFlavorName (int flavor);

// Tail type 0..5; the index is clamped first.
juce::String routingName (int tailType);

// 0..6; unknown names give 0.
int delayFlavorFromName (const juce::String& name);

// 0..5; also reads the older "626_spring"; unknown names give 0.
int reverbFlavorFromName (const juce::String& name);

// 0..5; also reads the older routing names of earlier sessions and presets.
int routingFromName (const juce::String& name);
} // namespace rvpreset
