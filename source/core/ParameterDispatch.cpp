/*
 * Turns a parameter ID and a float into a stored setting, plus the flags that tell other code what
 * has become stale. dispatch finds the row for the ID; the row either stores the value itself or
 * converts it to a real, an index or a switch for an apply method. Those methods store through
 * change, which also marks the swell settings as changed and, while live mode is on, requests a
 * new kernel. The value is stored before its flags are raised, so whoever reacts to a flag reads
 * the new value.
 */
#include "core/ParameterDispatch.h"

#include <cmath>

namespace
{
float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }
// The fallback is chosen before the limits apply, because NaN fails both comparisons in jlimit and
// would pass straight through. An infinity takes the fallback too, not the nearer limit: with
// limits -24 and 24 and fallback 0, it gives 0.
float clampNf (float v, float lo, float hi, float nf) { return juce::jlimit (lo, hi, finiteOr (v, nf)); }
// Halves round away from zero, so 2.5 becomes 3. The finite test comes first because lround has no
// defined result for NaN or infinity.
int roundChoice (float v) { return std::isfinite (v) ? (int) std::lround (v) : 0; }

// How a row hands the parameter's float to its setter: as it is, as a choice
// index (rounded) or as a switch (above one half).
template <void (ParameterDispatch::*set) (float)>
void asReal (ParameterDispatch& d, float v)
{
    (d.*set) (v);
}
template <void (ParameterDispatch::*set) (int)>
void asChoice (ParameterDispatch& d, float v)
{
    (d.*set) (roundChoice (v));
}
// NaN compares false and so reads as off, as does exactly 0.5.
template <void (ParameterDispatch::*set) (bool)>
void asSwitch (ParameterDispatch& d, float v)
{
    (d.*set) (v > 0.5f);
}
} // namespace

ParameterDispatch::ParameterDispatch (Settings& s, std::function<void()> wake)
    : settings (s), wakeRenderer (std::move (wake))
{
}

// Suppression holds back the preset flag alone: values are still stored, and kernel and swell
// updates still go ahead.
void ParameterDispatch::markDirty()
{
    if (! settings.flags.suppressDirty.load())
        settings.flags.presetDirty = true;
}

// The flag goes up before the wake, otherwise the render thread could look, find nothing due and
// sleep again. The wake function is called without a test, so the constructor must be given a
// callable one.
void ParameterDispatch::requestKernel()
{
    settings.flags.liveKernelDirty = true;
    wakeRenderer();
}

// There is no comparison with the old value: storing the same value again still raises the flags
// and may request a kernel.
template <typename T>
void ParameterDispatch::change (std::atomic<T>& mirror, T value)
{
    mirror.exchange (value);
    markDirty();
    settings.flags.swellSettingsChanged = true;
    // With live mode off no kernel is requested; the live_mode row requests one when it is
    // switched on, and that build reads whatever was stored meanwhile.
    if (settings.live.liveMode.load())
        requestKernel();
}

// For macros that need neither a new kernel nor the swell settings flag. The value is stored as
// given, so callers limit it first.
void ParameterDispatch::changeEdit (std::atomic<float>& macro, float value)
{
    macro.exchange (value);
    settings.flags.editChanged = true;
    markDirty();
}

// The callback is optional, unlike the wake function.
void ParameterDispatch::latencyMayHaveChanged()
{
    if (latencySettingChanged)
        latencySettingChanged();
}

// The time index helps decide the kernel length, which is part of the reported latency. The notice
// therefore follows the store, so that a latency computed in response uses the new index.
void ParameterDispatch::applyLiveTimeIndex (int v)
{
    change (settings.live.liveTime, juce::jlimit (0, 7, v));
    latencyMayHaveChanged();
}
void ParameterDispatch::applyLiveFeel (int v)
{
    change (settings.live.liveFeel, juce::jlimit (0, 2, v));
    latencyMayHaveChanged();
}
void ParameterDispatch::applyLiveShape (float v) { change (settings.live.liveShape, clampNf (v, 0.0f, 1.0f, 0.5f)); }
// The live stage turns semitones into a ratio of 2 to the power of v / 12, so these limits keep it
// between 0.25 and 4.
void ParameterDispatch::applyPitchSemitones (float v) { change (settings.chain.pitchSemitones, clampNf (v, -24.0f, 24.0f, 0.0f)); }
void ParameterDispatch::applyRoutingMode (int v) { change (settings.chain.routingMode, v); }
void ParameterDispatch::applyDelayFlavor (int v) { change (settings.chain.delayFlavor, v); }
void ParameterDispatch::applyDelaySync (bool v) { change (settings.chain.delaySync, v); }
void ParameterDispatch::applyDelayDivision (int v) { change (settings.chain.delayDivision, v); }
void ParameterDispatch::applyDelayBlend (float v) { change (settings.chain.delayBlend, clampNf (v, 0.0f, 1.0f, 0.0f)); }
void ParameterDispatch::applyReverbFlavor (int v) { change (settings.chain.reverbFlavor, v); }
void ParameterDispatch::applyReverbBlend (float v) { change (settings.chain.reverbBlend, clampNf (v, 0.0f, 1.0f, 1.0f)); }
void ParameterDispatch::applyDelaySwell (float v) { change (settings.chain.delaySwell, clampNf (v, 0.0f, 1.0f, 0.5f)); }
void ParameterDispatch::applyDelayDecay (float v) { change (settings.chain.delayDecay, clampNf (v, 0.0f, 1.0f, 0.4f)); }
void ParameterDispatch::applyDelayStereoMode (int v) { change (settings.chain.delayStereo, juce::jlimit (0, 3, v)); }
void ParameterDispatch::applyMacroTail (float v) { change (settings.macros.tail, clampNf (v, 0.0f, 1.0f, 0.35f)); }
void ParameterDispatch::applyMacroGhost (float v) { change (settings.macros.ghost, clampNf (v, 0.0f, 1.0f, 0.0f)); }
void ParameterDispatch::applyMacroRingout (float v) { change (settings.macros.ringout, clampNf (v, 0.0f, 1.0f, 0.35f)); }

