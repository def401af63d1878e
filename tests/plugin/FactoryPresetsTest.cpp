/*
 * Checks the factory presets against a table written out as text, one row per preset in the same
 * order. parseKnobs turns a knob cell into overrides, and expectKnobObject lays them over the
 * defaults of the flavor's layout to get the values a preset must hold. The remaining tests pin a
 * few presets by name, show that two calls of rvpreset::all() share no state, and cover the
 * fallbacks of buildState and of the conversions between names and numbers.
 */
#include "state/FactoryPresets.h"
#include "engines/layout/KnobLayouts.h"
#include "state/StateNames.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// category | name | delay flavor | delay knobs | reverb flavor | reverb knobs | routing | tail type | pitch
// category | name | live | reverb flavor | reverb knobs | live time | feel | shape | mix | pitch
const char* const kExpectedPresets[] = {
    "Utility / Init|INIT - Clean Revenant|0||1|mix 0.3|reverb_swell|0|0",
    "Live Preverb|Vocal Lift|live|3||3|0|0.5|0.4|0",
    "Live Preverb|Guitar Swell|live|1||3|0|0.5|0.4|0",
    "Live Preverb|Snare Halo|live|4|tone 0.66|2|0|0.4|0.3|0",
    "Live Preverb|808 Sub Bloom|live|1|tone 0.34|4|0|0.56|0.35|0",
    "Live Preverb|Big Riser|live|3||5|0|0.82|0.5|12",
    "Live Preverb|Tight Transition|live|2||2|0|0.5|0.35|0",
    "Live Preverb|Cathedral Rise|live|1|tone 0.42|6|0|0.7|0.45|0",
    "Live Preverb|Dotted Pulse|live|3||2|1|0.5|0.35|0",
    "Live Preverb|Micro Shimmer|live|3||1|0|0.42|0.3|0",
    "Live Preverb|Plate Vocal Air|live|4|tone 0.72|3|0|0.5|0.35|0",
    "Vocal Throws|Ghost Vocal Rise|0||3|shimmer 0.4, mix 0.35|reverb_swell|0|7",
    "Vocal Throws|Dirty Vocal Throw|4|tone 0.4|1|mix 0.3|delay_to_reverb|2|0",
    "Vocal Throws|Cold Rack Wide Throw|5|width 0.7, mix 0.28|2|width 0.78, mix 0.24|parallel|4|0",
    "Vocal Throws|Tape Witness Slapback|4|time 140, feedback 0.18, mix 0.35|1|mix 0.18|delay_to_reverb|2|0",
    "Vocal Throws|Velvet Hall Vocal Bloom|0||1|mix 0.3|delay_to_reverb|2|0",
    "Vocal Throws|Magnetic Noir Vocal|3|tone 0.4|1|tone 0.42, mix 0.28|delay_to_reverb|2|0",
    "Vocal Throws|Reverse Tail Vocal Pull|0||4|decay 0.45, mix 0.4|reverse_tail|0|0",
    "Reverse Blooms|Reel Echo Reverse|1|feedback 0.3|1|mix 0.32|delay_reverb_swell|2|0",
    "Reverse Blooms|Velvet Hall Reverse Bloom|0||1|decay 0.5, mix 0.35|reverse_before_fx|0|0",
    "Reverse Blooms|Reverse Tail Pull|0||4|decay 0.45, mix 0.4|reverse_tail|0|0",
    "Reverse Blooms|Full Reverse Evidence|4|mix 0.3|2|mix 0.3|delay_reverb_swell|2|0",
    "Reverse Blooms|Parallel Dream Throw|2|mix 0.3|3|shimmer 0.35, mix 0.3|parallel|4|0",
    "Reverse Blooms|Modern Space Reverse Pull|0||2|mix 0.32|reverse_before_fx|0|0",
    "Reverse Blooms|Ghost Shimmer Lift|0||3|shimmer 0.5, decay 0.6, mix 0.4|reverse_before_fx|0|12",
    "Drum FX|Snare Suckback|0||4|decay 0.35, tone 0.65, mix 0.4|reverse_tail|0|0",
    "Drum FX|Reverse Crash Builder|0||1|decay 0.65, mix 0.4|reverse_before_fx|0|0",
    "Drum FX|Dirty Drum Pull|6|character 0.5, mix 0.25|2|mix 0.2|delay_reverb_swell|2|0",
    "Drum FX|Crushed Ping-Pong|6|character 0.65, width 0.85, mix 0.35|0||delay_to_reverb|2|0",
    "Drum FX|Room Hit Reverse|0||2|mix 0.35|reverse_tail|0|0",
    "Drum FX|Rust Spring Snare Throw|0||5|predly 8, mix 0.25|delay_to_reverb|2|0",
    "Guitar Swells|Psychedelic Guitar Pull|3|mix 0.25|3|shimmer 0.4, mix 0.35|delay_reverb_swell|2|0",
    "Guitar Swells|Tape Witness Guitar Swell|4|tone 0.4|1|mix 0.3|delay_reverb_swell|2|0",
    "Guitar Swells|Magnetic Drum Ghost Lead|3|mix 0.28|1|mix 0.28|delay_to_reverb|2|0",
    "Guitar Swells|Reel Echo Guitar Bloom|1|mix 0.28|1|mix 0.28|delay_to_reverb|2|0",
    "Guitar Swells|Phantom Plate Guitar Wash|0||4|mix 0.3|delay_to_reverb|2|0",
    "Synth / Cinematic|Cinematic Revenant|0||3|shimmer 0.45, decay 0.7, width 0.85, mix 0.4|reverse_before_fx|0|0",
    "Synth / Cinematic|Dark Chamber Pull|0||1|tone 0.35, decay 0.4, mix 0.35|reverse_tail|0|0",
    "Synth / Cinematic|Deep Space Rise|0||2|decay 0.6, width 0.85, mix 0.35|reverse_before_fx|0|7",
    "Synth / Cinematic|Ghost Shimmer Pad|0||3|shimmer 0.4, width 0.85, mix 0.3|delay_to_reverb|2|0",
    "Synth / Cinematic|Modern Space Trailer Pull|0||2|decay 0.7, width 0.9, mix 0.4|reverse_before_fx|0|0",
    "Synth / Cinematic|Wide Ghost Hall|0||1|width 0.9, decay 0.6, mix 0.35|delay_to_reverb|2|0",
    "Dirty Vault|Vault Delay Broken Clock|6|character 0.6, movement 0.6, mix 0.3|0||delay_to_reverb|2|0",
    "Dirty Vault|Ember Loop Transition|6|character 0.5, mix 0.3|2|mix 0.2|delay_to_reverb|2|0",
    "Dirty Vault|8-Bit Evidence|6|character 0.85, mix 0.35|0||delay_to_reverb|2|0",
    "Dirty Vault|Haunted Buffer|6|character 0.6, mix 0.3|3|shimmer 0.4, mix 0.3|delay_reverb_swell|2|0",
    "Dirty Vault|Dirty Reverse Artifact|6|character 0.7, movement 0.4, mix 0.3|0||delay_swell|1|0",
    "Dirty Vault|Broken Converter Throw|6|character 0.75, mix 0.3|1|mix 0.2|delay_to_reverb|2|0",
    "Clean Studio|Cold Rack Clean Throw|5|mix 0.28|2|mix 0.22|delay_to_reverb|2|0",
    "Clean Studio|Modern Space Vocal Depth|0||2|predly 45, mix 0.25, duck 0.3|delay_to_reverb|2|0",
    "Clean Studio|Velvet Hall Studio Throw|1|mix 0.18|1|mix 0.25|delay_to_reverb|2|0",
    "Clean Studio|Phantom Plate Vocal Sheen|0||4|tone 0.65, duck 0.25, mix 0.24|delay_to_reverb|2|0",
    "Clean Studio|Parallel Clean Bloom|2|mix 0.28|2|mix 0.22|parallel|4|0",
    "Experimental|Feedback Evidence Loop|1|feedback 0.45|1|mix 0.3|feedback_verb_to_delay|3|0",
    "Experimental|Full Reverse Mutation|6|character 0.6, mix 0.3|3|shimmer 0.5, mix 0.4|delay_reverb_swell|2|12",
    "Experimental|Redacted Memory|6|character 0.7, mix 0.3|1|tone 0.4, mix 0.3|delay_reverb_swell|2|0",
    "Experimental|Pitch Drop Witness|4|tone 0.4, mix 0.3|1|mix 0.3|delay_reverb_swell|2|-12",
    "Experimental|Wide Reverse Glitch|6|character 0.65, width 0.8, mix 0.35|2|width 0.9, mix 0.3|delay_reverb_swell|2|0",
};

