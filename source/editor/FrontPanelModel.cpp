/*
 * Ties front panel controls to the id strings of their host parameters and decides the badges of
 * the delay and reverb modules. Both badge rules depend only on their arguments, test for a
 * bypassed module first and treat a blend of 0.001 or less as silent.
 */
#include "FrontPanelModel.h"

const char* parameterIdFor (ControlId id)
{
    switch (id)
    {
        case ControlId::liveTime: return "live_time";
        case ControlId::liveFeel: return "live_feel";
        case ControlId::liveMode: return "live_mode";
        case ControlId::liveWet: return "live_wet";
        case ControlId::liveShape: return "live_shape";
        case ControlId::pitch: return "pitch_semis";
        case ControlId::pitchBlend: return "live_pitch_blend";
        case ControlId::reverbFlavor: return "reverb_flavor";
        case ControlId::reverbBlend: return "reverb_blend";
        case ControlId::delayFlavor: return "delay_flavor";
        case ControlId::delaySync: return "delay_sync";
        case ControlId::delayDivision: return "delay_division";
        case ControlId::delayBlend: return "delay_blend";
        case ControlId::delaySwell: return "delay_swell_pos";
        case ControlId::delayDecay: return "delay_decay";
        case ControlId::delayStereo: return "delay_stereo";
        case ControlId::pull: return "pull";
        case ControlId::tail: return "tail";
        case ControlId::ghost: return "ghost";
        case ControlId::damage: return "damage";
        case ControlId::reveal: return "reveal";
        case ControlId::width: return "width";
        case ControlId::level: return "swell_level";
        case ControlId::ringout: return "ringout";
        case ControlId::outHpf: return "out_hpf";
        case ControlId::outLpf: return "out_lpf";
        case ControlId::mix: return "mix";
        // Engine knobs past the first are cast values such as 103 with no enumerator of their own,
        // so they reach nullptr through default.
        case ControlId::outFilterWet:
        case ControlId::reverbKnob0:
        case ControlId::delayKnob0:
        default: return nullptr;
    }
}

Badge delayBadge (bool liveMode, int delayFlavor, float delayBlend, int reverbFlavor)
{
    if (delayFlavor == 0)
        return Badge::off;
    // Blend matters only in live mode or beside an active reverb; a delay alone in capture mode
    // gets no badge even at blend 0.
    if ((liveMode || reverbFlavor != 0) && delayBlend <= 0.001f)
        return Badge::noBlend;
    return Badge::none;
}

Badge reverbBadge (bool liveMode, int reverbFlavor, float reverbBlend, int delayFlavor, float delayBlend)
{
    if (reverbFlavor == 0)
        return Badge::off;
    // Outside live mode, with both flavors on, delay blend 0.5 and reverb blend 0 give noBlend;
    // with delay blend 0 as well the result is none.
    if (! liveMode && delayFlavor != 0 && delayBlend > 0.001f && reverbBlend <= 0.001f)
        return Badge::noBlend;
    return Badge::none;
}
