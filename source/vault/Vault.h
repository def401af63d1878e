#pragma once

#include "core/RenderLock.h"
#include "vault/VaultSlot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

// The Vault's two slot banks, the source selection and the file importer.
// Slot contents, the selection indices and importScratch are guarded by the
// processor's render lock; the trims are atomics so the audio thread and the
// editor can read them without it.
class Vault
{
public:
    static constexpr int kNumSlots = 8;

    Vault (RenderLock& renderLock, std::atomic<bool>& swellSettingsChanged);

    std::array<VaultSlot, kNumSlots> sources;
    std::array<VaultSlot, kNumSlots> prints;
    int activeSource = 0;
    int activePrint = 0;
    bool viewingPrint = false;
    std::atomic<int> trimIn { 0 };
    std::atomic<int> trimOut { 0 };
    std::atomic<int> tailStart { -1 };
    double currentSampleRate = 44100.0;
    juce::AudioBuffer<float> importScratch;
    std::atomic<bool> vaultChanged { false };
    // Bumped whenever audio is written into or removed from a slot, so a view
    // can tell new audio in the same buffer object from what it last measured.
    std::atomic<juce::uint64> audioStamp { 0 };

    // Runs inside rescaleVaultForSampleRate (lock held) with k = new rate / old
    // rate, after the selection has been scaled: the owner scales its swell-edit
    // positions and drops/re-requests a rendered swell there.
    std::function<void (double k)> onRescaleSwellState;

    // What the last load found besides the audio, for the caller to show: a
    // warning after a success (a file cut short), the reason after a refusal
    // when there is a clearer one than "could not import". Guarded by the lock.
    struct ImportNote
    {
        juce::String warning, error;
        juce::String repaired; // also in `warning`: samples that were not numbers, made silent
    };
    ImportNote lastImport;

    // A damaged file or a misbehaving effect ahead of the plug-in may deliver
    // NaN or infinite samples, and any one of them would make every render of
    // the source silent. Makes them silent in the first `length` samples of
    // every channel and returns how many there were.
    static int silenceNonFinite (juce::AudioBuffer<float>& audio, int length) noexcept;
    // What the user is told about them ("" for none).
    static juce::String silencedNote (int count);

    // Runs with the render lock held just before a user action replaces a slot's contents
    // (import, clear, print), so an undo history can keep what the slot held.
    std::function<void (bool print, int index)> onSlotWillChange;
    void slotWillChange (bool print, int index)
    {
        if (onSlotWillChange)
            onSlotWillChange (print, index);
    }

    // Caller holds the render lock. Decodes [start, start + len) of the file at
    // currentSampleRate; false leaves the slot untouched.
    bool loadFileIntoSlot (VaultSlot& slot, const juce::File& file, juce::int64 start, juce::int64 len);

    // Takes the render lock. Returns the file's full path, or "" on failure.
    // `contents`: the file's bytes when the caller already read them (a pipe
    // can only be read once); the file then only names them.
    juce::String importToSlot (int index, const juce::File& file, juce::int64 start, juce::int64 len, const juce::MemoryBlock* contents = nullptr);

    void clearSource (int index); // takes the render lock
    void clearPrint (int index); // takes the render lock

    // Caller holds the render lock; call before storing newRate in currentSampleRate.
    void rescaleVaultForSampleRate (double newRate);

    // Caller holds the render lock. Selects the whole of the active source as an
    // import does and raises the change flags.
    void selectWholeActiveSource();

    // Caller holds the render lock: whether a render request has material.
    bool hasSomethingToRender() const;

    RenderLock& getRenderLock() noexcept { return renderLock; }
    std::atomic<bool>& getSwellSettingsChanged() noexcept { return swellSettingsChanged; }

private:
    RenderLock& renderLock;
    std::atomic<bool>& swellSettingsChanged;
    juce::AudioFormatManager formatManager;

    bool loadIntoSlot (VaultSlot& slot, const juce::File& file, const juce::MemoryBlock* contents, juce::int64 start, juce::int64 len);

    JUCE_DECLARE_NON_COPYABLE (Vault)
};