using Knobs = std::vector<std::pair<juce::String, double>>;

// Splits at commas, then at the first space of each item: "shimmer 0.4, mix 0.35" gives shimmer =
// 0.4 and mix = 0.35. An empty cell gives an empty list, meaning that the flavor keeps its
// defaults. Since a key ends at its first space, the table cannot override a knob whose label has
// a space in it.
Knobs parseKnobs (const juce::String& text)
{
    Knobs knobs;
    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        if (item.trim().isNotEmpty())
            knobs.emplace_back (item.trim().upToFirstOccurrenceOf (" ", false, false),
                item.trim().fromFirstOccurrenceOf (" ", false, false).getDoubleValue());
    return knobs;
}

// Gives the keys in the order they were set, so comparing two lists checks the order as well as
// the content. A value that is not an object gives an empty list, the same as an object without
// keys; expectKnobObject therefore tests isObject first.
juce::StringArray propertyNames (const juce::var& object)
{
    juce::StringArray names;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            names.add (p.name.toString());
    return names;
}

// Every labelled knob of the layout, in layout order, with its default or the override.
template <typename Knob>
void expectKnobObject (const juce::String& preset, const juce::Array<Knob>& layout, const juce::var& params, const Knobs& overrides)
{
    SCOPED_TRACE (preset.toStdString());
    // A failed ASSERT returns from this helper only; the calling test goes on with its next check.
    ASSERT_TRUE (params.isObject());

    // Overrides still to be matched. Each one is removed when the layout has a knob of that name,
    // so whatever is left after the loop is a misspelt key or one that belongs to another flavor.
    std::map<juce::String, double> wanted;
    for (const auto& [key, value] : overrides)
        wanted[key] = value;

    juce::StringArray expectedOrder;
    for (const auto& knob : layout)
    {
        // A knob without a label has no key to be saved under. If a preset stored one anyway, the
        // comparison of names at the end would fail.
        if (knob.label.isEmpty())
            continue;
        const auto key = knob.label.toLowerCase();
        expectedOrder.add (key);
        // Checked before reading, because a missing property converts to 0 and would pass for a
        // knob whose expected value is 0.
        ASSERT_TRUE (params.hasProperty (key)) << key;
        const auto value = (double) params[juce::Identifier (key)];
        const auto it = wanted.find (key);
        const double expected = it != wanted.end() ? it->second : (double) knob.defaultValue;
        EXPECT_NEAR (value, expected, 1e-6) << key;
        // The range applies to defaults and overrides alike, so a value that agrees with the table
        // still fails when the knob could not be set to it.
        EXPECT_GE (value, knob.minimum) << key;
        EXPECT_LE (value, knob.maximum) << key;
        wanted.erase (key);
    }

    EXPECT_TRUE (wanted.empty()) << "override names no knob of the flavor: " << (wanted.empty() ? "" : wanted.begin()->first.toStdString());
    EXPECT_EQ (propertyNames (params), expectedOrder);
}
} // namespace

