#pragma once

#include "core/AuditionPlayer.h"
#include "core/HostCapture.h"
#include "core/Settings.h"
#include "state/UserPresets.h"
#include "vault/SwellStudio.h"
#include "vault/Vault.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

// The session as one JSON document (settings, engines, edit settings and the
// Vault) and the preset list built on it. Threads: getStateVar/setStateVar on
// host threads or the message thread; the Vault restore and the preset
// operations on the message thread. The render lock guards the Vault while it
// is written or restored; pendingVaultLock guards only the waiting Vault part.
class SessionDocument
{
public:
    struct Context
    {
        Settings& settings;
        const RuntimeState& runtime;
        Vault& vault;
        SwellStudio& studio;
        HostCapture& capture;
        AuditionPlayer& audition;
    };

    explicit SessionDocument (Context context);

    // Set by the owner: a host parameter from its plain value (clamped to its
    // range, the host notified) and the Output parameter's value in dB;
    // wake the render thread; re-report the live latency
    // (message thread); run a function later on the message thread (dropped
    // when the owner is gone).
    std::function<void (const char* parameterID, float plainValue)> setParameter;
    std::function<float()> outputDb;
    std::function<void()> wakeRenderer;
    std::function<void()> refreshLatency;
    // Builds and installs the live kernel before a state or preset load
    // returns (the owner does nothing unless prepared with Live Preverb on).
    std::function<void()> installLiveKernel;
    std::function<void (std::function<void()>)> postToMessageThread;

    // ---- The document
    juce::var getStateVar (bool includeVault = true);
    void setStateVar (const juce::var& state);
    // The host chunk: the document as UTF-8 JSON, and its reading (bad input is ignored).
    void writeState (juce::MemoryBlock& destData);
    void readState (const void* data, int sizeInBytes);

    // ---- The Vault part
    void restoreVault (const juce::var& vaultObject);
    void restorePendingVault();
    bool hasPendingVault() const;
    // After prepareToPlay: a Vault part that waited is restored on the message thread.
    void postPendingVaultRestore();

    // One-shot flags for the editor.
    std::atomic<bool> stateApplied { false }, vaultRestored { false };

    // ---- Presets (message thread)
    std::vector<PresetEntry> presets; // factory entries first, then user presets
    std::atomic<int> currentPreset { -1 };

    juce::File presetsDir() const;
    void loadInitialPreset();
    void reloadUserPresets();
    bool loadPreset (int index); // applies the entry, clears presetDirty
    juce::File saveUserPreset (const juce::String& typedName); // empty File on failure
    bool deleteUserPreset (int index);
    void resetToDefault(); // the "Reset" state
    // The label prints and exports carry: the preset's name, "Swell" for none.
    juce::String presetLabel() const;

private:
    Settings& settings;
    const RuntimeState& runtime;
    Vault& vault;
    SwellStudio& studio;
    HostCapture& capture;
    AuditionPlayer& audition;

    juce::CriticalSection pendingVaultLock;
    juce::var pendingVault;

    juce::var writeVaultVar();
    juce::var writeEditVar() const;
    void readEditVar (const juce::var& edit);
    void pushMirrorsToParameters();
    float outputParamValue() const;
};
