/*
 * Converts the Vault page's field texts and box items into sample counts and bar lengths, and
 * stored values back into display text. The fade conversions share fadeRate, so parsing, display
 * and the safety fades agree on how many samples a millisecond holds. fadesFromTexts divides one
 * length between two fadeSamplesFromText calls, and swellItemForBars inverts swellBarsForItem by
 * trying its items. No state is held between calls.
 */
#include "VaultText.h"

#include <cmath>

namespace VaultText
{
double fadeRate (double swellRate)
{
    return swellRate > 0.0 ? swellRate : 44100.0;
}

// The character filter turns "5 ms" into 0, while "1e999" passes it and is stopped by the isfinite
// test. At 44100, "5" is 220.5 samples, floored to 220, which fadeFieldText shows as 5 again.
int fadeSamplesFromText (const juce::String& msText, double swellRate, int limit)
{
    limit = juce::jmax (limit, 0);
    const auto t = msText.trim();
    // Only plain decimal numbers; the framework would read "nan" or "1e999" into non-finite values.
    if (t.isEmpty() || ! t.containsOnly ("0123456789.+-eE") || ! t.containsAnyOf ("0123456789"))
        return 0;
    const double samples = t.getDoubleValue() * 0.001 * fadeRate (swellRate);
    if (! std::isfinite (samples) || samples < 1.0)
        return 0;
    // Comparing as double first means a huge value is never cast to an int that cannot hold it.
    return samples >= (double) limit ? limit : (int) std::floor (samples);
}

Fades fadesFromTexts (const juce::String& inText, const juce::String& outText, int edited, double swellRate, int keptLength)
{
    keptLength = juce::jmax (keptLength, 0);
    Fades f;
    // The fade read first may take the whole length. For 48000 samples at 48000 Hz with "600" in
    // and "700" out, editing the out field gives 28800 and 19200; editing the in field gives 14400
    // and 33600.
    if (edited == 1)
    {
        f.fadeIn = fadeSamplesFromText (inText, swellRate, keptLength);
        f.fadeOut = fadeSamplesFromText (outText, swellRate, keptLength - f.fadeIn);
    }
    else
    {
        f.fadeOut = fadeSamplesFromText (outText, swellRate, keptLength);
        f.fadeIn = fadeSamplesFromText (inText, swellRate, keptLength - f.fadeOut);
    }
    return f;
}

juce::String fadeFieldText (int samples, double swellRate)
{
    return juce::String (std::llround ((double) samples / fadeRate (swellRate) * 1000.0));
}

Fades safetyFades (double swellRate)
{
    const double rate = fadeRate (swellRate);
    return { (int) std::floor (0.005 * rate), (int) std::floor (0.008 * rate) };
}

float swellBarsForItem (int itemId, int numerator)
{
    // Items 1 to 3 are fractions of a bar that depend on the metre: 0.125, 0.25 and 0.5 bars for a
    // numerator of 4. An unknown item keeps the default of 2 bars.
    const float n = numerator < 2 ? 1.0f : (float) numerator;
    float bars = 2.0f;
    switch (itemId)
    {
        case 1:
            bars = 0.5f / n;
            break;
        case 2:
            bars = 1.0f / n;
            break;
        case 3:
            bars = 2.0f / n;
            break;
        case 4:
            bars = 1.0f;
            break;
        case 5:
            bars = 2.0f;
            break;
        case 6:
            bars = 4.0f;
            break;
        case 7:
            bars = 8.0f;
            break;
        default:
            break;
    }
    if (! std::isfinite (bars))
        bars = 2.0f;
    return juce::jlimit (1.0f / 32.0f, 32.0f, bars);
}

int swellItemForBars (float bars, int numerator)
{
    // The lowest matching id wins when lengths coincide: with a numerator of 2, items 3 and 4 both
    // give 1 bar and 3 is returned.
    for (int id = 1; id <= 7; ++id)
        if (std::abs (swellBarsForItem (id, numerator) - bars) < 1.0e-4f)
            return id;
    return 0;
}

juce::String signalChainText (int tailType)
{
    static const char* const texts[] = {
        "src -> reverb tail -> REVERSE -> swell",
        "src -> delay tail -> REVERSE -> swell",
        "src -> delay -> reverb tail -> REVERSE -> swell",
        "src -> reverb -> delay tail -> REVERSE -> swell",
        "src -> [delay + reverb] tail -> REVERSE -> swell",
        "src -> reverb tail -> REVERSE -> swell (+post colour)",
    };
    // The upper bound must follow the array's last index when a text is added or removed.
    return texts[juce::jlimit (0, 5, tailType)];
}

juce::String sourceSelectionText (int a, int b, double rate, const std::function<juce::String (int)>& barBeat)
{
    // Unlike the swell read-out, a missing rate shows 0.00 s here instead of falling back to
    // 44100.
    const double seconds = rate > 0.0 ? (b - a) / rate : 0.0;
    return "A " + barBeat (a) + " (" + juce::String (a) + ")" + "    B " + barBeat (b) + " (" + juce::String (b) + ")"
           + "    sel " + juce::String (seconds, 2) + " s";
}

juce::String swellSelectionText (bool hasSwell, int trimIn, int trimOut, int fadeIn, int fadeOut, double swellRate)
{
    if (! hasSwell)
        return "printed swell: (none)";
    const double rate = fadeRate (swellRate);
    return "out " + juce::String ((trimOut - trimIn) / rate, 2) + " s    fade " + juce::String (std::llround (fadeIn / rate * 1000.0))
           + " / " + juce::String (std::llround (fadeOut / rate * 1000.0)) + " ms";
}

juce::String slotDragBaseName (bool printBank, int slot, const juce::String& slotName)
{
    // Slots count from 0, so slot 3 named "Vox Take" ends in "04_VoxTake".
    return juce::String (printBank ? "Revenant_Print" : "Revenant_Source") + juce::String (slot + 1).paddedLeft ('0', 2) + "_"
           + juce::File::createLegalFileName (slotName).removeCharacters (" ");
}

juce::String workflowHint (bool sourceLoaded)
{
    return sourceLoaded ? "Source loaded.\nChoose Swell Length and press Create Swell."
                        : "Drag a source into the lane above,\nthen press Create Swell.";
}
} // namespace VaultText
