/*
 * Writes the Vault's slots, selection, trims and capture settings to JSON and rebuilds them from
 * it. Audio is not stored: each slot keeps a file path with start and length, and restoreVault
 * loads the files again. A part that can't be restored yet waits in pendingVault, which
 * restorePendingVault empties and passes to restoreVault. Slots are read and written under the
 * render lock, and positions are stored in seconds so that they survive a change of sample rate.
 */
#include "state/SessionDocument.h"

#include "state/StateDocument.h"

#include <cmath>

using namespace rvstate;

namespace
{
// The status and seconds written here are not read back by restoreVault, which sets the status
// anew from whether the file loads. The slot number is stored because empty slots are left out of
// the lists. Example: 96000 samples at 48000 give 2.0 seconds.
juce::var slotObject (int index, const VaultSlot& slot, bool isPrint)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("slot", index);
    o->setProperty ("name", slot.name);
    o->setProperty ("status", slot.status);
    o->setProperty ("file", slot.file);
    o->setProperty ("start", slot.start);
    o->setProperty ("len", slot.len);
    o->setProperty ("seconds", slot.sampleRate > 0.0 ? (double) slot.numSamples / slot.sampleRate : 0.0);
    if (isPrint)
        o->setProperty ("routing", slot.routing);
    return juce::var (o);
}

// Leaves sampleRate as it was; with numSamples at 0, slotObject still gives 0 seconds.
void clearSlot (VaultSlot& s)
{
    s.audio.setSize (0, 0);
    s.numSamples = 0;
    s.status = VaultSlot::statusEmpty;
    s.name = {};
    s.routing = 0;
    s.file = {};
    s.start = 0;
    s.len = 0;
}
} // namespace

juce::var SessionDocument::writeVaultVar()
{
    // Held to the end, so slots, selection and trims all describe the same moment.
    std::lock_guard<RenderLock> lock (vault.getRenderLock());
    const double rate = juce::jmax (1.0, runtime.currentRate.load());
    auto* v = new juce::DynamicObject();
    v->setProperty ("activeSource", vault.activeSource);
    v->setProperty ("activePrint", vault.activePrint);
    v->setProperty ("viewingPrint", vault.viewingPrint);
    v->setProperty ("trimInSec", vault.trimIn.load() / rate);
    v->setProperty ("trimOutSec", vault.trimOut.load() / rate);
    const int ts = vault.tailStart.load();
    // -1 stands for no tail start; a negative count is not divided by the rate.
    v->setProperty ("tailStartSec", ts < 0 ? -1.0 : ts / rate);
    const auto markers = studio.markersForState();
    v->setProperty ("swellTrimInSec", markers.trimIn / rate);
    v->setProperty ("swellTrimOutSec", markers.trimOut / rate);
    v->setProperty ("swellLenSec", markers.length / rate);
    v->setProperty ("captureMode", capture.captureMode.load());
    v->setProperty ("fallbackBars", capture.fallbackBars.load());
    v->setProperty ("locatorLock", capture.locatorLock.load());

    juce::Array<juce::var> sources, prints;
    for (int i = 0; i < Vault::kNumSlots; ++i)
    {
        // Only empty slots are skipped. Missing ones are written again, so a file on an absent
        // drive keeps its place through a save.
        if (vault.sources[(size_t) i].status != VaultSlot::statusEmpty)
            sources.add (slotObject (i, vault.sources[(size_t) i], false));
        if (vault.prints[(size_t) i].status != VaultSlot::statusEmpty)
            prints.add (slotObject (i, vault.prints[(size_t) i], true));
    }
    v->setProperty ("sources", sources);
    v->setProperty ("prints", prints);
    return juce::var (v);
}

bool SessionDocument::hasPendingVault() const
{
    const juce::ScopedLock sl (pendingVaultLock);
    return pendingVault.isObject();
}

void SessionDocument::postPendingVaultRestore()
{
    if (! hasPendingVault())
        return;
    // With no hook set, the part simply stays waiting.
    if (postToMessageThread)
        postToMessageThread ([this]
            { restorePendingVault(); });
}

// The waiting part is taken out and cleared in one locked step, so if two restores were posted the
// second finds nothing. The lock is released before restoreVault takes the render lock.
void SessionDocument::restorePendingVault()
{
    juce::var v;
    {
        const juce::ScopedLock sl (pendingVaultLock);
        v = pendingVault;
        pendingVault = juce::var();
    }
    if (v.isObject())
        restoreVault (v);
}

