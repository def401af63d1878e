/*
 * Holds the knob tables of the delay and reverb flavors and copies one row into a new array of
 * records on each call. Delay and reverb differ only in table, flavor count and record type, so
 * one template builds both layouts and another searches both. A knob's place in its row is also
 * the index of its value in an engine pass, so reordering a row changes which parameter a stored
 * value reaches. The labels are what the passes adjust by, so renaming one can silently end an
 * adjustment.
 */
#include "engines/layout/KnobLayouts.h"

namespace
{
struct KnobDef
{
    const char* label;
    float minimum, maximum, defaultValue;
};

// Delay flavors 1..6; Digital Pedal swaps Mix and Duck and calls its LFO "Mod".
const KnobDef kDelayLayouts[6][8] = {
    { { "Time", 1, 2000, 500 }, { "Feedback", 0, 0.95f, 0.28f }, { "Tone", 0, 1, 0.55f }, { "Character", 0, 1, 0.35f }, { "Movement", 0, 1, 0.2f }, { "Width", 0, 1, 0.45f }, { "Duck", 0, 1, 0.15f }, { "Mix", 0, 1, 0.25f } },
    { { "Time", 1, 2000, 350 }, { "Feedback", 0, 0.95f, 0.4f }, { "Tone", 0, 1, 0.5f }, { "Character", 0, 1, 0.2f }, { "Mod", 0, 1, 0.0f }, { "Width", 0, 1, 0.5f }, { "Mix", 0, 1, 0.4f }, { "Duck", 0, 1, 0.0f } },
    { { "Time", 1, 2000, 500 }, { "Feedback", 0, 0.95f, 0.32f }, { "Tone", 0, 1, 0.5f }, { "Character", 0, 1, 0.4f }, { "Movement", 0, 1, 0.25f }, { "Width", 0, 1, 0.5f }, { "Duck", 0, 1, 0.15f }, { "Mix", 0, 1, 0.25f } },
    { { "Time", 1, 2000, 300 }, { "Feedback", 0, 0.95f, 0.3f }, { "Tone", 0, 1, 0.5f }, { "Character", 0, 1, 0.45f }, { "Movement", 0, 1, 0.2f }, { "Width", 0, 1, 0.35f }, { "Duck", 0, 1, 0.12f }, { "Mix", 0, 1, 0.3f } },
    { { "Time", 1, 2000, 500 }, { "Feedback", 0, 0.95f, 0.3f }, { "Tone", 0, 1, 0.6f }, { "Character", 0, 1, 0.3f }, { "Movement", 0, 1, 0.2f }, { "Width", 0, 1, 0.6f }, { "Duck", 0, 1, 0.2f }, { "Mix", 0, 1, 0.25f } },
    { { "Time", 1, 2000, 500 }, { "Feedback", 0, 0.95f, 0.3f }, { "Tone", 0, 1, 0.45f }, { "Character", 0, 1, 0.35f }, { "Movement", 0, 1, 0.2f }, { "Width", 0, 1, 0.45f }, { "Duck", 0, 1, 0.2f }, { "Mix", 0, 1, 0.25f } },
};

// Reverb flavors 1..5; Ghost Shimmer has "Shimmer" where the others have "Duck".
const KnobDef kReverbLayouts[5][10] = {
    { { "Size", 0, 1, 0.55f }, { "Decay", 0, 1, 0.35f }, { "PreDly", 0, 250, 20 }, { "Tone", 0, 1, 0.66f }, { "Diffuse", 0, 1, 0.72f }, { "Mod", 0, 1, 0.25f }, { "Width", 0, 1, 0.7f }, { "Mix", 0, 1, 0.25f }, { "Duck", 0, 1, 0.2f }, { "Output", -24, 12, 0 } },
    { { "Size", 0, 1, 0.5f }, { "Decay", 0, 1, 0.32f }, { "PreDly", 0, 200, 15 }, { "Tone", 0, 1, 0.55f }, { "Diffuse", 0, 1, 0.55f }, { "Mod", 0, 1, 0.15f }, { "Width", 0, 1, 0.65f }, { "Mix", 0, 1, 0.22f }, { "Duck", 0, 1, 0.15f }, { "Output", -24, 12, 0 } },
    { { "Size", 0, 1, 0.65f }, { "Decay", 0, 1, 0.55f }, { "PreDly", 0, 150, 35 }, { "Tone", 0, 1, 0.6f }, { "Diffuse", 0, 1, 0.75f }, { "Mod", 0, 1, 0.3f }, { "Width", 0, 1, 0.8f }, { "Mix", 0, 1, 0.28f }, { "Shimmer", 0, 1, 0.35f }, { "Output", -24, 12, 0 } },
    { { "Size", 0, 1, 0.55f }, { "Decay", 0, 1, 0.42f }, { "PreDly", 0, 120, 22 }, { "Tone", 0, 1, 0.58f }, { "Diffuse", 0, 1, 0.85f }, { "Mod", 0, 1, 0.18f }, { "Width", 0, 1, 0.72f }, { "Mix", 0, 1, 0.24f }, { "Duck", 0, 1, 0.18f }, { "Output", -24, 12, 0 } },
    { { "Size", 0, 1, 0.45f }, { "Decay", 0, 1, 0.38f }, { "PreDly", 0, 80, 12 }, { "Tone", 0, 1, 0.52f }, { "Diffuse", 0, 1, 0.42f }, { "Mod", 0, 1, 0.2f }, { "Width", 0, 1, 0.58f }, { "Mix", 0, 1, 0.22f }, { "Duck", 0, 1, 0.12f }, { "Output", -24, 12, 0 } },
};

// Knob appears only in the result, so the caller has to name it; N is deduced from the table's row
// width. Each call returns N records, and for a flavor outside 1..numFlavors they keep their
// member defaults: an empty label and the range 0..1.
template <typename Knob, size_t N>
juce::Array<Knob> makeLayout (const KnobDef (*table)[N], int numFlavors, int flavor)
{
    juce::Array<Knob> layout;
    for (size_t i = 0; i < N; ++i)
    {
        Knob k;
        if (flavor >= 1 && flavor <= numFlavors)
        {
            // Flavors count from 1 because 0 has no row: flavor 3 reads row 2.
            const auto& d = table[flavor - 1][i];
            k.label = d.label;
            k.minimum = d.minimum;
            k.maximum = d.maximum;
            k.defaultValue = d.defaultValue;
        }
        layout.add (k);
    }
    return layout;
}

template <typename Knob>
int findKnob (const juce::Array<Knob>& layout, const juce::String& label)
{
    // The first match wins. Unused slots are skipped, so a search for an empty label gives -1 and
    // not the first unused slot. Positions depend on the flavor: "duck" is found at 6 in delay
    // flavor 1 but at 7 in flavor 2.
    for (int i = 0; i < layout.size(); ++i)
        if (layout.getReference (i).label.isNotEmpty() && layout.getReference (i).label.equalsIgnoreCase (label))
            return i;
    return -1;
}
} // namespace

// The 6 here and the 5 below are the tables' row counts. The template cannot check them, so they
// must change along with the tables.
juce::Array<DelayKnob> delayKnobLayout (int flavor) { return makeLayout<DelayKnob> (kDelayLayouts, 6, flavor); }
juce::Array<ReverbKnob> reverbKnobLayout (int flavor) { return makeLayout<ReverbKnob> (kReverbLayouts, 5, flavor); }
int findDelayKnob (const juce::Array<DelayKnob>& layout, const juce::String& label) { return findKnob (layout, label); }
int findReverbKnob (const juce::Array<ReverbKnob>& layout, const juce::String& label) { return findKnob (layout, label); }
