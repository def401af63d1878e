/*
 * Turns the current swell into files and names them. Dragging, printing and exporting all go
 * through writeProcessed, which renders a swell if none is valid, gets the edited copy from
 * applyEdit, applies the output filters, writes the WAV and sidecar and, for a print, fills a
 * print slot. Failure comes back as an empty File, and printSwell and exportSwell build their
 * message from lastProblem. The remaining methods build the sidecar's record of the settings,
 * commit a finished capture and hold swell markers for the session.
 */
#include "vault/SwellExport.h"

#include "core/dsp/OutputFilters.h"
#include "engines/layout/KnobLayouts.h"
#include "paths/UserFolders.h"
#include "vault/CaptureCommit.h"
#include "vault/SwellStudio.h"

#include <cmath>

namespace swellexport
{
namespace
{
// NaN and infinity count as two bars, since neither lround nor the integer cast gives a meaningful
// number for them.
float sanitisedBars (float bars) { return std::isfinite (bars) ? bars : 2.0f; }
} // namespace

juce::String baseName (const juce::String& label, float swellBars)
{
    const auto legal = juce::File::createLegalFileName (label).removeCharacters (" ");
    const float bars = sanitisedBars (swellBars);
    juce::String length;
    if (bars < 1.0f)
        length = "1beat";
    else
    {
        // Halves round away from zero: 1.4 gives "1bar" and 1.5 gives "2bars", while printName
        // keeps the 1.5.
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
    // With all slots used and activePrint at 3, print 3 is the one overwritten; -1 or 8 gives -1,
    // and the caller then leaves the slots alone.
    return activePrint >= 0 && activePrint < (int) prints.size() ? activePrint : -1;
}
} // namespace swellexport

// ---------------------------------------------------------------------------

juce::String SwellStudio::resultBaseName() const
{
    return swellexport::baseName (presetLabel ? presetLabel() : juce::String ("Swell"), swellBars.load());
}

bool SwellStudio::writeSidecar (const juce::File& wavFile, int samples, bool reverse)
{
    // The leading :: selects the free function; without it the lookup would stop at this member,
    // which doesn't take four arguments.
    return ::writeSidecar (wavFile, samples, reverse, makeSidecarInfo());
}

juce::File SwellStudio::writeProcessed (const juce::File& folder, const juce::String& baseName, bool printToSlot, juce::AudioBuffer<float>* written)
{
    // Reset before the first early return, so printSwell can't name the slot of an earlier print.
    if (printToSlot)
        lastPrintSlot = -1;
    // Cleared at the start, so an older failure isn't given as the reason for this one.
    noteProblem (Problem::none);

    if (! swellValid.load())
    {
        // Makes one attempt at a render; swellValid is then read again because the attempt may
        // leave no swell.
        regenerateSwell();
        if (! swellValid.load())
            return {};
    }

    juce::AudioBuffer<float> edited;
    // `edited` starts empty, so applyEdit sizes it to two channels of n samples, which the
    // two-channel copies below rely on. applyEdit takes the render lock itself.
    const int n = applyEdit (edited);
    if (n <= 0)
        return {};

    // The output stage's filters, run on a fresh instance so the live output's
    // filter state is left alone. Prepared at the targets, they do not glide.
    const double rate = runtime.currentRate.load();
    const float hpf = settings.output.outHpf.load(), lpf = settings.output.outLpf.load();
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
    {
        noteProblem (Problem::writeFailed);
        return {};
    }

    writeSidecar (target, n, true);

    if (printToSlot)
    {
        const auto label = presetLabel ? presetLabel() : juce::String ("Swell");
        const auto slotName = swellexport::printName (label, swellBars.load());

        // Taken after the file is written, so the disk work doesn't hold up a render. Choosing and
        // filling the slot under one lock keeps another lock holder from taking it in between.
        std::lock_guard<RenderLock> lock (vault.getRenderLock());
        const int index = swellexport::choosePrintSlot (vault.prints, vault.activePrint);
        if (index >= 0)
        {
            // Called while the slot still holds its old contents, before the resize and copy
            // replace them.
            vault.slotWillChange (true, index);
            auto& slot = vault.prints[(size_t) index];
            slot.audio.setSize (2, n);
            for (int c = 0; c < 2; ++c)
                slot.audio.copyFrom (c, 0, edited, c, 0, n);
            slot.numSamples = n;
            slot.status = VaultSlot::statusPrinted;
            slot.sampleRate = rate;
            slot.routing = settings.chain.routingMode.load();
            slot.file = target.getFullPathName();
            slot.start = 0;
            slot.len = 0;
            slot.name = slotName;
            lastPrintSlot = index;
            vault.vaultChanged = true;
        }
    }

    if (written != nullptr)
    {
        written->setSize (2, n);
        for (int c = 0; c < 2; ++c)
            written->copyFrom (c, 0, edited, c, 0, n);
    }
    return target;
}

juce::File SwellStudio::vaultRenderForDrag() { return writeProcessed (vaultCapturesDir(), resultBaseName(), false); }

SwellStudio::VaultActionResult SwellStudio::printSwell()
{
    const auto folder = vaultCapturesDir();
    const auto file = writeProcessed (folder, resultBaseName(), true);
    // An empty File doesn't exist on disk, so each early return of writeProcessed ends here;
    // without a recorded problem the message is the plain fallback.
    if (! file.existsAsFile())
        return { {}, lastProblem.load() != (int) Problem::none ? problemText ((Problem) lastProblem.load(), folder) : "Nothing to print" };
    const int slot = lastPrintSlot.load();
    // Slots count from 0 inside and from 1 in the message: index 0 reads "Print Slot 1". A value
    // of -1 means the file was written but no slot was filled.
    if (slot >= 0)
        return { file, "Printed to Print Slot " + juce::String (slot + 1) + " - drag it to your DAW" };
    return { file, "Printed - drag it to your DAW" };
}

SwellStudio::VaultActionResult SwellStudio::exportSwell()
{
    const auto folder = vaultLibraryDir();
    const auto file = writeProcessed (folder, resultBaseName(), false);
    if (! file.existsAsFile())
        return { {}, lastProblem.load() != (int) Problem::none ? problemText ((Problem) lastProblem.load(), folder) : "Nothing to export" };
    return { file, "Exported: " + file.getFileName() };
}

// ---------------------------------------------------------------------------
// Sidecars and captures

SidecarInfo SwellStudio::makeSidecarInfo() const
{
    SidecarInfo info;
    info.sampleRate = runtime.currentRate.load();
    // For a capture being committed, commitFinishedCapture fills this part again once the new take
    // is selected.
    fillCaptureContext (info, capture.getFinishedCapture(), vault);
    info.edit.landAtSource = settings.chain.land.load();
    info.edit.pitchSemitones = settings.chain.pitchSemitones.load();
    info.edit.routingMode = settings.chain.routingMode.load();

    const auto dk = settings.knobs.delayCopy();
    const auto rk = settings.knobs.reverbCopy();
    info.delay.flavor = settings.chain.delayFlavor.load();
    // The layout follows the flavor just recorded, so label i and knob value i belong to the same
    // control.
    const auto dl = delayKnobLayout (info.delay.flavor);
    for (int i = 0; i < dl.size(); ++i)
        info.delay.knobs.push_back ({ dl[i].label, dk[(size_t) i] });
    info.reverb.flavor = settings.chain.reverbFlavor.load();
    const auto rl = reverbKnobLayout (info.reverb.flavor);
    for (int i = 0; i < rl.size(); ++i)
        info.reverb.knobs.push_back ({ rl[i].label, rk[(size_t) i] });

    if (settingsDocument)
    {
        info.settings = settingsDocument();
        // Null when the settings aren't an object; the sidecar then goes out without the "render"
        // block.
        if (auto* doc = info.settings.getDynamicObject())
        {
            // What the document leaves to the host and the Vault: the tempo and
            // metre the swell was fitted to, and the swell's own trims and fades,
            // in samples at the sidecar's rate.
            auto* render = new juce::DynamicObject();
            render->setProperty ("bpm", transport.swellTempo());
            render->setProperty ("timeSig", juce::Array<juce::var> { transport.hostNumerator.load(), transport.hostDenominator.load() });
            render->setProperty ("swellLength", swellLength.load());
            render->setProperty ("swellTrimIn", swellTrimIn.load());
            render->setProperty ("swellTrimOut", swellTrimOut.load());
            render->setProperty ("fadeIn", fadeIn.load());
            render->setProperty ("fadeOut", fadeOut.load());
            // The var shares ownership of the reference-counted object, so `render` is freed with
            // the document and must not be deleted here.
            doc->setProperty ("render", juce::var (render));
        }
    }
    return info;
}

juce::String SwellStudio::commitFinishedCaptureIfAny()
{
    // exchange claims the capture, so a second call returns "" instead of committing the same take
    // twice.
    if (! capture.captureFinished.exchange (false))
        return {};
    return commitFinishedCapture (vault, capture, makeSidecarInfo());
}

// ---------------------------------------------------------------------------
// Session markers

SwellStudio::SwellMarkers SwellStudio::markersForState() const
{
    // A valid swell's own trims win over pending ones; with neither, the default markers are
    // returned.
    if (swellValid.load())
        return { swellTrimIn.load(), swellTrimOut.load(), swellLength.load() };
    // Markers restored from a session but not yet applied to a render are kept.
    if (pendingSwellTrims.load())
        return { pendingSwellTrimIn.load(), pendingSwellTrimOut.load(), pendingSwellLength.load() };
    return {};
}

void SwellStudio::storePendingMarkers (const SwellMarkers& m, bool valid)
{
    pendingSwellTrimIn = m.trimIn;
    pendingSwellTrimOut = m.trimOut;
    pendingSwellLength = m.length;
    // Stored last, so a reader that sees the flag set here also sees the three values stored
    // before it.
    pendingSwellTrims = valid;
}
