/*
 * Checks how RevenantProcessor turns a parameter id and a raw value into stored settings, and
 * which change flags that raises. The main test walks a table: for each row it presets the live
 * switch, clears five flags, dispatches the value, then reads the setting back by id and compares
 * value and flags. The other tests dispatch with dirty marking suppressed, reach the same settings
 * through the host-facing parameter tree, and pin the processor's name, programs, inputs and
 * parameter count.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// NaN compares false with everything, so an ordinary min/max clamp can pass it through. The rows
// that use it expect a fixed finite value instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each non-zero value pairs with one flag in settings.flags. The enum is unscoped so that Dirty |
// Swell gives a plain unsigned, here 3, that fits Case::flags without a cast.
enum Flags : unsigned
{
    None = 0,
    Dirty = 1,
    Swell = 2,
    Kernel = 4,
    Pull = 8,
    Edit = 16
};

struct Case
{
    const char* id;
    float value;
    bool liveOn;
    double expected;
    unsigned flags;
};

// Reads back the setting an id should have written, widened to double so that float, int and bool
// settings share one expected column, with bools as 1 or 0. Some ids differ from the member they
// land in: tail_type goes to routingMode and swell_level to macros.level.
double mirrorOf (RevenantProcessor& p, const juce::String& id)
{
    if (id == "mix")
        return p.settings.live.liveMix;
    if (id == "live_mode")
        return p.settings.live.liveMode ? 1 : 0;
    if (id == "live_wet")
        return p.settings.live.liveWet;
    if (id == "live_dry")
        return p.settings.live.liveDry;
    if (id == "live_pitch_blend")
        return p.settings.live.livePitchBlend;
    if (id == "live_time")
        return p.settings.live.liveTime;
    if (id == "live_feel")
        return p.settings.live.liveFeel;
    if (id == "live_shape")
        return p.settings.live.liveShape;
    if (id == "pitch_semis")
        return p.settings.chain.pitchSemitones;
    if (id == "tail_type")
        return p.settings.chain.routingMode;
    if (id == "delay_flavor")
        return p.settings.chain.delayFlavor;
    if (id == "delay_sync")
        return p.settings.chain.delaySync ? 1 : 0;
    if (id == "delay_division")
        return p.settings.chain.delayDivision;
    if (id == "delay_blend")
        return p.settings.chain.delayBlend;
    if (id == "reverb_flavor")
        return p.settings.chain.reverbFlavor;
    if (id == "reverb_blend")
        return p.settings.chain.reverbBlend;
    if (id == "delay_swell_pos")
        return p.settings.chain.delaySwell;
    if (id == "delay_decay")
        return p.settings.chain.delayDecay;
    if (id == "delay_stereo")
        return p.settings.chain.delayStereo;
    if (id == "pull")
        return p.settings.macros.pull;
    if (id == "tail")
        return p.settings.macros.tail;
    if (id == "ghost")
        return p.settings.macros.ghost;
    if (id == "damage")
        return p.settings.macros.damage;
    if (id == "reveal")
        return p.settings.macros.reveal;
    if (id == "width")
        return p.settings.macros.width;
    if (id == "ringout")
        return p.settings.macros.ringout;
    if (id == "swell_level")
        return p.settings.macros.level;
    if (id == "out_hpf")
        return p.settings.output.outHpf;
    if (id == "out_lpf")
        return p.settings.output.outLpf;
    // A row with an id not listed above must fail even if it expects 0, which the return value
    // alone would let pass.
    ADD_FAILURE() << "no mirror for " << id;
    return 0;
}

// Non-finite values take a fallback that need not be the nearest limit: pitch_semis 30 becomes 24
// while minus infinity becomes 0, and live_wet 2.0 becomes 1.5 while plus infinity becomes 1.0. A
// half rounds up, as tail_type 2.5 gives 3.
const Case kCases[] = {
    // Clamps and non-finite values.
    { "mix", 1.7f, false, 1.0, Dirty },
    { "mix", kNaN, false, 0.25, Dirty },
    { "live_wet", 2.0f, false, 1.5, None },
    { "live_wet", kInf, false, 1.0, None },
    { "live_dry", -1.0f, false, 0.0, None },
    { "live_pitch_blend", kNaN, false, 1.0, None },
    { "live_shape", kNaN, false, 0.5, Dirty | Swell },
    { "pitch_semis", 30.0f, false, 24.0, Dirty | Swell },
    { "pitch_semis", -kInf, false, 0.0, Dirty | Swell },
    { "delay_blend", kNaN, false, 0.0, Dirty | Swell },
    { "reverb_blend", kNaN, false, 1.0, Dirty | Swell },
    { "delay_swell_pos", 5.0f, false, 1.0, Dirty | Swell },
    { "delay_decay", kNaN, false, 0.4, Dirty | Swell },
    { "tail", kNaN, false, 0.35, Dirty | Swell },
    { "ghost", -3.0f, false, 0.0, Dirty | Swell },
    { "ringout", kNaN, false, 0.35, Dirty | Swell },
    { "out_hpf", 5.0f, false, 20.0, Dirty },
    { "out_hpf", kNaN, false, 20.0, Dirty },
    { "out_lpf", 50000.0f, false, 20000.0, Dirty },
    // Choices round to the nearest index; some clamp, others are stored as given.
    { "live_time", 6.6f, false, 7.0, Dirty | Swell },
    { "live_time", 9.0f, false, 7.0, Dirty | Swell },
    { "live_feel", 1.4f, false, 1.0, Dirty | Swell },
    { "delay_stereo", 7.0f, false, 3.0, Dirty | Swell },
    { "tail_type", 2.5f, false, 3.0, Dirty | Swell },
    { "delay_flavor", 4.0f, false, 4.0, Dirty | Swell },
    { "reverb_flavor", 2.0f, false, 2.0, Dirty | Swell },
    { "delay_division", 8.0f, false, 8.0, Dirty | Swell },
    // delay_sync is on only strictly above 0.5.
    { "delay_sync", 0.5f, false, 0.0, Dirty | Swell },
    { "delay_sync", 0.51f, false, 1.0, Dirty | Swell },
    // Macros with their own flags.
    { "pull", 0.9f, false, 0.9, Dirty | Pull },
    { "damage", 0.3f, false, 0.3, Dirty | Edit },
    { "reveal", kNaN, false, 1.0, Dirty | Edit },
    { "width", 2.0f, false, 1.0, Dirty | Edit },
    { "swell_level", 0.1f, false, 0.1, Dirty | Edit },
    // Live Preverb on: swell settings also ask for a new kernel; the live gains never do.
    { "live_shape", 0.2f, true, 0.2, Dirty | Swell | Kernel },
    { "reverb_flavor", 1.0f, true, 1.0, Dirty | Swell | Kernel },
    { "live_wet", 0.3f, true, 0.3, None },
    { "mix", 0.6f, true, 0.6, Dirty },
    { "live_mode", 1.0f, false, 1.0, Kernel },
};
} // namespace

TEST (ParameterDispatch, MirrorsClampAndRaiseTheRightFlags)
{
    RevenantProcessor p;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + juce::String (c.value));
        p.settings.live.liveMode = c.liveOn;
        // One processor serves the whole table, so a flag left up by a row would count against the
        // next: the mix rows raise Dirty, and live_wet right after them expects none.
        p.settings.flags.presetDirty = false;
        p.settings.flags.swellSettingsChanged = false;
        p.settings.flags.liveKernelDirty = false;
        p.settings.flags.pullChanged = false;
        p.settings.flags.editChanged = false;

        p.dispatchParameter (c.id, c.value);

        // A NaN left in the setting fails here too, since its difference is never within the
        // tolerance.
        EXPECT_NEAR (mirrorOf (p, c.id), c.expected, 1.0e-6);
        EXPECT_EQ (p.settings.flags.presetDirty.load(), (c.flags & Dirty) != 0);
        EXPECT_EQ (p.settings.flags.swellSettingsChanged.load(), (c.flags & Swell) != 0);
        EXPECT_EQ (p.settings.flags.liveKernelDirty.load(), (c.flags & Kernel) != 0);
        EXPECT_EQ (p.settings.flags.pullChanged.load(), (c.flags & Pull) != 0);
        EXPECT_EQ (p.settings.flags.editChanged.load(), (c.flags & Edit) != 0);
    }
}

TEST (ParameterDispatch, SuppressDirtyHoldsPresetDirtyBack)
{
    RevenantProcessor p;
    p.settings.flags.presetDirty = false;
    p.settings.flags.suppressDirty = true;
    // By the table, each of these ids raises Dirty on its own: mix alone, tail along with Swell,
    // width along with Edit.
    p.dispatchParameter ("mix", 0.9f);
    p.dispatchParameter ("tail", 0.9f);
    p.dispatchParameter ("width", 0.1f);
    EXPECT_FALSE (p.settings.flags.presetDirty.load());
    EXPECT_TRUE (p.settings.flags.swellSettingsChanged.load());
}

TEST (ParameterDispatch, HostChangesReachTheMirrorsThroughTheTree)
{
    RevenantProcessor p;
    // setValueNotifyingHost takes a normalised 0 to 1 value, so 1.0 means index 7 here and 0.0
    // means 200 for out_lpf. The settings are read right after each call, so the listener has to
    // write them before it returns.
    auto* param = p.parameters.getParameter ("live_time");
    param->setValueNotifyingHost (1.0f); // top of the range: "4 Bars"
    EXPECT_EQ (p.settings.live.liveTime.load(), 7);
    p.parameters.getParameter ("out_lpf")->setValueNotifyingHost (0.0f);
    EXPECT_FLOAT_EQ (p.settings.output.outLpf.load(), 200.0f);
    // `output` has no mirror and no listener: it must not touch the flags.
    p.settings.flags.presetDirty = false;
    p.parameters.getParameter ("output")->setValueNotifyingHost (0.9f);
    EXPECT_FALSE (p.settings.flags.presetDirty.load());
}

TEST (ProcessorShell, IdentityBusesAndPrograms)
{
    RevenantProcessor p;
    EXPECT_EQ (p.getName(), "Osmund 12s Revenant");
    EXPECT_TRUE (std::isinf (p.getTailLengthSeconds()));
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default"); // validators reject a program without a name
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    // Adding or removing a parameter changes this count, so update it along with the parameter
    // list.
    EXPECT_EQ (p.getParameters().size(), 30);
    EXPECT_TRUE (p.renderThreadRunning());
}
