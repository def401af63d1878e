/*
 * Imports, clears and resamples the audio slots, and keeps the trim selection within the active
 * source's length. An import decodes into importScratch, silences bad samples, then copies or
 * resamples the result into the slot at the current rate. Importing and clearing take the render
 * lock themselves and announce the change through slotWillChange before touching the slot;
 * loading, rescaling and selecting expect the caller to hold it. Changes are passed on through
 * atomic flags and a stamp rather than by direct calls to the views.
 */
#include "vault/Vault.h"

#include "vault/AudioProbe.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Readers claiming more than this are corrupt or hostile: no audio format runs
// that fast, and believing the header would size the scratch buffer from it.
constexpr double kMaxSourceRate = 1.0e6;

int clampToInt (double v, int lo, int hi)
{
    // The negated test sends NaN to `lo` as well. Casting NaN or an out-of-range double to int is
    // undefined, so both ends are settled before the cast.
    if (! (v > (double) lo))
        return lo;
    if (v >= (double) hi)
        return hi;
    return (int) v;
}

int roundScaled (double k, int value)
{
    const double r = std::round (k * (double) value);
    return clampToInt (r, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
} // namespace

Vault::Vault (RenderLock& lock, std::atomic<bool>& settingsChanged)
    : renderLock (lock), swellSettingsChanged (settingsChanged)
{
    formatManager.registerBasicFormats();
}

bool Vault::loadFileIntoSlot (VaultSlot& slot, const juce::File& file, juce::int64 start, juce::int64 len)
{
    return loadIntoSlot (slot, file, nullptr, start, len);
}

bool Vault::loadIntoSlot (VaultSlot& slot, const juce::File& file, const juce::MemoryBlock* contents, juce::int64 start, juce::int64 len)
{
    // Reset first, so a refusal further down that sets no text cannot show a note from an earlier
    // load.
    lastImport = {};
    auto audio = openAudio (formatManager, { file, contents });
    auto* reader = audio.reader.get();
    if (reader == nullptr || reader->numChannels < 1)
    {
        // With `contents` given, the file is only a name, so its absence from disk is not reported
        // as the cause.
        lastImport.error = contents == nullptr && ! file.existsAsFile() ? "the file is not there (moved, deleted, or a folder)"
                                                                        : "not audio Revenant can read (WAV, AIFF, FLAC, Ogg or MP3), or damaged";
        return false;
    }

    // Only what the data really holds is read; a header that promises more is
    // reported, and one that holds nothing at all refused.
    const auto extent = measureExtent (audio);
    const juce::int64 total = extent.readable;
    if (total <= 0)
    {
        lastImport.error = noAudioNote (extent);
        return false;
    }

    // A start beyond the end becomes `total`, which leaves a count of 0 and is refused below. A
    // `len` of zero or less reads to the end.
    const juce::int64 first = std::clamp<juce::int64> (start, 0, total);
    juce::int64 count = total - first;
    if (len > 0 && len < count)
        count = len;

    const double targetRate = std::max (currentSampleRate, 1.0);
    double sourceRate = reader->sampleRate;
    // An unusable rate is taken as the target rate, so the samples go in unresampled.
    if (! std::isfinite (sourceRate) || sourceRate <= 0.0)
        sourceRate = targetRate;
    if (sourceRate > kMaxSourceRate)
    {
        lastImport.error = "its sample rate (" + juce::String (sourceRate / 1000.0, 1) + " kHz) is higher than Revenant reads";
        return false;
    }
    const double ratio = sourceRate / targetRate;

    // Caps the import at 60 seconds. From 96000 to 48000 the ratio is 2, allowing 5760000 source
    // samples. For a slower source the factor stays 1, which can admit more than a minute, and the
    // slot length is capped again below.
    count = std::min (count, (juce::int64) (std::max (ratio, 1.0) * targetRate * 60.0));
    if (count <= 0)
        return false;

    // Rates within 1 Hz of each other count as equal and are copied directly.
    const bool resample = std::abs (sourceRate - targetRate) > 1.0;
    int slotLength = (int) count;
    if (resample)
    {
        // count * target / source rather than count / ratio: exact for integral rates.
        const auto scaled = (juce::int64) ((double) count * targetRate / sourceRate);
        slotLength = (int) std::min<juce::int64> (scaled, (juce::int64) (targetRate * 60.0));
    }
    if (slotLength < 1)
        return false;

    // The scratch does not shrink between imports, so old samples may lie beyond `count`; the
    // steps below must stay within `count`.
    if (importScratch.getNumChannels() != 2 || importScratch.getNumSamples() < (int) count)
        importScratch.setSize (2, std::max ((int) count, importScratch.getNumSamples()), false, false, true);

    if (! reader->read (&importScratch, 0, (int) count, first, true, true))
    {
        lastImport.error = "its audio could not be read (damaged)";
        return false;
    }

    // Must come before resampling, because the interpolator would spread one NaN into neighbouring
    // output samples.
    lastImport.repaired = silencedNote (silenceNonFinite (importScratch, (int) count));

    // Nothing from here on returns failure, which is how a refused load leaves the slot as it was.
    slot.audio.setSize (2, slotLength, false, false, true);
    for (int ch = 0; ch < 2; ++ch)
    {
        if (resample)
        {
            // A new interpolator for each channel, since it carries history that would otherwise
            // leak from left into right.
            juce::LagrangeInterpolator interpolator;
            interpolator.process (ratio, importScratch.getReadPointer (ch), slot.audio.getWritePointer (ch), slotLength, (int) count, 0);
        }
        else
        {
            slot.audio.copyFrom (ch, 0, importScratch, ch, 0, slotLength);
        }
    }

    slot.numSamples = slotLength;
    ++audioStamp;
    slot.sampleRate = currentSampleRate;
    slot.file = file.getFullPathName();
    slot.start = start;
    slot.len = len;
    lastImport.warning = truncationNote (extent);
    if (lastImport.repaired.isNotEmpty())
        lastImport.warning << (lastImport.warning.isEmpty() ? "" : "; ") << lastImport.repaired;
    return true;
}

juce::String Vault::importToSlot (int index, const juce::File& file, juce::int64 start, juce::int64 len, const juce::MemoryBlock* contents)
{
    if (index < 0 || index >= kNumSlots)
        return {};

    std::lock_guard<RenderLock> lock (renderLock);
    // Must precede the load, which overwrites the old audio. It also runs for an import that is
    // then refused.
    slotWillChange (false, index);
    auto& slot = sources[(size_t) index];
    if (! loadIntoSlot (slot, file, contents, start, len))
        return {};

    // The loader fills in audio, length, rate and file details but not status or name, so they are
    // set here.
    slot.status = VaultSlot::statusSource;
    slot.name = file.getFileNameWithoutExtension();
    activeSource = index;
    selectWholeActiveSource();
    return file.getFullPathName();
}

void Vault::selectWholeActiveSource()
{
    // An active index outside the bank selects an empty range instead of reading past the array.
    const int n = (activeSource >= 0 && activeSource < kNumSlots) ? sources[(size_t) activeSource].numSamples : 0;
    viewingPrint = false;
    trimIn.store (0);
    trimOut.store (n);
    tailStart.store (-1);
    swellSettingsChanged.store (true);
    vaultChanged.store (true);
}

namespace
{
// The sample rate stays as it was; rescaling skips an emptied slot because its length is 0.
void emptySlot (VaultSlot& slot)
{
    slot.audio = juce::AudioBuffer<float>();
    slot.numSamples = 0;
    slot.status = VaultSlot::statusEmpty;
    slot.name = {};
    slot.routing = 0;
    slot.file = {};
    slot.start = 0;
    slot.len = 0;
}
} // namespace

void Vault::clearSource (int index)
{
    if (index < 0 || index >= kNumSlots)
        return;

    std::lock_guard<RenderLock> lock (renderLock);
    slotWillChange (false, index);
    emptySlot (sources[(size_t) index]);
    ++audioStamp;
    // Only the active source owns the trims. Setting both to 0 makes hasSomethingToRender report
    // false in the source view.
    if (index == activeSource)
    {
        trimIn.store (0);
        trimOut.store (0);
        swellSettingsChanged.store (true);
    }
    vaultChanged.store (true);
}

void Vault::clearPrint (int index)
{
    if (index < 0 || index >= kNumSlots)
        return;

    std::lock_guard<RenderLock> lock (renderLock);
    slotWillChange (true, index);
    emptySlot (prints[(size_t) index]);
    // Leaves the print view when the shown print goes, so that render requests look at the source
    // trims again.
    if (index == activePrint && viewingPrint)
    {
        viewingPrint = false;
        swellSettingsChanged.store (true);
    }
    vaultChanged.store (true);
}

void Vault::rescaleVaultForSampleRate (double newRate)
{
    const double oldRate = currentSampleRate;
    // The negated comparisons also turn away NaN rates, which would otherwise reach the divisions
    // below.
    if (! (newRate > 0.0) || ! (oldRate > 0.0) || std::abs (newRate - oldRate) <= 1.0)
        return;

    bool anyChanged = false;
    auto rescaleSlot = [&] (VaultSlot& slot)
    {
        // Each slot is judged by its own rate, not the old session rate, so one already at the new
        // rate is not resampled again.
        if (slot.numSamples < 1 || slot.sampleRate <= 0.0 || std::abs (slot.sampleRate - newRate) <= 1.0
            || slot.audio.getNumChannels() < 1)
            return;

        const double ratio = slot.sampleRate / newRate;
        const int available = std::min (slot.numSamples, slot.audio.getNumSamples());
        // 44100 samples at 44100 become 48000 at 48000. The lower limit of 1 keeps a very short
        // slot from vanishing.
        const int newLength = clampToInt ((double) slot.numSamples * newRate / slot.sampleRate, 1, std::max (1, (int) (60.0 * newRate)));

        // A separate buffer is needed because the interpolator reads the old samples while writing
        // the new ones.
        juce::AudioBuffer<float> resampled (2, newLength);
        for (int ch = 0; ch < 2; ++ch)
        {
            const int from = ch < slot.audio.getNumChannels() ? ch : 0;
            juce::LagrangeInterpolator interpolator;
            interpolator.process (ratio, slot.audio.getReadPointer (from), resampled.getWritePointer (ch), newLength, available, 0);
        }
        slot.audio = std::move (resampled);
        slot.numSamples = newLength;
        ++audioStamp;
        slot.sampleRate = newRate;
        anyChanged = true;
    };

    for (auto& slot : sources)
        rescaleSlot (slot);
    for (auto& slot : prints)
        rescaleSlot (slot);

    const double k = newRate / oldRate;
    // Read after the slots are rescaled, so the trims are limited by the new length. From 44100 to
    // 48000, trims of 4410 and 22050 become 4800 and 24000.
    const int s = (activeSource >= 0 && activeSource < kNumSlots) ? sources[(size_t) activeSource].numSamples : 0;
    const int in = std::clamp (roundScaled (k, trimIn.load()), 0, s);
    // Using `in` as the lower limit keeps the trims in order; `in` is already at most `s`, as
    // std::clamp requires.
    const int out = std::clamp (roundScaled (k, trimOut.load()), in, s);
    trimIn.store (in);
    trimOut.store (out);
    // The tail start is bounded by the selection's length, not the slot's. The value -1 is passed
    // over, because clamping would turn it into 0.
    if (const int tail = tailStart.load(); tail != -1)
        tailStart.store (std::clamp (roundScaled (k, tail), 0, std::max (0, out - in)));

    if (onRescaleSwellState)
        onRescaleSwellState (k);

    if (anyChanged)
        vaultChanged.store (true);
}

bool Vault::hasSomethingToRender() const
{
    // The trims belong to the source, so a viewed print counts by its length alone.
    if (viewingPrint)
        return activePrint >= 0 && activePrint < kNumSlots && prints[(size_t) activePrint].numSamples > 0;
    return trimIn.load() < trimOut.load();
}

int Vault::silenceNonFinite (juce::AudioBuffer<float>& audio, int length) noexcept
{
    int count = 0;
    // Limits the loop to the buffer when the caller asks for more. The count is per channel, so
    // one damaged stereo frame can add 2.
    length = std::min (length, audio.getNumSamples());
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        float* x = audio.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
            if (! std::isfinite (x[i]))
            {
                x[i] = 0.0f;
                ++count;
            }
    }
    return count;
}

juce::String Vault::silencedNote (int count)
{
    if (count <= 0)
        return {};
    return juce::String (count) + (count == 1 ? " sample was" : " samples were") + " not a number (damaged) and made silent";
}
