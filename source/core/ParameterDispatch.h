#pragma once

#include "core/Settings.h"

#include <juce_core/juce_core.h>

#include <functional>

// Turns parameter changes into settings: clamps (a non-finite value becomes the
// default), stores by exchange, raises the change flags and wakes the render
// thread when Live Preverb must rebuild its kernel. Called on host threads
// (automation may arrive on the audio thread: nothing here allocates or locks,
// and the owner's wake is a semaphore post) and by the editor.
class ParameterDispatch
{
public:
    ParameterDispatch (Settings& settings, std::function<void()> wakeRenderer);

    void dispatch (const juce::String& parameterID, float newValue);

    // Called on the changing thread after a setting that the latency depends
    // on (Live Preverb, its time and feel) was stored: the owner tells the host
    // the new latency before the call that delivered the change returns.
    std::function<void()> latencySettingChanged;

    void applyLiveTimeIndex (int);
    void applyLiveFeel (int);
    void applyLiveShape (float);
    void applyPitchSemitones (float);
    void applyRoutingMode (int);
    void applyDelayFlavor (int);
    void applyDelaySync (bool);
    void applyDelayDivision (int);
    void applyDelayBlend (float);
    void applyReverbFlavor (int);
    void applyReverbBlend (float);
    void applyDelaySwell (float);
    void applyDelayDecay (float);
    void applyDelayStereoMode (int);
    void applyMacroTail (float);
    void applyMacroGhost (float);
    void applyMacroRingout (float);

private:
    Settings& settings;
    std::function<void()> wakeRenderer;

    void markDirty();
    void requestKernel();
    void latencyMayHaveChanged();
    // What every apply... setter does: store, mark the preset and the swell
    // stale and, while Live Preverb is on, ask for a new kernel.
    template <typename T>
    void change (std::atomic<T>& mirror, T value);
    // A macro the edit stage applies (damage, reveal, width, level).
    void changeEdit (std::atomic<float>& macro, float value);
};
