#include "core/ParameterDispatch.h"

#include <cmath>

namespace
{
float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }
float clampNf (float v, float lo, float hi, float nf) { return juce::jlimit (lo, hi, finiteOr (v, nf)); }
int roundChoice (float v) { return std::isfinite (v) ? (int) std::lround (v) : 0; }
} // namespace

ParameterDispatch::ParameterDispatch (Settings& s, std::function<void()> wake)
    : settings (s), wakeRenderer (std::move (wake))
{
}

void ParameterDispatch::markDirty()
{
    if (! settings.flags.suppressDirty.load())
        settings.flags.presetDirty = true;
}

void ParameterDispatch::markChanged()
{
    markDirty();
    settings.flags.swellSettingsChanged = true;
    if (settings.live.liveMode.load())
    {
        settings.flags.liveKernelDirty = true;
        wakeRenderer();
    }
}

void ParameterDispatch::latencyMayHaveChanged()
{
    if (latencySettingChanged)
        latencySettingChanged();
}

void ParameterDispatch::applyLiveTimeIndex (int v)
{
    settings.live.liveTime.exchange (juce::jlimit (0, 7, v));
    markChanged();
    latencyMayHaveChanged();
}
void ParameterDispatch::applyLiveFeel (int v)
{
    settings.live.liveFeel.exchange (juce::jlimit (0, 2, v));
    markChanged();
    latencyMayHaveChanged();
}
void ParameterDispatch::applyLiveShape (float v)
{
    settings.live.liveShape.exchange (clampNf (v, 0.0f, 1.0f, 0.5f));
    markChanged();
}
void ParameterDispatch::applyPitchSemitones (float v)
{
    settings.chain.pitchSemitones.exchange (clampNf (v, -24.0f, 24.0f, 0.0f));
    markChanged();
}
void ParameterDispatch::applyRoutingMode (int v)
{
    settings.chain.routingMode.exchange (v);
    markChanged();
}
void ParameterDispatch::applyDelayFlavor (int v)
{
    settings.chain.delayFlavor.exchange (v);
    markChanged();
}
void ParameterDispatch::applyDelaySync (bool v)
{
    settings.chain.delaySync.exchange (v);
    markChanged();
}
void ParameterDispatch::applyDelayDivision (int v)
{
    settings.chain.delayDivision.exchange (v);
    markChanged();
}
void ParameterDispatch::applyDelayBlend (float v)
{
    settings.chain.delayBlend.exchange (clampNf (v, 0.0f, 1.0f, 0.0f));
    markChanged();
}
void ParameterDispatch::applyReverbFlavor (int v)
{
    settings.chain.reverbFlavor.exchange (v);
    markChanged();
}
void ParameterDispatch::applyReverbBlend (float v)
{
    settings.chain.reverbBlend.exchange (clampNf (v, 0.0f, 1.0f, 1.0f));
    markChanged();
}
void ParameterDispatch::applyDelaySwell (float v)
{
    settings.chain.delaySwell.exchange (clampNf (v, 0.0f, 1.0f, 0.5f));
    markChanged();
}
void ParameterDispatch::applyDelayDecay (float v)
{
    settings.chain.delayDecay.exchange (clampNf (v, 0.0f, 1.0f, 0.4f));
    markChanged();
}
void ParameterDispatch::applyDelayStereoMode (int v)
{
    settings.chain.delayStereo.exchange (juce::jlimit (0, 3, v));
    markChanged();
}
void ParameterDispatch::applyMacroTail (float v)
{
    settings.macros.tail.exchange (clampNf (v, 0.0f, 1.0f, 0.35f));
    markChanged();
}
void ParameterDispatch::applyMacroGhost (float v)
{
    settings.macros.ghost.exchange (clampNf (v, 0.0f, 1.0f, 0.0f));
    markChanged();
}
void ParameterDispatch::applyMacroRingout (float v)
{
    settings.macros.ringout.exchange (clampNf (v, 0.0f, 1.0f, 0.35f));
    markChanged();
}

void ParameterDispatch::dispatch (const juce::String& id, float v)
{
    if (id == "mix")
    {
        settings.live.liveMix.exchange (clampNf (v, 0.0f, 1.0f, 0.25f));
        markDirty();
    }
    else if (id == "live_mode")
    {
        settings.live.liveMode.exchange (v > 0.5f);
        settings.flags.liveKernelDirty = true;
        wakeRenderer();
        latencyMayHaveChanged();
    }
    else if (id == "live_wet")
        settings.live.liveWet.exchange (clampNf (v, 0.0f, 1.5f, 1.0f));
    else if (id == "live_dry")
        settings.live.liveDry.exchange (clampNf (v, 0.0f, 1.0f, 1.0f));
    else if (id == "live_pitch_blend")
        settings.live.livePitchBlend.exchange (clampNf (v, 0.0f, 1.0f, 1.0f));
    else if (id == "live_time")
        applyLiveTimeIndex (roundChoice (v));
    else if (id == "live_feel")
        applyLiveFeel (roundChoice (v));
    else if (id == "live_shape")
        applyLiveShape (v);
    else if (id == "pitch_semis")
        applyPitchSemitones (v);
    else if (id == "tail_type")
        applyRoutingMode (roundChoice (v));
    else if (id == "delay_flavor")
        applyDelayFlavor (roundChoice (v));
    else if (id == "delay_sync")
        applyDelaySync (v > 0.5f);
    else if (id == "delay_division")
        applyDelayDivision (roundChoice (v));
    else if (id == "delay_blend")
        applyDelayBlend (v);
    else if (id == "reverb_flavor")
        applyReverbFlavor (roundChoice (v));
    else if (id == "reverb_blend")
        applyReverbBlend (v);
    else if (id == "delay_swell_pos")
        applyDelaySwell (v);
    else if (id == "delay_decay")
        applyDelayDecay (v);
    else if (id == "delay_stereo")
        applyDelayStereoMode (roundChoice (v));
    else if (id == "pull")
    {
        settings.macros.pull.exchange (clampNf (v, 0.0f, 1.0f, 0.5f));
        settings.flags.pullChanged = true;
        markDirty();
    }
    else if (id == "tail")
        applyMacroTail (v);
    else if (id == "ghost")
        applyMacroGhost (v);
    else if (id == "damage" || id == "reveal" || id == "width" || id == "swell_level")
    {
        auto& macro = id == "damage" ? settings.macros.damage : id == "reveal" ? settings.macros.reveal
                                                            : id == "width"    ? settings.macros.width
                                                                               : settings.macros.level;
        const float nf = id == "damage" ? 0.0f : id == "reveal" ? 1.0f
                                             : id == "width"    ? 0.7f
                                                                : 0.8f;
        macro.exchange (clampNf (v, 0.0f, 1.0f, nf));
        settings.flags.editChanged = true;
        markDirty();
    }
    else if (id == "ringout")
        applyMacroRingout (v);
    else if (id == "out_hpf")
    {
        settings.output.outHpf.exchange (clampNf (v, 20.0f, 2000.0f, 20.0f));
        markDirty();
    }
    else if (id == "out_lpf")
    {
        settings.output.outLpf.exchange (clampNf (v, 200.0f, 20000.0f, 20000.0f));
        markDirty();
    }
}
