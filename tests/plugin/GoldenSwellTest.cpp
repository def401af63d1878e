// The sound of every factory preset, locked: "Create Swell" of a fixed phrase
// must keep each edited swell's length, and its peak and energy per 100 ms
// within 1e-4 relative, against a table recorded from a known-good build.
// Set REVENANT_WRITE_GOLDEN=1 to record the table again (only after a change
// of sound that was meant).
#include "VaultTestSupport.h"
#include "state/FactoryPresets.h"
#include "support/PresetSwellRig.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
const juce::File kTable = juce::File (REVENANT_TEST_SOURCE_DIR).getChildFile ("fixtures/golden-swells.tsv");
constexpr double kTolerance = 1.0e-4;

juce::String formatRow (const juce::String& name, const presetswell::Summary& s)
{
    juce::StringArray energies;
    for (double e : s.energy)
        energies.add (juce::String::formatted ("%.10g", e));
    return name + "\t" + juce::String (s.length) + "\t" + juce::String::formatted ("%.9g", (double) s.peak) + "\t" + energies.joinIntoString (",");
}

double relativeDifference (double actual, double expected, double floor)
{
    return std::abs (actual - expected) / std::max (std::abs (expected), floor);
}

struct Rendered
{
    juce::String name;
    presetswell::Summary summary;
};

std::vector<Rendered> renderAll (presetswell::Rig& rig, const std::vector<rvpreset::FactoryDef>& presets)
{
    std::vector<Rendered> out;
    for (const auto& p : presets)
    {
        const int n = rig.createSwell (p.state);
        out.push_back ({ p.name, presetswell::summarise (rig.edited, n) });
    }
    return out;
}
} // namespace

TEST (GoldenSwells, EveryFactoryPresetSoundsAsRecorded)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vaulttest::ScratchDir scratch;
    const auto phrase = scratch / "phrase.wav";
    ASSERT_TRUE (presetswell::makeSource (phrase));
    presetswell::Rig rig;
    ASSERT_TRUE (rig.load (phrase));

    const auto presets = rvpreset::all();
    ASSERT_EQ (presets.size(), 58u);
    const auto rendered = renderAll (rig, presets);

    if (juce::SystemStats::getEnvironmentVariable ("REVENANT_WRITE_GOLDEN", {}).isNotEmpty())
    {
        juce::StringArray rows;
        for (const auto& r : rendered)
            rows.add (formatRow (r.name, r.summary));
        ASSERT_TRUE (kTable.replaceWithText (rows.joinIntoString ("\n") + "\n"));
        GTEST_SKIP() << "recorded " << kTable.getFullPathName();
    }

    juce::StringArray rows;
    rows.addLines (kTable.loadFileAsString());
    rows.removeEmptyStrings();
    ASSERT_EQ (rows.size(), (int) rendered.size()) << kTable.getFullPathName();

    double worst = 0.0;
    juce::String worstAt;
    for (size_t i = 0; i < rendered.size(); ++i)
    {
        const auto& r = rendered[i];
        juce::StringArray cells;
        cells.addTokens (rows[(int) i], "\t", "");
        ASSERT_EQ (cells.size(), 4);
        SCOPED_TRACE (r.name.toStdString());
        EXPECT_EQ (cells[0], r.name);
        ASSERT_EQ (cells[1].getIntValue(), r.summary.length);
        ASSERT_GT (r.summary.length, 0);
        EXPECT_LE (relativeDifference (r.summary.peak, cells[2].getDoubleValue(), 1.0e-9), kTolerance);

        juce::StringArray energies;
        energies.addTokens (cells[3], ",", "");
        ASSERT_EQ (energies.size(), (int) r.summary.energy.size());
        double loudest = 0.0;
        for (const auto& e : energies)
            loudest = std::max (loudest, e.getDoubleValue());
        // Windows more than 60 dB below the loudest one are compared against
        // that level: their rounding noise is not a change of sound.
        const double floor = std::max (1.0e-6 * loudest, 1.0e-20);
        for (int w = 0; w < energies.size(); ++w)
        {
            const double d = relativeDifference (r.summary.energy[(size_t) w], energies[w].getDoubleValue(), floor);
            EXPECT_LE (d, kTolerance) << "window " << w;
            if (d > worst)
            {
                worst = d;
                worstAt = r.name + " window " + juce::String (w);
            }
        }
    }
    std::printf ("largest relative energy difference: %.3g (%s)\n", worst, worstAt.toRawUTF8());
}

