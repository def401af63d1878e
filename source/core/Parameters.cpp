/*
 * Keeps one constant table of parameter definitions and derives the rest from it: the host's
 * parameter layout, lookup by ID and the choice lists that other code indexes. The table is built
 * on first use and not altered afterwards, so pointers into it stay valid until static
 * destruction. createLayout walks the rows from top to bottom, which makes row order the order of
 * the layout. Each choice list is copied out of its row once, through find, and then kept.
 */
#include "core/Parameters.h"

namespace rvparams
{
namespace
{
// Step for the continuous rows: 0 to 1 gives 1001 positions, and Live Wet, which runs to 1.5, gets
// 1501.
constexpr float kStd = 0.001f;

std::vector<ParamDef> makeTable()
{
    using K = Kind;
    // Rows fill ParamDef by position, so a value must not change places with its neighbour. A
    // choice row's default is an index into its labels: 3 in live_time is "1/4". A skew below 1
    // gives low values more travel: Out HPF at half travel is 20 + 1980 * 0.5^(1/0.35), about 293
    // Hz.
    return {
        { "output", "Output", K::Float, -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, {} },
        { "mix", "Mix", K::Float, 0, 1, kStd, 1, 0.25f, {} },
        { "live_mode", "Live Preverb", K::Bool, 0, 1, 1, 1, 0.0f, {} },
        { "live_wet", "Live Wet", K::Float, 0, 1.5f, kStd, 1, 1.0f, {} },
        { "live_dry", "Dry Amount", K::Float, 0, 1, kStd, 1, 1.0f, {} },
        { "live_pitch_blend", "Pitch Blend", K::Float, 0, 1, kStd, 1, 1.0f, {} },
        { "live_time", "Time", K::Choice, 0, 7, 1, 1, 3.0f, { "1/32", "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars", "4 Bars" } },
        { "live_feel", "Feel", K::Choice, 0, 2, 1, 1, 0.0f, { "Straight", "Dotted", "Triplet" } },
        { "live_shape", "Shape", K::Float, 0, 1, kStd, 1, 0.5f, {} },
        { "pitch_semis", "Pitch", K::Float, -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, {} },
        { "tail_type", "Tail Type", K::Choice, 0, 5, 1, 1, 0.0f, { "Reverb Swell", "Delay Swell", "Delay>Reverb", "Reverb>Delay", "Parallel", "Post Color" } },
        { "delay_flavor", "Delay Flavor", K::Choice, 0, 6, 1, 1, 0.0f, { "Off", "Reel Echo", "Digital Pedal", "Magnetic Drum", "Tape Witness", "Cold Rack", "Vault Delay" } },
        { "delay_sync", "Delay Sync", K::Bool, 0, 1, 1, 1, 0.0f, {} },
        { "delay_division", "Delay Division", K::Choice, 0, 8, 1, 1, 3.0f, { "1/1", "1/2", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16" } },
        { "delay_blend", "Delay Blend", K::Float, 0, 1, kStd, 1, 0.0f, {} },
        { "reverb_flavor", "Reverb Flavor", K::Choice, 0, 5, 1, 1, 0.0f, { "Off", "Velvet Hall", "Modern Space", "Ghost Shimmer", "Phantom Plate", "Rust Spring" } },
        { "reverb_blend", "Reverb Blend", K::Float, 0, 1, kStd, 1, 1.0f, {} },
        { "delay_swell_pos", "Delay Bloom", K::Float, 0, 1, kStd, 1, 0.5f, {} },
        { "delay_decay", "Delay Decay", K::Float, 0, 1, kStd, 1, 0.4f, {} },
        { "delay_stereo", "Delay Stereo", K::Choice, 0, 3, 1, 1, 0.0f, { "Stereo", "Dual Mono", "Ping-Pong", "Orbit" } },
        { "pull", "Pull", K::Float, 0, 1, kStd, 1, 0.5f, {} },
        { "tail", "Tail", K::Float, 0, 1, kStd, 1, 0.35f, {} },
        { "ghost", "Ghost", K::Float, 0, 1, kStd, 1, 0.0f, {} },
        { "damage", "Damage", K::Float, 0, 1, kStd, 1, 0.0f, {} },
        { "reveal", "Reveal", K::Float, 0, 1, kStd, 1, 1.0f, {} },
        { "width", "Width", K::Float, 0, 1, kStd, 1, 0.7f, {} },
        { "ringout", "Ringout", K::Float, 0, 1, kStd, 1, 0.35f, {} },
        { "swell_level", "Swell Level", K::Float, 0, 1, kStd, 1, 0.8f, {} },
        { "out_hpf", "Out HPF", K::Float, 20.0f, 2000.0f, 0.1f, 0.35f, 20.0f, {} },
        { "out_lpf", "Out LPF", K::Float, 200.0f, 20000.0f, 1.0f, 0.35f, 20000.0f, {} },
    };
}

// An ID that is not in the table, or a row without labels, gives an empty list rather than an
// error.
juce::StringArray choicesOf (const char* id)
{
    juce::StringArray a;
    if (auto* d = find (id))
        for (auto* c : d->choices)
            a.add (c);
    return a;
}
} // namespace

const std::vector<ParamDef>& table()
{
    // A function static is built once, even when several threads ask first together, and is ready
    // for callers that run during static initialisation.
    static const std::vector<ParamDef> t = makeTable();
    return t;
}

// Scans the rows for an exact, case-sensitive match and returns the first, or null when there is
// none. The table owns the result; callers must not delete it.
const ParamDef* find (const juce::String& id)
{
    for (auto& d : table())
        if (id == d.id)
            return &d;
    return nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& d : table())
    {
        const juce::ParameterID pid { d.id, 1 };
        switch (d.kind)
        {
            case Kind::Float:
                // The default is in plain units, not normalised to 0..1; the interval and skew
                // columns matter to this kind alone.
                layout.add (std::make_unique<juce::AudioParameterFloat> (pid, d.name, juce::NormalisableRange<float> (d.minimum, d.maximum, d.interval, d.skew), d.defaultValue));
                break;
            case Kind::Bool:
                layout.add (std::make_unique<juce::AudioParameterBool> (pid, d.name, d.defaultValue > 0.5f));
                break;
            case Kind::Choice:
            {
                juce::StringArray choices;
                for (auto* c : d.choices)
                    choices.add (c);
                // The range follows from the number of labels, not from the row's minimum and
                // maximum, so adding a label widens it by itself.
                layout.add (std::make_unique<juce::AudioParameterChoice> (pid, d.name, choices, (int) d.defaultValue));
                break;
            }
        }
    }
    return layout;
}

const juce::StringArray& liveTimeChoices()
{
    static const auto a = choicesOf ("live_time");
    return a;
}
const juce::StringArray& tailTypeChoices()
{
    static const auto a = choicesOf ("tail_type");
    return a;
}
const juce::StringArray& delayFlavorChoices()
{
    static const auto a = choicesOf ("delay_flavor");
    return a;
}
const juce::StringArray& reverbFlavorChoices()
{
    static const auto a = choicesOf ("reverb_flavor");
    return a;
}
const juce::StringArray& delayDivisionChoices()
{
    static const auto a = choicesOf ("delay_division");
    return a;
}
} // namespace rvparams