TEST (FactoryPresets, EveryPresetMatchesTheTable)
{
    const auto presets = rvpreset::all();
    // The loop reads both lists by the same index, so a different size must stop the test here. A
    // new preset needs its row at the same position in the table.
    ASSERT_EQ (presets.size(), std::size (kExpectedPresets));

    for (size_t i = 0; i < presets.size(); ++i)
    {
        // Empty cells are kept as empty strings, so "0||delay_to_reverb" still has its routing in
        // column 6.
        const auto row = juce::StringArray::fromTokens (kExpectedPresets[i], "|", "");
        const auto& preset = presets[i];
        SCOPED_TRACE (row[1].toStdString());

        EXPECT_EQ (preset.category, row[0]);
        EXPECT_EQ (preset.name, row[1]);
        // The manual's preset table prints this line beside the name.
        EXPECT_GT (preset.purpose.length(), 20);
        EXPECT_FALSE (preset.purpose.containsAnyOf ("\n|"));

        const auto& doc = preset.state;
        ASSERT_TRUE (doc.isObject());
        EXPECT_EQ ((int) doc["schema"], 1);
        EXPECT_EQ (doc["plugin"].toString(), "1.0.0");
        EXPECT_EQ ((double) doc["output"], 0.0);
        // The type is checked first because a missing property would also convert to false.
        EXPECT_TRUE (doc["land"].isBool());
        EXPECT_FALSE ((bool) doc["land"]);

        // Live rows have ten columns, the others nine, and they agree only in the first three. For
        // "Snare Halo|live|4|tone 0.66|2|0|0.4|0.3|0" the reverb flavor is column 3 (4), its knobs
        // column 4, and the live time, feel, shape and mix are columns 5 to 8 (2, 0, 0.4, 0.3).
        // Live rows name no delay or routing, so these are expected to be flavor 0 and
        // "reverb_swell".
        const bool isLive = row[2] == "live";
        const int delayFlavor = isLive ? 0 : row[2].getIntValue();
        const int reverbFlavor = row[isLive ? 3 : 4].getIntValue();
        const auto delayKnobs = isLive ? Knobs() : parseKnobs (row[3]);
        const auto reverbKnobs = parseKnobs (row[isLive ? 4 : 5]);
        const auto routing = isLive ? juce::String ("reverb_swell") : row[6];
        const int tailType = isLive ? 0 : row[7].getIntValue();
        const double pitch = row[isLive ? 9 : 8].getDoubleValue();

        EXPECT_EQ (doc["routing"].toString(), routing);
        // Name and number are both checked because several names share a tail type: "reverse_tail"
        // and "reverse_before_fx" both read as 0, so the number alone would not notice one being
        // swapped for the other.
        EXPECT_EQ (rvpreset::routingFromName (doc["routing"].toString()), tailType);
        // The pitches in the table are whole numbers, which a float holds exactly. Values such as
        // 0.4 change by about 6e-9 when stored as a float, hence the tolerance on knobs, shape and
        // mix.
        EXPECT_DOUBLE_EQ ((double) doc["pitch"], pitch);

        // Flavors are stored by name and the table has numbers, so the conversion is checked in
        // both directions.
        EXPECT_EQ (doc["delay"]["flavor"].toString(), rvpreset::delayFlavorName (delayFlavor));
        EXPECT_EQ (rvpreset::delayFlavorFromName (doc["delay"]["flavor"].toString()), delayFlavor);
        EXPECT_EQ (doc["reverb"]["flavor"].toString(), rvpreset::reverbFlavorName (reverbFlavor));
        EXPECT_EQ (rvpreset::reverbFlavorFromName (doc["reverb"]["flavor"].toString()), reverbFlavor);
        expectKnobObject (preset.name, delayKnobLayout (delayFlavor), doc["delay"]["params"], delayKnobs);
        expectKnobObject (preset.name, reverbKnobLayout (reverbFlavor), doc["reverb"]["params"], reverbKnobs);

        // Keys a preset leaves out keep the listener's current value, so their absence matters too.
        juce::StringArray keys { "schema", "plugin", "output", "pitch", "land", "routing", "liveMode", "delay", "reverb" };
        EXPECT_TRUE (doc["liveMode"].isBool());
        EXPECT_EQ ((bool) doc["liveMode"], isLive);
        if (isLive)
        {
            // The order matters: live keys follow the nine common ones, which makes 15 keys for a
            // live preset. Any other preset must have just the nine, so a stray live key fails the
            // comparison below.
            keys.addArray (juce::StringArray { "liveTime", "liveFeel", "liveShape", "liveMix", "liveWet", "liveDry" });
            EXPECT_EQ ((int) doc["liveTime"], row[5].getIntValue());
            EXPECT_EQ ((int) doc["liveFeel"], row[6].getIntValue());
            EXPECT_NEAR ((double) doc["liveShape"], row[7].getDoubleValue(), 1e-6);
            EXPECT_NEAR ((double) doc["liveMix"], row[8].getDoubleValue(), 1e-6);
            EXPECT_EQ ((double) doc["liveWet"], 1.0);
            EXPECT_EQ ((double) doc["liveDry"], 1.0);
        }
        EXPECT_EQ (propertyNames (doc), keys);
    }
}

