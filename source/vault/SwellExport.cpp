#include "vault/SwellExport.h"

#include "PluginProcessor.h"

#include <cmath>

namespace swellexport
{
namespace
{
float sanitisedBars (float bars) { return std::isfinite (bars) ? bars : 2.0f; }
} // namespace

juce::String presetLabel (const std::vector<PresetEntry>& presets, int currentPreset)
{
    if (currentPreset == -1)
        return "Swell";
    if (currentPreset < 0 || currentPreset >= (int) presets.size())
        return {};
    return presets[(size_t) currentPreset].name;
}

juce::String baseName (const juce::String& label, float swellBars)
{
    const auto legal = juce::File::createLegalFileName (label).removeCharacters (" ");
    const float bars = sanitisedBars (swellBars);
    juce::String length;
    if (bars < 1.0f)
        length = "1beat";
    else
    {
        const auto r = std::lround (bars);
        length = juce::String (r) + (r == 1 ? "bar" : "bars");
    }
    return "Revenant_" + legal + "_" + length;
}

juce::String printName (const juce::String& label, float swellBars)
{
    const float bars = sanitisedBars (swellBars);
    const auto number = bars == std::floor (bars) ? juce::String ((juce::int64) bars) : juce::String (bars, 1);
    return label + " " + number + "bar";
}

int choosePrintSlot (const std::array<VaultSlot, 8>& prints, int activePrint)
{
    for (size_t i = 0; i < prints.size(); ++i)
        if (prints[i].status == VaultSlot::statusEmpty)
            return (int) i;
    return activePrint >= 0 && activePrint < (int) prints.size() ? activePrint : -1;
}
} // namespace swellexport

// ---------------------------------------------------------------------------

juce::String RevenantProcessor::resultBaseName() const
{
    return swellexport::baseName (swellexport::presetLabel (presets, currentPreset.load()), swellBars.load());
}

bool RevenantProcessor::writeSidecar (const juce::File& wavFile, int samples, bool reverse)
{
    return ::writeSidecar (wavFile, samples, reverse, makeSidecarInfo());
}

juce::File RevenantProcessor::writeProcessed (const juce::File& folder, const juce::String& baseName, bool printToSlot)
{
    if (printToSlot)
        lastPrintSlot = -1;

    if (! swellValid.load())
    {
        regenerateSwell();
        if (! swellValid.load())
            return {};
    }

    juce::AudioBuffer<float> edited;
    const int n = applyEdit (edited);
    if (n <= 0)
        return {};

    // The output stage's filters, run on a fresh instance so the live output's
    // filter state is left alone. Prepared at the targets, they do not glide.
    const double rate = currentRate.load();
    const float hpf = outHpf.load(), lpf = outLpf.load();
    if (hpf > OutputFilters::kHpfActiveAbove || lpf < OutputFilters::kLpfActiveBelow)
    {
        OutputFilters offline;
        offline.prepare (rate, hpf, lpf);
        offline.process (edited.getArrayOfWritePointers(), edited.getNumChannels(), n, hpf, lpf);
    }

    // The slot writer streams to a hidden partial file and only moves it into
    // place once complete; it never overwrites. The slot refers to `edited`.
    VaultSlot toWrite;
    toWrite.audio = juce::AudioBuffer<float> (edited.getArrayOfWritePointers(), 2, n);
    toWrite.numSamples = n;
    toWrite.sampleRate = rate;
    auto name = juce::File::createLegalFileName (baseName);
    if (name.isEmpty())
        name = "Revenant";
    const auto target = writeSlotWav (toWrite, folder, name, rate);
    if (target == juce::File())
        return {};

    writeSidecar (target, n, true);

    if (printToSlot)
    {
        const auto label = swellexport::presetLabel (presets, currentPreset.load());
        const auto slotName = swellexport::printName (label, swellBars.load());

        std::lock_guard<std::mutex> lock (renderLock);
        const int index = swellexport::choosePrintSlot (vault.prints, vault.activePrint);
        if (index >= 0)
        {
            auto& slot = vault.prints[(size_t) index];
            slot.audio.setSize (2, n);
            for (int c = 0; c < 2; ++c)
                slot.audio.copyFrom (c, 0, edited, c, 0, n);
            slot.numSamples = n;
            slot.status = VaultSlot::statusPrinted;
            slot.sampleRate = rate;
            slot.routing = routingMode.load();
            slot.file = target.getFullPathName();
            slot.start = 0;
            slot.len = 0;
            slot.name = slotName;
            lastPrintSlot = index;
            vault.vaultChanged = true;
        }
    }

    return target;
}

juce::File RevenantProcessor::vaultRenderForDrag() { return writeProcessed (vaultCapturesDir(), resultBaseName(), false); }

RevenantProcessor::VaultActionResult RevenantProcessor::printSwell()
{
    const auto file = writeProcessed (vaultCapturesDir(), resultBaseName(), true);
    if (! file.existsAsFile())
        return { {}, "Nothing to print" };
    const int slot = lastPrintSlot.load();
    if (slot >= 0)
        return { file, "Printed to Print Slot " + juce::String (slot + 1) + " - drag it to your DAW" };
    return { file, "Printed - drag it to your DAW" };
}

RevenantProcessor::VaultActionResult RevenantProcessor::exportSwell()
{
    const auto file = writeProcessed (vaultLibraryDir(), resultBaseName(), false);
    if (! file.existsAsFile())
        return { {}, "Nothing to export" };
    return { file, "Exported: " + file.getFileName() };
}