// The live_mode row requests a kernel when switching off as well: the render thread then builds
// nothing, but reports the latency change.
void ParameterDispatch::dispatch (const juce::String& id, float v)
{
    using D = ParameterDispatch;
    // One row an ID, compared in this order; the first match acts and any
    // other ID does nothing. Rows without a setter act on their mirror alone.
    static constexpr struct
    {
        const char* id;
        // A plain function pointer, to which lambdas without captures convert, lets the table be
        // constexpr; the object to act on is passed in instead.
        void (*act) (D&, float);
    } rows[] {
        { "mix", [] (D& d, float x)
            { d.settings.live.liveMix.exchange (clampNf (x, 0.0f, 1.0f, 0.25f)); d.markDirty(); } },
        { "live_mode", [] (D& d, float x)
            { d.settings.live.liveMode.exchange (x > 0.5f); d.requestKernel(); d.latencyMayHaveChanged(); } },
        { "live_wet", [] (D& d, float x)
            { d.settings.live.liveWet.exchange (clampNf (x, 0.0f, 1.5f, 1.0f)); } },
        { "live_dry", [] (D& d, float x)
            { d.settings.live.liveDry.exchange (clampNf (x, 0.0f, 1.0f, 1.0f)); } },
        { "live_pitch_blend", [] (D& d, float x)
            { d.settings.live.livePitchBlend.exchange (clampNf (x, 0.0f, 1.0f, 1.0f)); } },
        { "live_time", asChoice<&D::applyLiveTimeIndex> },
        { "live_feel", asChoice<&D::applyLiveFeel> },
        { "live_shape", asReal<&D::applyLiveShape> },
        { "pitch_semis", asReal<&D::applyPitchSemitones> },
        { "tail_type", asChoice<&D::applyRoutingMode> },
        { "delay_flavor", asChoice<&D::applyDelayFlavor> },
        { "delay_sync", asSwitch<&D::applyDelaySync> },
        { "delay_division", asChoice<&D::applyDelayDivision> },
        { "delay_blend", asReal<&D::applyDelayBlend> },
        { "reverb_flavor", asChoice<&D::applyReverbFlavor> },
        { "reverb_blend", asReal<&D::applyReverbBlend> },
        { "delay_swell_pos", asReal<&D::applyDelaySwell> },
        { "delay_decay", asReal<&D::applyDelayDecay> },
        { "delay_stereo", asChoice<&D::applyDelayStereoMode> },
        { "pull", [] (D& d, float x)
            { d.settings.macros.pull.exchange (clampNf (x, 0.0f, 1.0f, 0.5f)); d.settings.flags.pullChanged = true; d.markDirty(); } },
        { "tail", asReal<&D::applyMacroTail> },
        { "ghost", asReal<&D::applyMacroGhost> },
        { "damage", [] (D& d, float x)
            { d.changeEdit (d.settings.macros.damage, clampNf (x, 0.0f, 1.0f, 0.0f)); } },
        { "reveal", [] (D& d, float x)
            { d.changeEdit (d.settings.macros.reveal, clampNf (x, 0.0f, 1.0f, 1.0f)); } },
        { "width", [] (D& d, float x)
            { d.changeEdit (d.settings.macros.width, clampNf (x, 0.0f, 1.0f, 0.7f)); } },
        { "swell_level", [] (D& d, float x)
            { d.changeEdit (d.settings.macros.level, clampNf (x, 0.0f, 1.0f, 0.8f)); } },
        { "ringout", asReal<&D::applyMacroRingout> },
        { "out_hpf", [] (D& d, float x)
            { d.settings.output.outHpf.exchange (clampNf (x, 20.0f, 2000.0f, 20.0f)); d.markDirty(); } },
        { "out_lpf", [] (D& d, float x)
            { d.settings.output.outLpf.exchange (clampNf (x, 200.0f, 20000.0f, 20000.0f)); d.markDirty(); } },
    };

    for (const auto& row : rows)
        if (id == row.id)
            return row.act (*this, v);
}