TEST (FactoryPresets, NamedPresetsCarryTheirDistinctiveSettings)
{
    const auto presets = rvpreset::all();
    // Returns a reference into presets, so the list must outlive every result. An unknown name is
    // reported as a failure without ending the test; the static empty value keeps the returned
    // reference valid, and reads through it give empty values.
    const auto find = [&] (const char* name) -> const juce::var&
    {
        for (const auto& p : presets)
            if (p.name == name)
                return p.state;
        ADD_FAILURE() << name;
        static const juce::var none;
        return none;
    };

    EXPECT_EQ (presets.front().name, "INIT - Clean Revenant");

    const auto& crushed = find ("Crushed Ping-Pong");
    EXPECT_EQ (crushed["reverb"]["flavor"].toString(), "off");
    // Reverb flavor 0 has no knobs, but its params must still be an object, which the table test
    // checks.
    EXPECT_EQ (propertyNames (crushed["reverb"]["params"]).size(), 0);
    EXPECT_EQ (crushed["delay"]["flavor"].toString(), "vault_delay");
    EXPECT_NEAR ((double) crushed["delay"]["params"]["character"], 0.65, 1e-6);
    EXPECT_NEAR ((double) crushed["delay"]["params"]["width"], 0.85, 1e-6);
    EXPECT_NEAR ((double) crushed["delay"]["params"]["mix"], 0.35, 1e-6);

    EXPECT_EQ (rvpreset::routingFromName (find ("Feedback Evidence Loop")["routing"].toString()), 3);
    EXPECT_EQ (rvpreset::routingFromName (find ("Parallel Dream Throw")["routing"].toString()), 4);
    EXPECT_EQ (rvpreset::routingFromName (find ("Dirty Reverse Artifact")["routing"].toString()), 1);
    // These two reach tail type 0 through different names, "reverse_tail" and "reverse_before_fx".
    EXPECT_EQ (rvpreset::routingFromName (find ("Reverse Tail Pull")["routing"].toString()), 0);
    EXPECT_EQ (rvpreset::routingFromName (find ("Velvet Hall Reverse Bloom")["routing"].toString()), 0);

    const auto& slap = find ("Tape Witness Slapback");
    EXPECT_EQ ((double) slap["delay"]["params"]["time"], 140.0);
    // The table overrides only time, feedback and mix; the other five of the eight keys are
    // defaults, because a preset stores the full set of knobs.
    EXPECT_EQ (propertyNames (slap["delay"]["params"]).size(), 8);
}

