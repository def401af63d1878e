/*
 * Builds the factory presets as state documents, each a tree of dynamic objects with top-level
 * settings and two nested engine objects. Knob values are put together in two passes, the layout's
 * defaults and then the preset's overrides, so an entry in the table lists only what differs from
 * the defaults. The live variant starts from an ordinary document and changes or adds keys on it.
 * The table is filled from top to bottom, and each entry takes the category that was set last
 * before it, so the order of the statements decides both the grouping and the order of the
 * returned list.
 */
#include "state/FactoryPresets.h"

#include "engines/layout/KnobLayouts.h"
#include "state/StateNames.h"

namespace rvpreset
{
namespace
{
// Works with any array whose elements have a label and a defaultValue, so the delay and the reverb
// layout can both pass through it. The result holds a value for each labelled knob, even when the
// overrides are empty.
template <typename Knob>
juce::var knobObject (const juce::Array<Knob>& layout, KnobOverrides overrides)
{
    // A new DynamicObject has no owner until a var wraps it at the return; from then on the
    // reference count frees it.
    auto* params = new juce::DynamicObject();
    // The defaults are read from the layout on each call, so changing a default there also changes
    // the presets that don't override that knob. Knobs with no label are skipped because a
    // property name can't be empty.
    for (const auto& knob : layout)
        if (knob.label.isNotEmpty())
            params->setProperty (knob.label.toLowerCase(), (double) knob.defaultValue);

    // Must run after the defaults, since setting an existing key replaces its value: with a
    // default under "mix", { "mix", 0.3f } leaves one "mix" at 0.3. If a key comes twice, the
    // later one wins. Keys are matched exactly, so one that equals no lower-case label is added as
    // an extra property and the knob keeps its default. The float is widened to double, so 0.3f is
    // stored as about 0.300000012 and doesn't compare equal to 0.3.
    for (const auto& [key, value] : overrides)
        params->setProperty (key, (double) value);

    return juce::var (params);
}

// Wraps one engine's knobs with the name of its flavor. The params var refers to a
// reference-counted object, so the engine shares that object and doesn't copy it.
juce::var engineObject (const juce::String& flavorName, juce::var params)
{
    auto* engine = new juce::DynamicObject();
    engine->setProperty ("flavor", flavorName);
    engine->setProperty ("params", params);
    return juce::var (engine);
}
} // namespace

// Each call creates new objects for the document, both engines and their params, so two presets
// never share state. The overrides are read during the call and not kept, which lets callers pass
// temporary braced lists.
juce::var buildState (int delayFlavor, KnobOverrides delayParams, int reverbFlavor, KnobOverrides reverbParams, const char* routing, float pitch)
{
    auto* doc = new juce::DynamicObject();
    doc->setProperty ("schema", 1);
    // A fixed string written into each document; it doesn't follow the version of the build.
    doc->setProperty ("plugin", "1.0.0");
    doc->setProperty ("output", 0.0);
    doc->setProperty ("pitch", (double) pitch);
    doc->setProperty ("land", false);
    // The key is written even when routing is null, so a reader finds an empty string and not a
    // missing property.
    doc->setProperty ("routing", routing != nullptr ? juce::String (routing) : juce::String());
    doc->setProperty ("liveMode", false);
    // The same number picks both the flavor name and the knob layout, which keeps the two in step.
    // Flavor 0 takes this path too, so a preset without a delay still has a "delay" object.
    doc->setProperty ("delay", engineObject (delayFlavorName (delayFlavor), knobObject (delayKnobLayout (delayFlavor), delayParams)));
    doc->setProperty ("reverb", engineObject (reverbFlavorName (reverbFlavor), knobObject (reverbKnobLayout (reverbFlavor), reverbParams)));
    return juce::var (doc);
}

// Reuses buildState so that the shared keys are defined in one place. The live keys exist only in
// documents made here; those from buildState have liveMode false and no liveTime, liveFeel,
// liveShape, liveMix, liveWet or liveDry.
juce::var buildLive (int reverbFlavor, KnobOverrides reverbParams, int liveTime, int liveFeel, float liveShape, float liveMix, float pitch)
{
    auto state = buildState (0, {}, reverbFlavor, reverbParams, "reverb_swell", pitch);
    // A borrowed pointer to the object that state owns, valid while state lives. Writes through it
    // change the document that is returned.
    auto* doc = state.getDynamicObject();
    // Replaces the false that buildState wrote; the properties after it are new keys.
    doc->setProperty ("liveMode", true);
    doc->setProperty ("liveTime", liveTime);
    doc->setProperty ("liveFeel", liveFeel);
    doc->setProperty ("liveShape", (double) liveShape);
    // Separate from the reverb's own "mix" knob, which stays at its layout default unless
    // reverbParams overrides it.
    doc->setProperty ("liveMix", (double) liveMix);
    doc->setProperty ("liveWet", 1.0);
    doc->setProperty ("liveDry", 1.0);
    return state;
}

// Entries are returned in the order they are added, so inserting one in the middle shifts the
// index of those after it.
std::vector<FactoryDef> all()
{
    // Flavor numbers: delay 1 Reel Echo, 2 Digital Pedal, 3 Magnetic Drum,
    // 4 Tape Witness, 5 Cold Rack, 6 Vault Delay; reverb 1 Velvet Hall,
    // 2 Modern Space, 3 Ghost Shimmer, 4 Phantom Plate, 5 Rust Spring.
    std::vector<FactoryDef> list;
    // The number of entries below: 1 + 10 + 7 + 7 + 6 + 5 + 6 + 6 + 5 + 5 = 58. It only saves
    // reallocations; with more entries the vector still grows by itself.
    list.reserve (58);
    // Both lambdas capture this by reference and copy its value when called, so it must be
    // assigned before the first entry of a section.
    juce::String category;

    // Adds an ordinary preset. The names and purposes become juce::String from plain char
    // pointers, which JUCE expects to be ASCII, so other characters need an explicit UTF-8
    // conversion.
    const auto fx = [&] (const char* name, int delay, KnobOverrides delayKnobs, int reverb, KnobOverrides reverbKnobs, const char* routing, float pitch, const char* purpose)
    {
        list.push_back ({ name, category, buildState (delay, delayKnobs, reverb, reverbKnobs, routing, pitch), purpose });
    };
    // Adds a live preset. Time and feel are neighbouring ints, as are shape, mix and pitch among
    // the floats, so swapped arguments still compile.
    const auto live = [&] (const char* name, int reverb, KnobOverrides reverbKnobs, int time, int feel, float shape, float mix, float pitch, const char* purpose)
    {
        list.push_back ({ name, category, buildLive (reverb, reverbKnobs, time, feel, shape, mix, pitch), purpose });
    };

    category = "Utility / Init";
    fx ("INIT - Clean Revenant", 0, {}, 1, { { "mix", 0.3f } }, "reverb_swell", 0, "A neutral start: a plain Velvet Hall swell to build your own from.");

    // Live time: 1 "1/16", 2 "1/8", 3 "1/4", 4 "1/2", 5 "1 Bar", 6 "2 Bars"; feel 1 dotted.
    category = "Live Preverb";
    // Read as reverb 3 with no overrides, time 3 (a quarter note), feel 0, shape 0.5, live mix 0.4
    // and pitch 0.
    live ("Vocal Lift", 3, {}, 3, 0, 0.5f, 0.4f, 0, "A shimmering quarter-note swell into every vocal line, live while the song plays.");
    live ("Guitar Swell", 1, {}, 3, 0, 0.5f, 0.4f, 0, "A warm hall swell into each chord or note of a guitar part, live.");
    live ("Snare Halo", 4, { { "tone", 0.66f } }, 2, 0, 0.4f, 0.3f, 0, "A short, bright plate breath into every snare hit, live.");
    live ("808 Sub Bloom", 1, { { "tone", 0.34f } }, 4, 0, 0.56f, 0.35f, 0, "A dark half-note bloom into 808s and bass hits, kept low and warm.");
    // Pitch is in semitones: 12 doubles the frequency, and time 5 makes the rise one bar long.
    live ("Big Riser", 3, {}, 5, 0, 0.82f, 0.5f, 12, "A one-bar shimmer riser an octave up, for drops and section changes.");
    live ("Tight Transition", 2, {}, 2, 0, 0.5f, 0.35f, 0, "A short eighth-note room swell that glues quick transitions.");
    live ("Cathedral Rise", 1, { { "tone", 0.42f } }, 6, 0, 0.7f, 0.45f, 0, "A slow two-bar hall swell for intros, pads and big endings.");
    // Time 2 with feel 1 is a dotted eighth: 1/8 times 1.5, or 3/16 of a whole note.
    live ("Dotted Pulse", 3, {}, 2, 1, 0.5f, 0.35f, 0, "A dotted-eighth shimmer swell that adds a rhythmic push to vocals and synths.");
    live ("Micro Shimmer", 3, {}, 1, 0, 0.42f, 0.3f, 0, "A tiny sixteenth-note sparkle ahead of plucks, hats and fast vocals.");
    live ("Plate Vocal Air", 4, { { "tone", 0.72f } }, 3, 0, 0.5f, 0.35f, 0, "A bright plate breath into vocals, airy rather than washy.");

    category = "Vocal Throws";
    // Seven semitones give a ratio of about 1.498, close to a perfect fifth.
    fx ("Ghost Vocal Rise", 0, {}, 3, { { "shimmer", 0.4f }, { "mix", 0.35f } }, "reverb_swell", 7, "A haunted shimmer rise a fifth up into a vocal phrase.");
    fx ("Dirty Vocal Throw", 4, { { "tone", 0.4f } }, 1, { { "mix", 0.3f } }, "delay_to_reverb", 0, "A gritty tape echo into a hall, for throws on the last word of a line.");
    fx ("Cold Rack Wide Throw", 5, { { "width", 0.7f }, { "mix", 0.28f } }, 2, { { "width", 0.78f }, { "mix", 0.24f } }, "parallel", 0, "A wide, clean rack echo beside a modern room, for big stereo vocal throws.");
    // Overrides use each knob's own units, so a time of 140 stands beside a feedback of 0.18;
    // nothing here scales or clamps them.
    fx ("Tape Witness Slapback", 4, { { "time", 140.0f }, { "feedback", 0.18f }, { "mix", 0.35f } }, 1, { { "mix", 0.18f } }, "delay_to_reverb", 0, "A short tape slap into a small hall: a rockabilly-style lead-in.");
    fx ("Velvet Hall Vocal Bloom", 0, {}, 1, { { "mix", 0.3f } }, "delay_to_reverb", 0, "A smooth hall bloom into a vocal phrase, with no echoes.");
    fx ("Magnetic Noir Vocal", 3, { { "tone", 0.4f } }, 1, { { "tone", 0.42f }, { "mix", 0.28f } }, "delay_to_reverb", 0, "A dark drum-echo into a dim hall, for moody, late-night vocals.");
    fx ("Reverse Tail Vocal Pull", 0, {}, 4, { { "decay", 0.45f }, { "mix", 0.4f } }, "reverse_tail", 0, "The classic sucked-in plate pull into a vocal phrase.");

    category = "Reverse Blooms";
    fx ("Reel Echo Reverse", 1, { { "feedback", 0.3f } }, 1, { { "mix", 0.32f } }, "delay_reverb_swell", 0, "Reversed tape echoes washed in a hall: repeats that rise into the phrase.");
    fx ("Velvet Hall Reverse Bloom", 0, {}, 1, { { "decay", 0.5f }, { "mix", 0.35f } }, "reverse_before_fx", 0, "A full, smooth reverse-reverb bloom: the first preset to try on anything.");
    // Has the same state as "Reverse Tail Vocal Pull" and differs only in name, category and
    // purpose, so a state alone doesn't identify its preset.
    fx ("Reverse Tail Pull", 0, {}, 4, { { "decay", 0.45f }, { "mix", 0.4f } }, "reverse_tail", 0, "A tight plate pull that lands hard on the hit.");
    fx ("Full Reverse Evidence", 4, { { "mix", 0.3f } }, 2, { { "mix", 0.3f } }, "delay_reverb_swell", 0, "Tape echoes and a modern room reversed together: a dense, textured rise.");
    fx ("Parallel Dream Throw", 2, { { "mix", 0.3f } }, 3, { { "shimmer", 0.35f }, { "mix", 0.3f } }, "parallel", 0, "Digital echoes and shimmer side by side: a dreamy, floating rise.");
    fx ("Modern Space Reverse Pull", 0, {}, 2, { { "mix", 0.32f } }, "reverse_before_fx", 0, "A clean, modern room reversed: a neutral pull for any source.");
    fx ("Ghost Shimmer Lift", 0, {}, 3, { { "shimmer", 0.5f }, { "decay", 0.6f }, { "mix", 0.4f } }, "reverse_before_fx", 12, "A long shimmer rise an octave up: ethereal lifts into choruses.");

    category = "Drum FX";
    fx ("Snare Suckback", 0, {}, 4, { { "decay", 0.35f }, { "tone", 0.65f }, { "mix", 0.4f } }, "reverse_tail", 0, "The reverse snare: a short, bright plate sucked into the hit.");
    fx ("Reverse Crash Builder", 0, {}, 1, { { "decay", 0.65f }, { "mix", 0.4f } }, "reverse_before_fx", 0, "A long hall rise that turns a crash or a hit into a build-up.");
    fx ("Dirty Drum Pull", 6, { { "character", 0.5f }, { "mix", 0.25f } }, 2, { { "mix", 0.2f } }, "delay_reverb_swell", 0, "Lo-fi echoes and a room reversed into drum hits and fills.");
    // Reverb 0 with an empty list is the mirror of the presets with delay 0: the echoes work alone
    // although the routing string names both engines.
    fx ("Crushed Ping-Pong", 6, { { "character", 0.65f }, { "width", 0.85f }, { "mix", 0.35f } }, 0, {}, "delay_to_reverb", 0, "Crushed, bit-reduced echoes with no reverb: a gritty, wide lead-in for drums.");
    fx ("Room Hit Reverse", 0, {}, 2, { { "mix", 0.35f } }, "reverse_tail", 0, "A short, natural room reversed into single drum hits.");
    fx ("Rust Spring Snare Throw", 0, {}, 5, { { "predly", 8.0f }, { "mix", 0.25f } }, "delay_to_reverb", 0, "A twangy spring reversed into a snare: vintage and surf-style.");

    category = "Guitar Swells";
    fx ("Psychedelic Guitar Pull", 3, { { "mix", 0.25f } }, 3, { { "shimmer", 0.4f }, { "mix", 0.35f } }, "delay_reverb_swell", 0, "Drum echoes into shimmer, reversed: a swirling, psychedelic rise for guitars.");
    fx ("Tape Witness Guitar Swell", 4, { { "tone", 0.4f } }, 1, { { "mix", 0.3f } }, "delay_reverb_swell", 0, "Warm tape echoes into a hall, reversed: a vintage guitar swell.");
    fx ("Magnetic Drum Ghost Lead", 3, { { "mix", 0.28f } }, 1, { { "mix", 0.28f } }, "delay_to_reverb", 0, "Drum echoes into a hall for ghostly lead lines.");
    fx ("Reel Echo Guitar Bloom", 1, { { "mix", 0.28f } }, 1, { { "mix", 0.28f } }, "delay_to_reverb", 0, "Tape echoes into a hall: a soft bloom into guitar chords.");
    fx ("Phantom Plate Guitar Wash", 0, {}, 4, { { "mix", 0.3f } }, "delay_to_reverb", 0, "A wide plate wash into guitars, with no echoes.");

    category = "Synth / Cinematic";
    fx ("Cinematic Revenant", 0, {}, 3, { { "shimmer", 0.45f }, { "decay", 0.7f }, { "width", 0.85f }, { "mix", 0.4f } }, "reverse_before_fx", 0, "A long, wide shimmer rise for trailers and film cues.");
    fx ("Dark Chamber Pull", 0, {}, 1, { { "tone", 0.35f }, { "decay", 0.4f }, { "mix", 0.35f } }, "reverse_tail", 0, "A dark, close hall pull for tension and horror cues.");
    fx ("Deep Space Rise", 0, {}, 2, { { "decay", 0.6f }, { "width", 0.85f }, { "mix", 0.35f } }, "reverse_before_fx", 7, "A wide modern space rising a fifth up: sci-fi pads and atmospheres.");
    fx ("Ghost Shimmer Pad", 0, {}, 3, { { "shimmer", 0.4f }, { "width", 0.85f }, { "mix", 0.3f } }, "delay_to_reverb", 0, "A wide shimmer swell that turns synths into pads.");
    fx ("Modern Space Trailer Pull", 0, {}, 2, { { "decay", 0.7f }, { "width", 0.9f }, { "mix", 0.4f } }, "reverse_before_fx", 0, "A huge, wide modern space pull for trailer hits.");
    fx ("Wide Ghost Hall", 0, {}, 1, { { "width", 0.9f }, { "decay", 0.6f }, { "mix", 0.35f } }, "delay_to_reverb", 0, "A very wide hall rise for synths and cinematic pads.");

    category = "Dirty Vault";
    fx ("Vault Delay Broken Clock", 6, { { "character", 0.6f }, { "movement", 0.6f }, { "mix", 0.3f } }, 0, {}, "delay_to_reverb", 0, "Jittery, wobbling lo-fi echoes reversed: a broken, unsteady lead-in.");
    fx ("Ember Loop Transition", 6, { { "character", 0.5f }, { "mix", 0.3f } }, 2, { { "mix", 0.2f } }, "delay_to_reverb", 0, "Lo-fi echoes into a room, for transitions between loops.");
    fx ("8-Bit Evidence", 6, { { "character", 0.85f }, { "mix", 0.35f } }, 0, {}, "delay_to_reverb", 0, "Heavily crushed echoes: an 8-bit, video-game style lead-in.");
    fx ("Haunted Buffer", 6, { { "character", 0.6f }, { "mix", 0.3f } }, 3, { { "shimmer", 0.4f }, { "mix", 0.3f } }, "delay_reverb_swell", 0, "Glitchy echoes into shimmer: a haunted, digital rise.");
    fx ("Dirty Reverse Artifact", 6, { { "character", 0.7f }, { "movement", 0.4f }, { "mix", 0.3f } }, 0, {}, "delay_swell", 0, "Lo-fi echoes alone, reversed: a rough, stuttering pull.");
    fx ("Broken Converter Throw", 6, { { "character", 0.75f }, { "mix", 0.3f } }, 1, { { "mix", 0.2f } }, "delay_to_reverb", 0, "Crushed echoes into a hall: a degraded, broken-gear throw.");

    category = "Clean Studio";
    fx ("Cold Rack Clean Throw", 5, { { "mix", 0.28f } }, 2, { { "mix", 0.22f } }, "delay_to_reverb", 0, "Clean rack echoes into a modern room: a polished mix throw.");
    fx ("Modern Space Vocal Depth", 0, {}, 2, { { "predly", 45.0f }, { "mix", 0.25f }, { "duck", 0.3f } }, "delay_to_reverb", 0, "A ducked modern room with a long pre-delay: depth behind a vocal, not wash.");
    fx ("Velvet Hall Studio Throw", 1, { { "mix", 0.18f } }, 1, { { "mix", 0.25f } }, "delay_to_reverb", 0, "A gentle tape echo into a hall: a subtle studio throw.");
    fx ("Phantom Plate Vocal Sheen", 0, {}, 4, { { "tone", 0.65f }, { "duck", 0.25f }, { "mix", 0.24f } }, "delay_to_reverb", 0, "A bright, ducked plate that gives vocals sheen.");
    fx ("Parallel Clean Bloom", 2, { { "mix", 0.28f } }, 2, { { "mix", 0.22f } }, "parallel", 0, "Clean digital echoes beside a modern room: an open, clean bloom.");

    category = "Experimental";
    fx ("Feedback Evidence Loop", 1, { { "feedback", 0.45f } }, 1, { { "mix", 0.3f } }, "feedback_verb_to_delay", 0, "A hall fed into high-feedback tape echoes: a long, looping rise.");
    fx ("Full Reverse Mutation", 6, { { "character", 0.6f }, { "mix", 0.3f } }, 3, { { "shimmer", 0.5f }, { "mix", 0.4f } }, "delay_reverb_swell", 12, "Lo-fi echoes into shimmer an octave up: a mutated, alien rise.");
    fx ("Redacted Memory", 6, { { "character", 0.7f }, { "mix", 0.3f } }, 1, { { "tone", 0.4f }, { "mix", 0.3f } }, "delay_reverb_swell", 0, "Crushed echoes into a dark hall: a faded-memory texture.");
    // The one negative pitch in the table: -12 semitones halves the frequency.
    fx ("Pitch Drop Witness", 4, { { "tone", 0.4f }, { "mix", 0.3f } }, 1, { { "mix", 0.3f } }, "delay_reverb_swell", -12, "Tape echoes into a hall an octave down: a dark, heavy lead-in.");
    fx ("Wide Reverse Glitch", 6, { { "character", 0.65f }, { "width", 0.8f }, { "mix", 0.35f } }, 2, { { "width", 0.9f }, { "mix", 0.3f } }, "delay_reverb_swell", 0, "Wide lo-fi echoes into a wide room: a glitchy stereo rise.");

    // Copying an entry later copies only the reference in its state, so a change made through one
    // copy shows in the others. Call all() again or clone the var to get an independent document.
    return list;
}
} // namespace rvpreset
