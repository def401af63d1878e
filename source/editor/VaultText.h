#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The Vault page's small conversions between stored values and what its fields and read-outs
// show. Pure functions, called on the message thread.
namespace VaultText
{
/** The rate fades and lengths are read at: the swell's when positive, else 44100. */
double fadeRate (double swellRate);

/** A fade field's text in milliseconds as samples: not a number, negative, infinite or NaN
    gives 0; the result never exceeds `limit` (0 or more). */
int fadeSamplesFromText (const juce::String& msText, double swellRate, int limit);

struct Fades
{
    int fadeIn = 0, fadeOut = 0;
};

/** Both fade fields after an edit of field `edited` (0 fade-in, 1 fade-out): the other fade is
    kept within the kept swell and the edited one gets at most what is left, so they never
    overlap. */
Fades fadesFromTexts (const juce::String& inText, const juce::String& outText, int edited, double swellRate, int keptLength);

/** Whole milliseconds a fade field shows for a fade of `samples`. */
juce::String fadeFieldText (int samples, double swellRate);

/** The short safety fades of the Reset entries: 5 ms in, 8 ms out. */
Fades safetyFades (double swellRate);

/** Swell length in bars for an item of the "Swell Length" box under a metre numerator. */
float swellBarsForItem (int itemId, int numerator);

/** The item of the "Swell Length" box that shows a stored length, 0 when none matches. */
int swellItemForBars (float bars, int numerator);

/** The signal-chain line under the render buttons for a tail type (clamped to 0..5). */
juce::String signalChainText (int tailType);

/** "A 1.1 (0)    B 2.1 (48000)    sel 1.00 s" */
juce::String sourceSelectionText (int a, int b, double rate, const std::function<juce::String (int)>& barBeat);

/** "out 2.00 s    fade 5 / 8 ms" with a swell, "printed swell: (none)" without. */
juce::String swellSelectionText (bool hasSwell, int trimIn, int trimOut, int fadeIn, int fadeOut, double swellRate);

/** Base name of the WAV a slot is dragged out as: "Revenant_Source04_VoxTake". */
juce::String slotDragBaseName (bool printBank, int slot, const juce::String& slotName);

/** The swell lane's hint while it holds no swell. */
juce::String workflowHint (bool sourceLoaded);
} // namespace VaultText
