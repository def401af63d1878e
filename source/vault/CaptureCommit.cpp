/*
 * Turns a finished host take into the active source slot, a WAV file and a status line.
 * commitFinishedCapture rejects an unusable take or slot index first, then copies, repairs and
 * describes the audio in the slot before it writes the file and its sidecar. fillCaptureContext is
 * shared with the swell's sidecars, so both record the capture and the trims in the same way.
 */
#include "vault/CaptureCommit.h"

#include "paths/UserFolders.h"

juce::String commitFinishedCapture (Vault& vault, HostCapture& capture, SidecarInfo sidecar)
{
    const auto finished = capture.getFinishedCapture();
    const auto& take = capture.getBuffer();
    // Capped to what the buffer holds, so the copy can't read past its end: 5000 recorded samples
    // over a 4096-sample buffer give 4096.
    const int length = std::min (finished.length, take.getNumSamples());
    if (length < 1 || take.getNumChannels() < 2)
        return {};

    std::lock_guard<RenderLock> lock (vault.getRenderLock());

    const int index = vault.activeSource;
    if (index < 0 || index >= Vault::kNumSlots)
        return {};

    auto& slot = vault.sources[(size_t) index];
    slot.audio.setSize (2, length, false, false, true);
    for (int ch = 0; ch < 2; ++ch)
        slot.audio.copyFrom (ch, 0, take, ch, 0, length);
    capture.releaseTake();
    const auto repaired = Vault::silencedNote (Vault::silenceNonFinite (slot.audio, length));
    slot.numSamples = length;
    // RenderAhead compares this stamp, so new audio in the same slot counts as a change even when
    // the trims stay equal.
    ++vault.audioStamp;
    slot.sampleRate = capture.getCaptureRate();
    slot.status = VaultSlot::statusSource;
    slot.routing = 0;
    slot.start = 0;
    slot.len = 0;
    if (slot.name.isEmpty())
        slot.name = "Capture " + juce::String (index + 1);

    const auto baseName = "Capture_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    const auto written = writeSlotWav (slot, vaultCapturesDir(), baseName, vault.currentSampleRate);
    slot.file = written.getFullPathName();

    // Has to come before the sidecar is filled, because fillCaptureContext reads the Vault's
    // trims.
    vault.selectWholeActiveSource();

    if (written != juce::File())
    {
        sidecar.sampleRate = vault.currentSampleRate;
        fillCaptureContext (sidecar, finished, vault);
        writeSidecar (written, length, false, sidecar);
    }

    auto status = finished.limitReached ? juce::String ("Reached 60 s limit")
                                        : "Captured to Source " + juce::String (index + 1);
    if (repaired.isNotEmpty())
        status << "; " << repaired;
    return status;
}

void fillCaptureContext (SidecarInfo& sidecar, const HostCapture::FinishedCapture& finished, const Vault& vault)
{
    sidecar.capture.mode = finished.mode;
    sidecar.capture.bpm = finished.bpm;
    sidecar.capture.numerator = finished.numerator;
    sidecar.capture.denominator = finished.denominator;
    sidecar.capture.ppqStart = finished.ppqStart;
    sidecar.capture.ppqEnd = finished.ppqEnd;
    sidecar.capture.locatorLocked = finished.locatorLock;
    sidecar.edit.trimIn = vault.trimIn.load();
    sidecar.edit.trimOut = vault.trimOut.load();
    sidecar.edit.tailStart = vault.tailStart.load();
}