// Replaces the whole Vault. Playback stops before the slots are emptied, and slots are filled
// before the selection because the trims are limited by the active source's length. If a print is
// being viewed, a render is requested at the end, after the render lock is released.
void SessionDocument::restoreVault (const juce::var& v)
{
    // 1.
    audition.stop();
    {
        // Held while the files load too, so other holders of this lock don't meet a half-restored
        // Vault.
        std::lock_guard<RenderLock> lock (vault.getRenderLock());
        const double rate = juce::jmax (1.0, runtime.currentRate.load());

        // 2.
        for (auto& s : vault.sources)
            clearSlot (s);
        for (auto& s : vault.prints)
            clearSlot (s);

        // 3. Files that are gone (or are not plain files) stay listed as missing.
        for (const bool isPrint : { false, true })
        {
            const auto list = v[isPrint ? "prints" : "sources"];
            if (! list.isArray())
                continue;
            for (const auto& entry : *list.getArray())
            {
                if (! entry.isObject() || entry.isArray())
                    continue;
                // The wide range lets an index that is too high arrive as such and be skipped,
                // instead of being clamped onto a valid slot.
                const int index = readInt (entry, "slot", -1, -1, 1 << 30);
                if (index < 0 || index >= Vault::kNumSlots)
                    continue;
                auto& slot = isPrint ? vault.prints[(size_t) index] : vault.sources[(size_t) index];
                const juce::String path = readString (entry, "file");
                const auto start = readInt64 (entry, "start", 0, 0, std::numeric_limits<juce::int64>::max());
                const auto len = readInt64 (entry, "len", 0, 0, std::numeric_limits<juce::int64>::max());
                // A relative path is not resolved against any folder; it yields an empty File and
                // the slot ends up missing.
                const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

                // Cleared again for each entry, so when two entries name the same slot the later
                // one replaces the earlier completely.
                clearSlot (slot);
                if (file != juce::File() && vault.loadFileIntoSlot (slot, file, start, len))
                    slot.status = isPrint ? VaultSlot::statusPrinted : VaultSlot::statusSource;
                else
                    slot.status = VaultSlot::statusMissing;
                // Stored even when loading failed, so the next save still points at the same
                // stretch of the same file.
                slot.file = path;
                slot.start = start;
                slot.len = len;

                const auto name = readString (entry, "name");
                slot.name = name.isNotEmpty() ? name.substring (0, 256) : juce::File (path).getFileNameWithoutExtension();
                if (isPrint)
                    slot.routing = readInt (entry, "routing", 0, 0, 5);
            }
        }

        // 4. Selection.
        vault.activeSource = readInt (v, "activeSource", 0, 0, 7);
        vault.activePrint = readInt (v, "activePrint", 0, 0, 7);
        // A print without audio can't be viewed, so a missing file turns this off. It depends on
        // activePrint being set just before.
        vault.viewingPrint = readBool (v, "viewingPrint", false) && vault.prints[(size_t) vault.activePrint].numSamples > 0;
        const int sourceLen = vault.sources[(size_t) vault.activeSource].numSamples;
        auto toSamples = [rate] (const juce::var& obj, const char* key, double defSeconds)
        {
            const double sec = (double) readFloat (obj, key, (float) defSeconds, -1.0e9f, 1.0e9f);
            return std::round (sec * rate);
        };
        // Keeps 0 <= in <= out <= sourceLen. At 48000 with a source of 96000 samples, a trim-in of
        // 0.5 s gives 24000, and a trim-out of 3 s gives 144000, limited to 96000. A missing
        // source has length 0, so both become 0.
        const int in = (int) juce::jlimit (0.0, (double) sourceLen, juce::jlimit (0.0, 1.0e9, toSamples (v, "trimInSec", 0.0)));
        const double outDefault = sourceLen / rate;
        const int out = (int) juce::jlimit ((double) in, (double) sourceLen, toSamples (v, "trimOutSec", outDefault));
        vault.trimIn = in;
        vault.trimOut = out;
        const double tsSec = (double) readFloat (v, "tailStartSec", -1.0f, -1.0e9f, 1.0e9f);
        // Limited to the trimmed length: with the trims above, 2 s gives 96000, cut to 96000 -
        // 24000 = 72000. Any negative time becomes -1.
        vault.tailStart = tsSec < 0.0 ? -1 : (int) juce::jlimit (0.0, (double) juce::jmax (0, out - in), std::round (tsSec * rate));

        // 5. Swell markers wait for the next render of the same length.
        SwellStudio::SwellMarkers markers;
        markers.trimIn = (int) juce::jlimit (0.0, 1.0e9, toSamples (v, "swellTrimInSec", 0.0));
        markers.trimOut = (int) juce::jlimit (0.0, 1.0e9, toSamples (v, "swellTrimOutSec", 0.0));
        markers.length = (int) juce::jlimit (0.0, 1.0e9, toSamples (v, "swellLenSec", 0.0));
        studio.storePendingMarkers (markers, in < out);

        // 6. No rendered swell after a restore.
        studio.swellValid = false;
        // The earlier swell no longer matches the restored slots, so both the swell and edit flags
        // are raised, while a pull change left from before is dropped.
        settings.flags.swellSettingsChanged = true;
        settings.flags.editChanged = true;
        settings.flags.pullChanged = false;

        // 7.
        capture.captureMode = readInt (v, "captureMode", 0, 0, 5);
        capture.fallbackBars = readInt (v, "fallbackBars", 4, 1, 64);
        capture.locatorLock = readBool (v, "locatorLock", true);
    }

    // 8.
    ++vault.audioStamp;
    vault.vaultChanged = true;
    vaultRestored = true;

    // 9.
    if (vault.viewingPrint)
        studio.requestRender (false);
}