// A studio that has rendered other presets first, or a new one rendering on
// its own thread only, gives the same samples: nothing of one render leaks into
// the next, and the helper thread changes nothing.
TEST (GoldenSwells, RenderDoesNotDependOnWhatRanBeforeOrOnThreads)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vaulttest::ScratchDir scratch;
    const auto phrase = scratch / "phrase.wav";
    ASSERT_TRUE (presetswell::makeSource (phrase));

    const auto presets = rvpreset::all();
    std::vector<rvpreset::FactoryDef> picked;
    for (const auto* name : { "Parallel Dream Throw", "Rust Spring Snare Throw", "Pitch Drop Witness", "Feedback Evidence Loop" })
        for (const auto& p : presets)
            if (p.name == name)
                picked.push_back (p);
    ASSERT_EQ (picked.size(), 4u);
    // The delay layer too, rendered beside a reverb-first tail and taken from
    // the delay passes of the others.
    for (size_t i = 0; i < 4; ++i)
    {
        auto layered = picked[i];
        layered.name << " + delay layer";
        layered.state = layered.state.clone();
        layered.state.getDynamicObject()->setProperty ("delayBlend", 0.5);
        if (i == 2)
            layered.state.getDynamicObject()->setProperty ("routing", "reverb_swell");
        picked.push_back (layered);
    }

    presetswell::Rig used;
    ASSERT_TRUE (used.load (phrase));
    renderAll (used, { picked.rbegin(), picked.rend() }); // the others ran before each
    for (const auto& p : picked)
    {
        presetswell::Rig fresh;
        fresh.session.studio.setUseHelperThread (false);
        ASSERT_TRUE (fresh.load (phrase));
        const int n = fresh.createSwell (p.state);
        ASSERT_EQ (used.createSwell (p.state), n) << p.name;
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (fresh.edited.getReadPointer (c), used.edited.getReadPointer (c), sizeof (float) * (size_t) n), 0) << p.name;
    }
}

// The reverb fitting stops a pass once its reach can no longer move, and
// renders the reverb's input side once for all of its passes; neither may
// change a sample. Every other factory preset from a blip (passes stop seconds
// before their buffer ends), every one from two hits with a long silence
// between them (a quiet tail that is not the end), and every fourth from the
// phrase (the golden table holds the rest within its tolerance).
TEST (GoldenSwells, FittingShortcutsChangeNoSample)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vaulttest::ScratchDir scratch;
    const auto blip = scratch / "blip.wav", hits = scratch / "hits.wav", phrase = scratch / "phrase.wav";
    const auto sox = [] (const juce::String& args)
    { return vaulttest::run ("sox -D -n -r 48000 -c 2 -b 32 -e floating-point " + args + " >/dev/null 2>&1"); };
    ASSERT_TRUE (sox ("'" + blip.getFullPathName() + "' synth 0.05 pluck 330 gain -3"));
    ASSERT_TRUE (sox ("'" + hits.getFullPathName() + "' synth 0.05 pluck 220 pad 0 3 repeat 1 trim 0 3.1 gain -3"));
    ASSERT_TRUE (presetswell::makeSource (phrase));

    struct Case
    {
        juce::File source;
        float bars;
        size_t stride;
    };
    const auto presets = rvpreset::all();
    for (const auto& [source, bars, stride] : { Case { blip, 0.25f, 2 }, Case { hits, 0.25f, 1 }, Case { phrase, 2.0f, 4 } })
    {
        presetswell::Rig early, full;
        early.bars = full.bars = bars;
        full.session.studio.setFittingShortcuts (false);
        ASSERT_TRUE (early.load (source) && full.load (source));
        for (size_t i = 0; i < presets.size(); i += stride)
        {
            const auto& p = presets[i];
            SCOPED_TRACE ((source.getFileName() + ", " + p.name).toStdString());
            const int n = full.createSwell (p.state);
            ASSERT_GT (n, 0);
            ASSERT_EQ (early.createSwell (p.state), n);
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (std::memcmp (full.edited.getReadPointer (c), early.edited.getReadPointer (c), sizeof (float) * (size_t) n), 0);
        }
    }
}

