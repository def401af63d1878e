#pragma once

#include "vault/VaultSlot.h"

#include <juce_core/juce_core.h>

#include <array>

// Names and slot choice for printed and exported swells.
namespace swellexport
{
// "Revenant_" + the label made legal for a file name without spaces + "_" +
// the length ("1beat" below one bar, otherwise the rounded bars + "bar"/"bars").
juce::String baseName (const juce::String& label, float swellBars);

// The print slot's name: the label, a space, the bars (one decimal unless
// whole) and "bar", e.g. "Big Riser 2bar" or "Swell 1.5bar".
juce::String printName (const juce::String& label, float swellBars);

// The first empty print slot; when all are used the active print; -1 when that
// index is not a slot.
int choosePrintSlot (const std::array<VaultSlot, 8>& prints, int activePrint);
} // namespace swellexport