TEST (FactoryPresets, EachCallBuildsAnIndependentList)
{
    auto first = rvpreset::all();
    // Copying a juce::var that holds an object shares the object. If all() handed out copies of
    // one stored list, this write would show up in the second list as well. The nested params and
    // the outer object are separate objects, so each gets its own edit.
    first[0].state["reverb"]["params"].getDynamicObject()->setProperty ("mix", 0.99);
    first[0].state.getDynamicObject()->setProperty ("pitch", 5.0);

    const auto second = rvpreset::all();
    EXPECT_NEAR ((double) second[0].state["reverb"]["params"]["mix"], 0.3, 1e-6);
    EXPECT_EQ ((double) second[0].state["pitch"], 0.0);
}

TEST (FactoryPresets, BuildStateHandlesNullRoutingAndUnknownFlavors)
{
    // Delay flavor 9 and reverb flavor -1 lie outside the known ranges, and the routing is a null
    // pointer.
    const auto doc = rvpreset::buildState (9, { { "time", 10.0f } }, -1, {}, nullptr, -3.0f);
    EXPECT_EQ (doc["routing"].toString(), "");
    // A missing value also reads as "", so the type check is what shows that a string was stored.
    EXPECT_TRUE (doc["routing"].isString());
    EXPECT_EQ (doc["delay"]["flavor"].toString(), "off");
    // An unknown flavor has no layout to supply defaults, yet the override is kept as given.
    EXPECT_EQ (propertyNames (doc["delay"]["params"]), (juce::StringArray { "time" }));
    EXPECT_EQ (doc["reverb"]["flavor"].toString(), "off");
    EXPECT_EQ ((double) doc["pitch"], -3.0);
}