// "Create Swell" again after a change the tail does not depend on (a blend,
// Pull, keep-pitch, an engine's Mix) takes the last tail as it is; any change it does depend on
// renders it again, and so does anything else that wrote the tail's buffers.
// Either way the swell is, sample for sample, the one a fresh studio makes.
TEST (GoldenSwells, AnUnchangedTailIsTakenAsItIsAndOnlyThen)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vaulttest::ScratchDir scratch;
    const auto phrase = scratch / "phrase.wav", other = scratch / "other.wav";
    ASSERT_TRUE (presetswell::makeSource (phrase));
    // Same length and format, one sample's worth of difference in sound.
    ASSERT_TRUE (vaulttest::run ("sox '" + phrase.getFullPathName() + "' '" + other.getFullPathName() + "' gain -0.1 >/dev/null 2>&1"));

    // Delay and reverb in parallel with the delay layer blended in: every
    // buffer the reuse keeps is in play.
    juce::var base;
    for (const auto& p : rvpreset::all())
        if (p.name == "Parallel Dream Throw")
            base = p.state.clone();
    ASSERT_TRUE (base.isObject());
    base.getDynamicObject()->setProperty ("delayBlend", 0.5);

    const auto with = [&base] (std::initializer_list<const char*> path, double value)
    {
        auto state = base.clone();
        auto* obj = state.getDynamicObject();
        const auto* key = path.begin();
        for (; key + 1 != path.end(); ++key)
        {
            if (! obj->getProperty (*key).isObject())
                obj->setProperty (*key, new juce::DynamicObject());
            obj = obj->getProperty (*key).getDynamicObject();
        }
        obj->setProperty (*key, value);
        return state;
    };
    struct Case
    {
        const char* what;
        juce::var state;
        float bars;
        bool reuse;
        bool keepPitch = true;
    };
    const Case cases[] {
        { "Create Swell again", base, 2.0f, true },
        { "delay blend", with ({ "delayBlend" }, 0.8), 2.0f, true },
        { "reverb blend", with ({ "reverbBlend" }, 0.4), 2.0f, true },
        { "delay bloom", with ({ "delaySwell" }, 0.9), 2.0f, true },
        { "pull", with ({ "macros", "swell" }, 0.9), 2.0f, true },
        { "keep pitch off", base, 2.0f, true, false },
        { "reverb mix (every pass sets it)", with ({ "reverb", "params", "mix" }, 0.9), 2.0f, true },
        { "delay blend off (no layer)", with ({ "delayBlend" }, 0.0), 2.0f, false },
        { "reverb tone", with ({ "reverb", "params", "tone" }, 0.2), 2.0f, false },
        { "delay feedback", with ({ "delay", "params", "feedback" }, 0.6), 2.0f, false },
        { "pitch", with ({ "pitch" }, 3.0), 2.0f, false },
        { "ringout", with ({ "macros", "ringout" }, 0.9), 2.0f, false },
        { "ghost", with ({ "macros", "ghost" }, 0.5), 2.0f, false },
        { "swell length", base, 1.0f, false },
    };

    presetswell::Rig warm, fresh;
    ASSERT_TRUE (warm.load (phrase) && fresh.load (phrase));
    auto& studio = warm.session.studio;
    const auto sameAsFresh = [&] (const juce::var& state, float bars, bool keepPitch = true)
    {
        warm.bars = fresh.bars = bars;
        studio.keepPitch = fresh.session.studio.keepPitch = keepPitch;
        const int n = warm.createSwell (state, false);
        ASSERT_GT (n, 0);
        ASSERT_EQ (fresh.createSwell (state), n);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (fresh.edited.getReadPointer (c), warm.edited.getReadPointer (c), sizeof (float) * (size_t) n), 0);
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        warm.bars = 2.0f;
        studio.keepPitch = true;
        warm.createSwell (base, false);
        const int before = studio.tailsRendered.load();
        sameAsFresh (k.state, k.bars, k.keepPitch);
        EXPECT_EQ (studio.tailsRendered.load() == before, k.reuse);
    }

    // What else writes the tail's buffers: the tail audition (its delay pass
    // goes through the layer's buffer), and new audio of the same length in
    // the source slot.
    warm.bars = 2.0f;
    warm.createSwell (base, false);
    {
        juce::AudioBuffer<float> audition (2, (int) (20 * presetswell::kRate));
        std::lock_guard<RenderLock> lock (warm.session.vault.getRenderLock());
        ASSERT_GT (studio.renderForwardTail (audition), 0);
    }
    int before = studio.tailsRendered.load();
    sameAsFresh (base, 2.0f);
    EXPECT_EQ (studio.tailsRendered.load(), before + 1) << "after the tail audition";

    ASSERT_TRUE (warm.load (other) && fresh.load (other));
    before = studio.tailsRendered.load();
    sameAsFresh (base, 2.0f);
    EXPECT_EQ (studio.tailsRendered.load(), before + 1) << "after new audio in the slot";
}
