#include "state/FactoryPresets.h"

#include "engines/layout/KnobLayouts.h"
#include "state/StateNames.h"

namespace rvpreset
{
namespace
{
template <typename Knob>
juce::var knobObject (const juce::Array<Knob>& layout, KnobOverrides overrides)
{
    auto* params = new juce::DynamicObject();
    for (const auto& knob : layout)
        if (knob.label.isNotEmpty())
            params->setProperty (knob.label.toLowerCase(), (double) knob.defaultValue);

    for (const auto& [key, value] : overrides)
        params->setProperty (key, (double) value);

    return juce::var (params);
}

juce::var engineObject (const juce::String& flavorName, juce::var params)
{
    auto* engine = new juce::DynamicObject();
    engine->setProperty ("flavor", flavorName);
    engine->setProperty ("params", params);
    return juce::var (engine);
}
} // namespace

juce::var buildState (int delayFlavor, KnobOverrides delayParams, int reverbFlavor, KnobOverrides reverbParams, const char* routing, float pitch)
{
    auto* doc = new juce::DynamicObject();
    doc->setProperty ("schema", 1);
    doc->setProperty ("plugin", "1.0.0");
    doc->setProperty ("output", 0.0);
    doc->setProperty ("pitch", (double) pitch);
    doc->setProperty ("land", false);
    doc->setProperty ("routing", routing != nullptr ? juce::String (routing) : juce::String());
    doc->setProperty ("liveMode", false);
    doc->setProperty ("delay", engineObject (delayFlavorName (delayFlavor), knobObject (delayKnobLayout (delayFlavor), delayParams)));
    doc->setProperty ("reverb", engineObject (reverbFlavorName (reverbFlavor), knobObject (reverbKnobLayout (reverbFlavor), reverbParams)));
    return juce::var (doc);
}

juce::var buildLive (int reverbFlavor, KnobOverrides reverbParams, int liveTime, int liveFeel, float liveShape, float liveMix, float pitch)
{
    auto state = buildState (0, {}, reverbFlavor, reverbParams, "reverb_swell", pitch);
    auto* doc = state.getDynamicObject();
    doc->setProperty ("liveMode", true);
    doc->setProperty ("liveTime", liveTime);
    doc->setProperty ("liveFeel", liveFeel);
    doc->setProperty ("liveShape", (double) liveShape);
    doc->setProperty ("liveMix", (double) liveMix);
    doc->setProperty ("liveWet", 1.0);
    doc->setProperty ("liveDry", 1.0);
    return state;
}

std::vector<FactoryDef> all()
{
    // Flavor numbers: delay 1 Reel Echo, 2 Digital Pedal, 3 Magnetic Drum,
    // 4 Tape Witness, 5 Cold Rack, 6 Vault Delay; reverb 1 Velvet Hall,
    // 2 Modern Space, 3 Ghost Shimmer, 4 Phantom Plate, 5 Rust Spring.
    std::vector<FactoryDef> list;
    list.reserve (58);
    juce::String category;

    const auto fx = [&] (const char* name, int delay, KnobOverrides delayKnobs, int reverb, KnobOverrides reverbKnobs, const char* routing, float pitch)
    {
        list.push_back ({ name, category, buildState (delay, delayKnobs, reverb, reverbKnobs, routing, pitch) });
    };
    const auto live = [&] (const char* name, int reverb, KnobOverrides reverbKnobs, int time, int feel, float shape, float mix, float pitch)
    {
        list.push_back ({ name, category, buildLive (reverb, reverbKnobs, time, feel, shape, mix, pitch) });
    };

    category = "Utility / Init";
    fx ("INIT - Clean Revenant", 0, {}, 1, { { "mix", 0.3f } }, "reverb_swell", 0);

    // Live time: 1 "1/16", 2 "1/8", 3 "1/4", 4 "1/2", 5 "1 Bar", 6 "2 Bars"; feel 1 dotted.
    category = "Live Preverb";
    live ("Vocal Lift", 3, {}, 3, 0, 0.5f, 0.4f, 0);
    live ("Guitar Swell", 1, {}, 3, 0, 0.5f, 0.4f, 0);
    live ("Snare Halo", 4, { { "tone", 0.66f } }, 2, 0, 0.4f, 0.3f, 0);
    live ("808 Sub Bloom", 1, { { "tone", 0.34f } }, 4, 0, 0.56f, 0.35f, 0);
    live ("Big Riser", 3, {}, 5, 0, 0.82f, 0.5f, 12);
    live ("Tight Transition", 2, {}, 2, 0, 0.5f, 0.35f, 0);
    live ("Cathedral Rise", 1, { { "tone", 0.42f } }, 6, 0, 0.7f, 0.45f, 0);
    live ("Dotted Pulse", 3, {}, 2, 1, 0.5f, 0.35f, 0);
    live ("Micro Shimmer", 3, {}, 1, 0, 0.42f, 0.3f, 0);
    live ("Plate Vocal Air", 4, { { "tone", 0.72f } }, 3, 0, 0.5f, 0.35f, 0);

    category = "Vocal Throws";
    fx ("Ghost Vocal Rise", 0, {}, 3, { { "shimmer", 0.4f }, { "mix", 0.35f } }, "reverb_swell", 7);
    fx ("Dirty Vocal Throw", 4, { { "tone", 0.4f } }, 1, { { "mix", 0.3f } }, "delay_to_reverb", 0);
    fx ("Cold Rack Wide Throw", 5, { { "width", 0.7f }, { "mix", 0.28f } }, 2, { { "width", 0.78f }, { "mix", 0.24f } }, "parallel", 0);
    fx ("Tape Witness Slapback", 4, { { "time", 140.0f }, { "feedback", 0.18f }, { "mix", 0.35f } }, 1, { { "mix", 0.18f } }, "delay_to_reverb", 0);
    fx ("Velvet Hall Vocal Bloom", 0, {}, 1, { { "mix", 0.3f } }, "delay_to_reverb", 0);
    fx ("Magnetic Noir Vocal", 3, { { "tone", 0.4f } }, 1, { { "tone", 0.42f }, { "mix", 0.28f } }, "delay_to_reverb", 0);
    fx ("Reverse Tail Vocal Pull", 0, {}, 4, { { "decay", 0.45f }, { "mix", 0.4f } }, "reverse_tail", 0);

    category = "Reverse Blooms";
    fx ("Reel Echo Reverse", 1, { { "feedback", 0.3f } }, 1, { { "mix", 0.32f } }, "delay_reverb_swell", 0);
    fx ("Velvet Hall Reverse Bloom", 0, {}, 1, { { "decay", 0.5f }, { "mix", 0.35f } }, "reverse_before_fx", 0);
    fx ("Reverse Tail Pull", 0, {}, 4, { { "decay", 0.45f }, { "mix", 0.4f } }, "reverse_tail", 0);
    fx ("Full Reverse Evidence", 4, { { "mix", 0.3f } }, 2, { { "mix", 0.3f } }, "delay_reverb_swell", 0);
    fx ("Parallel Dream Throw", 2, { { "mix", 0.3f } }, 3, { { "shimmer", 0.35f }, { "mix", 0.3f } }, "parallel", 0);
    fx ("Modern Space Reverse Pull", 0, {}, 2, { { "mix", 0.32f } }, "reverse_before_fx", 0);
    fx ("Ghost Shimmer Lift", 0, {}, 3, { { "shimmer", 0.5f }, { "decay", 0.6f }, { "mix", 0.4f } }, "reverse_before_fx", 12);

    category = "Drum FX";
    fx ("Snare Suckback", 0, {}, 4, { { "decay", 0.35f }, { "tone", 0.65f }, { "mix", 0.4f } }, "reverse_tail", 0);
    fx ("Reverse Crash Builder", 0, {}, 1, { { "decay", 0.65f }, { "mix", 0.4f } }, "reverse_before_fx", 0);
    fx ("Dirty Drum Pull", 6, { { "character", 0.5f }, { "mix", 0.25f } }, 2, { { "mix", 0.2f } }, "delay_reverb_swell", 0);
    fx ("Crushed Ping-Pong", 6, { { "character", 0.65f }, { "width", 0.85f }, { "mix", 0.35f } }, 0, {}, "delay_to_reverb", 0);
    fx ("Room Hit Reverse", 0, {}, 2, { { "mix", 0.35f } }, "reverse_tail", 0);
    fx ("Rust Spring Snare Throw", 0, {}, 5, { { "predly", 8.0f }, { "mix", 0.25f } }, "delay_to_reverb", 0);

    category = "Guitar Swells";
    fx ("Psychedelic Guitar Pull", 3, { { "mix", 0.25f } }, 3, { { "shimmer", 0.4f }, { "mix", 0.35f } }, "delay_reverb_swell", 0);
    fx ("Tape Witness Guitar Swell", 4, { { "tone", 0.4f } }, 1, { { "mix", 0.3f } }, "delay_reverb_swell", 0);
    fx ("Magnetic Drum Ghost Lead", 3, { { "mix", 0.28f } }, 1, { { "mix", 0.28f } }, "delay_to_reverb", 0);
    fx ("Reel Echo Guitar Bloom", 1, { { "mix", 0.28f } }, 1, { { "mix", 0.28f } }, "delay_to_reverb", 0);
    fx ("Phantom Plate Guitar Wash", 0, {}, 4, { { "mix", 0.3f } }, "delay_to_reverb", 0);

    category = "Synth / Cinematic";
    fx ("Cinematic Revenant", 0, {}, 3, { { "shimmer", 0.45f }, { "decay", 0.7f }, { "width", 0.85f }, { "mix", 0.4f } }, "reverse_before_fx", 0);
    fx ("Dark Chamber Pull", 0, {}, 1, { { "tone", 0.35f }, { "decay", 0.4f }, { "mix", 0.35f } }, "reverse_tail", 0);
    fx ("Deep Space Rise", 0, {}, 2, { { "decay", 0.6f }, { "width", 0.85f }, { "mix", 0.35f } }, "reverse_before_fx", 7);
    fx ("Ghost Shimmer Pad", 0, {}, 3, { { "shimmer", 0.4f }, { "width", 0.85f }, { "mix", 0.3f } }, "delay_to_reverb", 0);
    fx ("Modern Space Trailer Pull", 0, {}, 2, { { "decay", 0.7f }, { "width", 0.9f }, { "mix", 0.4f } }, "reverse_before_fx", 0);
    fx ("Wide Ghost Hall", 0, {}, 1, { { "width", 0.9f }, { "decay", 0.6f }, { "mix", 0.35f } }, "delay_to_reverb", 0);

    category = "Dirty Vault";
    fx ("Vault Delay Broken Clock", 6, { { "character", 0.6f }, { "movement", 0.6f }, { "mix", 0.3f } }, 0, {}, "delay_to_reverb", 0);
    fx ("Ember Loop Transition", 6, { { "character", 0.5f }, { "mix", 0.3f } }, 2, { { "mix", 0.2f } }, "delay_to_reverb", 0);
    fx ("8-Bit Evidence", 6, { { "character", 0.85f }, { "mix", 0.35f } }, 0, {}, "delay_to_reverb", 0);
    fx ("Haunted Buffer", 6, { { "character", 0.6f }, { "mix", 0.3f } }, 3, { { "shimmer", 0.4f }, { "mix", 0.3f } }, "delay_reverb_swell", 0);
    fx ("Dirty Reverse Artifact", 6, { { "character", 0.7f }, { "movement", 0.4f }, { "mix", 0.3f } }, 0, {}, "delay_swell", 0);
    fx ("Broken Converter Throw", 6, { { "character", 0.75f }, { "mix", 0.3f } }, 1, { { "mix", 0.2f } }, "delay_to_reverb", 0);

    category = "Clean Studio";
    fx ("Cold Rack Clean Throw", 5, { { "mix", 0.28f } }, 2, { { "mix", 0.22f } }, "delay_to_reverb", 0);
    fx ("Modern Space Vocal Depth", 0, {}, 2, { { "predly", 45.0f }, { "mix", 0.25f }, { "duck", 0.3f } }, "delay_to_reverb", 0);
    fx ("Velvet Hall Studio Throw", 1, { { "mix", 0.18f } }, 1, { { "mix", 0.25f } }, "delay_to_reverb", 0);
    fx ("Phantom Plate Vocal Sheen", 0, {}, 4, { { "tone", 0.65f }, { "duck", 0.25f }, { "mix", 0.24f } }, "delay_to_reverb", 0);
    fx ("Parallel Clean Bloom", 2, { { "mix", 0.28f } }, 2, { { "mix", 0.22f } }, "parallel", 0);

    category = "Experimental";
    fx ("Feedback Evidence Loop", 1, { { "feedback", 0.45f } }, 1, { { "mix", 0.3f } }, "feedback_verb_to_delay", 0);
    fx ("Full Reverse Mutation", 6, { { "character", 0.6f }, { "mix", 0.3f } }, 3, { { "shimmer", 0.5f }, { "mix", 0.4f } }, "delay_reverb_swell", 12);
    fx ("Redacted Memory", 6, { { "character", 0.7f }, { "mix", 0.3f } }, 1, { { "tone", 0.4f }, { "mix", 0.3f } }, "delay_reverb_swell", 0);
    fx ("Pitch Drop Witness", 4, { { "tone", 0.4f }, { "mix", 0.3f } }, 1, { { "mix", 0.3f } }, "delay_reverb_swell", -12);
    fx ("Wide Reverse Glitch", 6, { { "character", 0.65f }, { "width", 0.8f }, { "mix", 0.35f } }, 2, { { "width", 0.9f }, { "mix", 0.3f } }, "delay_reverb_swell", 0);

    return list;
}
} // namespace rvpreset