TEST (StateNames, NamesRoundTripAndOldNamesStillRead)
{
    // Going from number to name and back must give the same number, so no two numbers may share a
    // name. The other direction is looser: several names may read as one number.
    for (int f = 0; f <= 6; ++f)
        EXPECT_EQ (rvpreset::delayFlavorFromName (rvpreset::delayFlavorName (f)), f);
    for (int f = 0; f <= 5; ++f)
        EXPECT_EQ (rvpreset::reverbFlavorFromName (rvpreset::reverbFlavorName (f)), f);
    for (int t = 0; t <= 5; ++t)
        EXPECT_EQ (rvpreset::routingFromName (rvpreset::routingName (t)), t);

    // Flavor numbers outside the range become "off", whereas routing numbers go to the nearest
    // end: -4 gives the name of 0 and 99 the name of 5.
    EXPECT_EQ (rvpreset::delayFlavorName (7), "off");
    EXPECT_EQ (rvpreset::delayFlavorName (-1), "off");
    EXPECT_EQ (rvpreset::reverbFlavorName (6), "off");
    EXPECT_EQ (rvpreset::routingName (-4), "reverb_swell");
    EXPECT_EQ (rvpreset::routingName (99), "post_color");

    const std::pair<const char*, int> routings[] = {
        { "delay_to_reverb", 2 },
        { "reverb_to_delay", 3 },
        { "feedback_verb_to_delay", 3 },
        { "parallel", 4 },
        { "reverse_tail", 0 },
        { "reverse_before_fx", 0 },
        { "", 0 },
        { "PARALLEL", 0 },
        { "post_color", 5 },
    };
    // Names that are not recognised read as 0. Matching is case-sensitive, so "PARALLEL" gives 0
    // where "parallel" gives 4.
    for (const auto& [name, tail] : routings)
        EXPECT_EQ (rvpreset::routingFromName (name), tail) << name;

    // An older spelling that only the reverb reader accepts; the delay reader treats it as unknown
    // and gives 0.
    EXPECT_EQ (rvpreset::reverbFlavorFromName ("626_spring"), 5);
    EXPECT_EQ (rvpreset::reverbFlavorFromName ("Velvet_Hall"), 0);
    EXPECT_EQ (rvpreset::delayFlavorFromName ("626_spring"), 0);
    // The trailing space is not trimmed, so the name does not match.
    EXPECT_EQ (rvpreset::delayFlavorFromName ("reel_echo "), 0);
}
