#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

// The narrow view the front panel has of the plug-in: which control moved, and
// the values it shows. Plain data and callbacks; message thread only.

enum class ControlId
{
    liveTime,
    liveFeel,
    liveMode,
    liveWet,
    liveShape,
    pitch,
    pitchBlend,
    reverbFlavor,
    reverbBlend,
    delayFlavor,
    delaySync,
    delayDivision,
    delayBlend,
    delaySwell,
    delayDecay,
    delayStereo,
    pull,
    tail,
    ghost,
    damage,
    reveal,
    width,
    level,
    ringout,
    outHpf,
    outLpf,
    mix,
    outFilterWet, // a setting without a host parameter
    reverbKnob0 = 100, // ten engine knobs: reverbKnob0 + i
    delayKnob0 = 200, // eight engine knobs: delayKnob0 + i
};

inline ControlId reverbKnob (int i) { return (ControlId) ((int) ControlId::reverbKnob0 + i); }
inline ControlId delayKnob (int i) { return (ControlId) ((int) ControlId::delayKnob0 + i); }
inline int reverbKnobIndex (ControlId id)
{
    const int i = (int) id - (int) ControlId::reverbKnob0;
    return i >= 0 && i < 10 ? i : -1;
}
inline int delayKnobIndex (ControlId id)
{
    const int i = (int) id - (int) ControlId::delayKnob0;
    return i >= 0 && i < 8 ? i : -1;
}
inline ControlId macroControl (int i) { return (ControlId) ((int) ControlId::pull + i); } // pull ... ringout

// The host parameter a control drives, or nullptr (engine knobs, the filter target).
const char* parameterIdFor (ControlId id);

// How controls report the user's actions. A drag, wheel turn, double-click or typed
// value arrives as begin, one or more values, end; a click on a combo box, toggle or
// button that changes a setting arrives as begin, one value, end. Values are plain:
// a combo box sends its item index (from 0), a toggle 1 or 0.
struct ControlEvents
{
    std::function<void (ControlId)> onGestureBegin;
    std::function<void (ControlId, float)> onValue;
    std::function<void (ControlId)> onGestureEnd;

    void begin (ControlId id) const
    {
        if (onGestureBegin)
            onGestureBegin (id);
    }
    void value (ControlId id, float v) const
    {
        if (onValue)
            onValue (id, v);
    }
    void end (ControlId id) const
    {
        if (onGestureEnd)
            onGestureEnd (id);
    }
    void click (ControlId id, float v) const
    {
        begin (id);
        value (id, v);
        end (id);
    }
};

// Everything the front panel shows, copied in by the binding.
struct FrontPanelState
{
    bool liveMode = false;
    float liveWet = 1.0f, liveShape = 0.5f, pitch = 0.0f, pitchBlend = 1.0f, mix = 0.25f;
    int liveTime = 3, liveFeel = 0;
    int reverbFlavor = 0, delayFlavor = 0, delayDivision = 3, delayStereo = 0;
    bool delaySync = false, outFilterWet = false;
    float reverbBlend = 1.0f, delayBlend = 0.0f, delaySwell = 0.5f, delayDecay = 0.4f;
    float outHpf = 20.0f, outLpf = 20000.0f;
    std::array<float, 8> macros { 0.5f, 0.35f, 0.0f, 0.0f, 1.0f, 0.7f, 0.8f, 0.35f }; // pull, tail, ghost, damage, reveal, width, level, ringout
    std::array<float, 8> delayKnobs {};
    std::array<float, 10> reverbKnobs {};

    bool operator== (const FrontPanelState&) const = default;
};

// Module badges: a bypassed module, or one armed but silent in the swell.
enum class Badge
{
    none,
    off,
    noBlend
};

Badge delayBadge (bool liveMode, int delayFlavor, float delayBlend, int reverbFlavor);
Badge reverbBadge (bool liveMode, int reverbFlavor, float reverbBlend, int delayFlavor, float delayBlend);
