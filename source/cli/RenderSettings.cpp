/*
 * Produces the settings a render starts from and applies the user's overrides to them.
 * planFromPreset and planFromSidecar each fill a RenderPlan with a JSON document, and applySetting
 * then checks one KEY=VALUE against the key table, or against the knobs of the current delay or
 * reverb, and writes it into such a document through setAt. Overrides depend on order: a knob is
 * looked up in the flavor the document holds at that moment, so the flavor has to be set first.
 * Failures travel as text, in the returned string or an error field, and empty text means success.
 */
#include "cli/RenderSettings.h"

#include "cli/RenderOptions.h"
#include "engines/layout/KnobLayouts.h"
#include "state/StateDocument.h"
#include "state/StateNames.h"

#include <cmath>

namespace
{
// Decides how a value is checked and in what form it is stored: real and postFade as a number,
// whole as an index, toggle as a boolean, and routing and the two flavors as a name.
enum class Kind
{
    real,
    whole,
    toggle,
    routing,
    delayFlavor,
    reverbFlavor,
    postFade
};

// One accepted key. Several keys may share a path: "mix" and "liveMix" both write liveMix, so
// whichever is applied last wins.
struct KeyDef
{
    const char* key; // what the user types
    const char* path; // where it lives in the document, dot-separated
    Kind kind;
    // Both ends are allowed. For the kinds that take a choice they bound the index.
    double lo, hi;
    juce::StringArray choices; // display names of an index-valued key
};

// The position of a name in these lists is the index that gets stored, so entries must not be
// reordered. The same text can have different indices in different lists: "1/8" is 2 here and 6 in
// kDivisions.
const juce::StringArray kLiveTimes { "1/32", "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars", "4 Bars" };
const juce::StringArray kFeels { "Straight", "Dotted", "Triplet" };
const juce::StringArray kDivisions { "1/1", "1/2", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16" };
const juce::StringArray kStereo { "Stereo", "Dual Mono", "Ping-Pong", "Orbit" };
// The order of this list and of the two flavor lists has to agree with the index order of the
// rvpreset name functions, because parseChoice turns a display name and a stored name into the
// same kind of index.
const juce::StringArray kTailTypes { "Reverb Swell", "Delay Swell", "Delay>Reverb", "Reverb>Delay", "Parallel", "Post Color" };
const juce::StringArray kDelayFlavors { "Off", "Reel Echo", "Digital Pedal", "Magnetic Drum", "Tape Witness", "Cold Rack", "Vault Delay" };
const juce::StringArray kReverbFlavors { "Off", "Velvet Hall", "Modern Space", "Ghost Shimmer", "Phantom Plate", "Rust Spring" };
const juce::StringArray kFadeCurves { "Linear", "Exp", "Log", "S-Curve", "Equal Pwr" };
// Routing names that are accepted as they are and written to the document without passing through
// an index.
const juce::StringArray kLegacyRoutings { "delay_to_reverb", "reverb_to_delay", "feedback_verb_to_delay", "parallel" };

// Parameter IDs first (the host's names), then the document's own keys. The
// ranges are the ones the document clamps to when it is read.
const std::vector<KeyDef>& keyTable()
{
    // Built on the first call and never changed afterwards, so the pointers that findKey hands out
    // stay valid.
    static const std::vector<KeyDef> table {
        { "output", "output", Kind::real, -24, 24, {} },
        { "mix", "liveMix", Kind::real, 0, 1, {} },
        { "live_mode", "liveMode", Kind::toggle, 0, 1, {} },
        { "live_wet", "liveWet", Kind::real, 0, 1.5, {} },
        { "live_dry", "liveDry", Kind::real, 0, 1, {} },
        { "live_pitch_blend", "livePitchBlend", Kind::real, 0, 1, {} },
        { "live_time", "liveTime", Kind::whole, 0, 7, kLiveTimes },
        { "live_feel", "liveFeel", Kind::whole, 0, 2, kFeels },
        { "live_shape", "liveShape", Kind::real, 0, 1, {} },
        { "pitch_semis", "pitch", Kind::real, -24, 24, {} },
        { "tail_type", "routing", Kind::routing, 0, 5, kTailTypes },
        { "delay_flavor", "delay.flavor", Kind::delayFlavor, 0, 6, kDelayFlavors },
        { "delay_sync", "delay.sync", Kind::toggle, 0, 1, {} },
        { "delay_division", "delay.division", Kind::whole, 0, 8, kDivisions },
        { "delay_blend", "delayBlend", Kind::real, 0, 1, {} },
        { "reverb_flavor", "reverb.flavor", Kind::reverbFlavor, 0, 5, kReverbFlavors },
        { "reverb_blend", "reverbBlend", Kind::real, 0, 1, {} },
        { "delay_swell_pos", "delaySwell", Kind::real, 0, 1, {} },
        { "delay_decay", "delayDecay", Kind::real, 0, 1, {} },
        { "delay_stereo", "delayStereo", Kind::whole, 0, 3, kStereo },
        { "pull", "macros.swell", Kind::real, 0, 1, {} },
        { "tail", "macros.tail", Kind::real, 0, 1, {} },
        { "ghost", "macros.ghost", Kind::real, 0, 1, {} },
        { "damage", "macros.damage", Kind::real, 0, 1, {} },
        { "reveal", "macros.reveal", Kind::real, 0, 1, {} },
        { "width", "macros.width", Kind::real, 0, 1, {} },
        { "ringout", "macros.ringout", Kind::real, 0, 1, {} },
        { "swell_level", "macros.level", Kind::real, 0, 1, {} },
        { "out_hpf", "outHpf", Kind::real, 20, 2000, {} },
        { "out_lpf", "outLpf", Kind::real, 200, 20000, {} },

        { "pitch", "pitch", Kind::real, -24, 24, {} },
        { "land", "land", Kind::toggle, 0, 1, {} },
        { "routing", "routing", Kind::routing, 0, 5, kTailTypes },
        { "liveMode", "liveMode", Kind::toggle, 0, 1, {} },
        { "liveWet", "liveWet", Kind::real, 0, 1.5, {} },
        { "liveDry", "liveDry", Kind::real, 0, 1, {} },
        { "livePitchBlend", "livePitchBlend", Kind::real, 0, 1, {} },
        { "liveMix", "liveMix", Kind::real, 0, 1, {} },
        { "liveTime", "liveTime", Kind::whole, 0, 7, kLiveTimes },
        { "liveFeel", "liveFeel", Kind::whole, 0, 2, kFeels },
        { "liveShape", "liveShape", Kind::real, 0, 1, {} },
        { "delayBlend", "delayBlend", Kind::real, 0, 1, {} },
        { "reverbBlend", "reverbBlend", Kind::real, 0, 1, {} },
        { "delaySwell", "delaySwell", Kind::real, 0, 1, {} },
        { "delayDecay", "delayDecay", Kind::real, 0, 1, {} },
        { "delayStereo", "delayStereo", Kind::whole, 0, 3, kStereo },
        { "outHpf", "outHpf", Kind::real, 20, 2000, {} },
        { "outLpf", "outLpf", Kind::real, 200, 20000, {} },
        { "outFilterWet", "outFilterWet", Kind::toggle, 0, 1, {} },
        { "macros.swell", "macros.swell", Kind::real, 0, 1, {} },
        { "macros.tail", "macros.tail", Kind::real, 0, 1, {} },
        { "macros.ghost", "macros.ghost", Kind::real, 0, 1, {} },
        { "macros.damage", "macros.damage", Kind::real, 0, 1, {} },
        { "macros.reveal", "macros.reveal", Kind::real, 0, 1, {} },
        { "macros.width", "macros.width", Kind::real, 0, 1, {} },
        { "macros.ringout", "macros.ringout", Kind::real, 0, 1, {} },
        { "macros.level", "macros.level", Kind::real, 0, 1, {} },
        { "delay.flavor", "delay.flavor", Kind::delayFlavor, 0, 6, kDelayFlavors },
        { "delay.sync", "delay.sync", Kind::toggle, 0, 1, {} },
        { "delay.division", "delay.division", Kind::whole, 0, 8, kDivisions },
        { "reverb.flavor", "reverb.flavor", Kind::reverbFlavor, 0, 5, kReverbFlavors },
        { "edit.swellBars", "edit.swellBars", Kind::real, 0.03125, 32, {} },
        { "edit.fadeInSec", "edit.fadeInSec", Kind::postFade, 0, 60, {} },
        { "edit.fadeOutSec", "edit.fadeOutSec", Kind::postFade, 0, 60, {} },
        { "edit.fadeInCurve", "edit.fadeInCurve", Kind::whole, 0, 7, kFadeCurves },
        { "edit.fadeOutCurve", "edit.fadeOutCurve", Kind::whole, 0, 7, kFadeCurves },
        { "edit.keepPitch", "edit.keepPitch", Kind::toggle, 0, 1, {} },
        { "edit.filterOn", "edit.filterOn", Kind::toggle, 0, 1, {} },
        { "edit.filterMotion", "edit.filterMotion", Kind::toggle, 0, 1, {} },
        { "edit.hpfStart", "edit.hpfStart", Kind::real, 20, 20000, {} },
        { "edit.hpfEnd", "edit.hpfEnd", Kind::real, 20, 20000, {} },
        { "edit.lpfStart", "edit.lpfStart", Kind::real, 20, 20000, {} },
        { "edit.lpfEnd", "edit.lpfEnd", Kind::real, 20, 20000, {} },
        { "edit.filterSlope", "edit.filterSlope", Kind::whole, 0, 1, { "12 dB", "24 dB" } },
        { "edit.filterCurve", "edit.filterCurve", Kind::whole, 0, 3, { "Linear", "Exp", "Log", "S-Curve" } },
        { "edit.filterMotionMode", "edit.filterMotionMode", Kind::whole, 0, 2, { "Rise Only", "Rise+Fall", "Fall Only" } },
        { "edit.filterDrive", "edit.filterDrive", Kind::real, 0, 1, {} },
    };
    return table;
}

// Full keys are tried first, so a short edit name can never hide one. The match is case-sensitive.
// A null result is not yet an error, since the key may still name an engine knob.
const KeyDef* findKey (const juce::String& key)
{
    for (const auto& def : keyTable())
        if (key == def.key)
            return &def;
    // Edit keys are unique names, so "swellBars" means "edit.swellBars".
    for (const auto& def : keyTable())
        if (juce::String (def.key).startsWith ("edit.") && key == juce::String (def.key).substring (5))
            return &def;
    return nullptr;
}

juce::String formatNumber (double v)
{
    // Whole values are printed as integers, so a limit reads 20000 without a decimal part, while
    // 0.03125 keeps its fraction.
    return v == std::floor (v) ? juce::String ((juce::int64) v) : juce::String (v);
}

juce::String rangeText (double lo, double hi) { return "from " + formatNumber (lo) + " to " + formatNumber (hi); }

// Text outside these eight words, such as "2", gives nullopt and is not treated as true.
std::optional<bool> parseToggle (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "1" || t == "true" || t == "on" || t == "yes")
        return true;
    if (t == "0" || t == "false" || t == "off" || t == "no")
        return false;
    return std::nullopt;
}

// An index-valued key: a whole number in range, or one of its names.
std::optional<int> parseChoice (const juce::String& text, const KeyDef& def, const juce::StringArray& storedNames)
{
    // Names are tried before numbers and ignore case. With kDivisions, "1/8" gives 6, and so does
    // a plain "6" through the number test below. "2.5" is refused for its fraction and "9" for
    // being above the upper bound of 8.
    for (int i = 0; i < def.choices.size(); ++i)
        if (text.equalsIgnoreCase (def.choices[i]))
            return i;
    // storedNames must be in index order, as the position is the result. Kind::whole passes an
    // empty list.
    for (int i = 0; i < storedNames.size(); ++i)
        if (text.equalsIgnoreCase (storedNames[i]))
            return i;
    if (const auto v = parseNumber (text); v && *v == std::floor (*v) && *v >= def.lo && *v <= def.hi)
        return (int) *v;
    return std::nullopt;
}

// The object at `path` (all but the last segment), created where missing.
juce::DynamicObject* objectAt (juce::var& document, const juce::StringArray& segments)
{
    // Null when the document is not an object. The loop is then skipped and null is returned.
    auto* obj = document.getDynamicObject();
    // Stops before the last segment, which is the property to write: "edit.swellBars" walks into
    // edit and leaves swellBars to setAt. A path without a dot stays at the root.
    for (int i = 0; i < segments.size() - 1 && obj != nullptr; ++i)
    {
        const juce::Identifier id (segments[i]);
        auto child = obj->getProperty (id);
        // Whatever else sits here, a plain value, an array or nothing, is replaced by an empty
        // object, and its old content is lost.
        if (! child.isObject() || child.isArray())
        {
            child = juce::var (new juce::DynamicObject());
            obj->setProperty (id, child);
        }
        // The local child goes away after this turn, but the pointer stays valid because the
        // parent's property holds a reference to the same object. For that reason a new child has
        // to be stored in the parent first.
        obj = child.getDynamicObject();
    }
    return obj;
}

// Changes the document in place, since a var refers to its object and does not contain it. Nothing
// is written when the document is not an object, and no error is raised.
void setAt (juce::var& document, const juce::String& path, const juce::var& value)
{
    const auto segments = juce::StringArray::fromTokens (path, ".", "");
    if (auto* obj = objectAt (document, segments))
        obj->setProperty (juce::Identifier (segments[segments.size() - 1]), value);
}

// Sets one engine knob by its label. Which labels exist, and their limits, come from the layout of
// the flavor stored in the document now. The assignment is passed along for the messages alone.
juce::String applyKnob (juce::var& document, const juce::String& engine, const juce::String& label, const juce::String& value, const juce::String& assignment)
{
    const auto engineObj = rvstate::childObject (document, engine);
    const auto flavorName = rvstate::readString (engineObj, "flavor");
    const bool isDelay = engine == "delay";
    const int flavor = isDelay ? rvpreset::delayFlavorFromName (flavorName) : rvpreset::reverbFlavorFromName (flavorName);
    // Index 0 is "Off" in both flavor lists, so there is no knob to look up.
    if (flavor == 0)
        return "--set " + assignment + ": the " + engine + " is off (set " + engine + "_flavor first)";

    // Stays empty when the label is not found, which is what the check after the two branches
    // tests.
    juce::String knobLabel;
    double lo = 0, hi = 1;
    juce::StringArray labels;
    if (isDelay)
    {
        const auto layout = delayKnobLayout (flavor);
        // Unlabelled entries are left out of the list of names offered in the error message.
        for (const auto& k : layout)
            if (k.label.isNotEmpty())
                labels.add (k.label.toLowerCase());
        // The name written to the document is the layout's own label in lower case, not the user's
        // spelling, so different ways of typing a knob end up in one property.
        if (const int i = findDelayKnob (layout, label); i >= 0)
            knobLabel = layout[i].label.toLowerCase(), lo = layout[i].minimum, hi = layout[i].maximum;
    }
    else
    {
        const auto layout = reverbKnobLayout (flavor);
        for (const auto& k : layout)
            if (k.label.isNotEmpty())
                labels.add (k.label.toLowerCase());
        if (const int i = findReverbKnob (layout, label); i >= 0)
            knobLabel = layout[i].label.toLowerCase(), lo = layout[i].minimum, hi = layout[i].maximum;
    }
    if (knobLabel.isEmpty())
        return "--set " + assignment + ": the " + engine + " " + flavorName + " has no knob \"" + label + "\" (it has: " + labels.joinIntoString (", ") + ")";

    const auto v = parseNumber (value);
    if (! v)
        return "--set " + assignment + ": not a number";
    if (*v < lo || *v > hi)
        return "--set " + assignment + ": out of range (" + rangeText (lo, hi) + ")";
    // For example, "reverb.decay=0.6" is stored as 0.6 under reverb, params, decay when the
    // current reverb has a knob of that label.
    setAt (document, engine + ".params." + knobLabel, *v);
    return {};
}
} // namespace

// Returns empty text on success. The checks come before the writes, so a refused assignment leaves
// both the document and post as they were.
juce::String applySetting (juce::var& document, const juce::String& assignment, PostRenderEdits& post)
{
    // Splits at the first "=" and trims both halves, so "mix = 0.5" works when it arrives as one
    // argument. An empty value is refused, not read as a reset.
    const auto key = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = assignment.fromFirstOccurrenceOf ("=", false, false).trim();
    if (key.isEmpty() || value.isEmpty())
        return "--set " + assignment + ": expected KEY=VALUE";

    const auto* def = findKey (key);
    if (def == nullptr)
    {
        // Reached only after the table has missed. Keys such as delay.flavor or delay.sync begin
        // with the same prefix and would be mistaken for knobs if this ran first.
        for (const auto* engine : { "delay", "reverb" })
        {
            const juce::String prefix (engine);
            // The longer prefix has to be tested first, because "delay.params.time" also begins
            // with "delay.". Here 5 + 8 characters are dropped, which leaves "time".
            if (key.startsWith (prefix + ".params."))
                return applyKnob (document, prefix, key.substring (prefix.length() + 8), value, assignment);
            if (key.startsWith (prefix + "."))
                return applyKnob (document, prefix, key.substring (prefix.length() + 1), value, assignment);
        }
        return "--set " + assignment + ": unknown key \"" + key + "\" (see --help)";
    }

    // Puts the assignment as typed in front of the reason, so the user can see which of several
    // --set options failed.
    const auto refuse = [&] (const juce::String& why)
    { return "--set " + assignment + ": " + why; };
    const auto choicesText = [&]
    { return "expected " + rangeText (def->lo, def->hi) + " or one of: " + def->choices.joinIntoString (", "); };

    switch (def->kind)
    {
        case Kind::real:
        case Kind::postFade:
        {
            const auto v = parseNumber (value);
            if (! v)
                return refuse ("not a number");
            if (*v < def->lo || *v > def->hi)
                return refuse ("out of range (" + rangeText (def->lo, def->hi) + ")");
            // Fades go to two places: the seconds are kept in post and also written to the
            // document like other numbers. Two keys have this kind, so a path that does not end in
            // fadeInSec is the fade-out.
            if (def->kind == Kind::postFade)
            {
                (juce::String (def->path).endsWith ("fadeInSec") ? post.fadeInSec : post.fadeOutSec) = *v;
            }
            setAt (document, def->path, *v);
            return {};
        }
        case Kind::toggle:
        {
            const auto v = parseToggle (value);
            if (! v)
                return refuse ("expected on/off, true/false or 1/0");
            setAt (document, def->path, *v);
            return {};
        }
        case Kind::whole:
        {
            // The index is stored, not the name: "delay_division=1/8" writes 6.
            const auto i = parseChoice (value, *def, {});
            if (! i)
            {
                // Tells a whole number outside the range from text that is no choice at all:
                // "live_feel=5" gets the range message, while "live_feel=fast" gets the list of
                // names.
                const auto n = parseNumber (value);
                if (n && *n == std::floor (*n))
                    return refuse ("out of range (" + rangeText (def->lo, def->hi) + ")");
                return refuse (def->choices.isEmpty() ? "expected a whole number " + rangeText (def->lo, def->hi) : choicesText());
            }
            setAt (document, def->path, *i);
            return {};
        }
        case Kind::routing:
        {
            // The stored names for indices 0 to 5. The count has to stay in step with kTailTypes
            // and the upper bound in the key table.
            juce::StringArray stored;
            for (int i = 0; i < 6; ++i)
                stored.add (rvpreset::routingName (i));
            // Tested before parseChoice, so a legacy name is kept and not converted. Case is
            // ignored and then lowered, so "Parallel" is stored as "parallel".
            if (kLegacyRoutings.contains (value, true))
            {
                setAt (document, def->path, value.toLowerCase());
                return {};
            }
            const auto i = parseChoice (value, *def, stored);
            if (! i)
                return refuse (choicesText() + " (or " + stored.joinIntoString (", ") + ")");
            // An index or a display name is turned into the stored name first, so "tail_type=0"
            // and "tail_type=Reverb Swell" write the same text.
            setAt (document, def->path, rvpreset::routingName (*i));
            return {};
        }
        case Kind::delayFlavor:
        case Kind::reverbFlavor:
        {
            const bool isDelay = def->kind == Kind::delayFlavor;
            juce::StringArray stored;
            // The upper bound is included: this gives seven names for the delay (0 to 6) and six
            // for the reverb (0 to 5).
            for (int i = 0; i <= (int) def->hi; ++i)
                stored.add (isDelay ? rvpreset::delayFlavorName (i) : rvpreset::reverbFlavorName (i));
            const auto i = parseChoice (value, *def, stored);
            if (! i)
                return refuse (choicesText() + " (or " + stored.joinIntoString (", ") + ")");
            setAt (document, def->path, isDelay ? rvpreset::delayFlavorName (*i) : rvpreset::reverbFlavorName (*i));
            return {};
        }
    }
    // Each case above returns, so this is left for a Kind that the switch does not handle.
    return refuse ("unknown key");
}

// On failure it sets error and returns an empty var. On success error is not touched, so callers
// have to pass in an empty string to be able to test it.
juce::var readJsonObjectFile (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = file.getFullPathName() + ": not found";
        return {};
    }
    // Checked before loading, so an oversized file is never read into memory.
    if (file.getSize() > rvpreset::kMaxPresetFileBytes)
    {
        error = file.getFullPathName() + ": too large for a preset or sidecar";
        return {};
    }
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
    {
        error = file.getFullPathName() + ": unreadable";
        return {};
    }
    auto doc = rvpreset::parseJsonDocument (data.getData(), data.getSize());
    // An array or a bare value can be valid JSON, but the settings code needs named properties at
    // the root.
    if (! doc.isObject() || doc.isArray())
    {
        error = file.getFullPathName() + ": not a JSON object";
        return {};
    }
    return doc;
}

// Tries the preset names first and the file system last, so a preset hides a file of the same
// name. Only the document and label, or the error, are filled in; the other fields of the plan
// keep their defaults.
RenderPlan planFromPreset (const juce::String& nameOrFile, const std::vector<PresetEntry>& presets)
{
    RenderPlan plan;
    if (nameOrFile.isEmpty())
    {
        if (presets.empty())
        {
            plan.error = "no presets available";
            return plan;
        }
        // A deep copy is needed because copying a var shares its object: later overrides would
        // otherwise change the preset in the caller's list.
        plan.document = presets.front().state.clone();
        plan.label = presets.front().name;
        return plan;
    }

    // The lookup by name goes first, and the scan that ignores case is a fallback that takes the
    // first match in list order.
    int index = rvpreset::findPresetByName (presets, nameOrFile);
    if (index < 0)
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].name.equalsIgnoreCase (nameOrFile))
            {
                index = (int) i;
                break;
            }
    if (index >= 0)
    {
        plan.document = presets[(size_t) index].state.clone();
        plan.label = presets[(size_t) index].name;
        return plan;
    }

    // A relative path is resolved against the current folder, and an absolute one is used as it
    // is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrFile);
    // Text ending in .json is clearly meant as a file, so it goes on and gets a "not found"
    // message if missing. Other text that names no file is reported as an unknown preset.
    if (! nameOrFile.endsWithIgnoreCase (".json") && ! file.existsAsFile())
    {
        plan.error = "unknown preset \"" + nameOrFile + "\" (see --list-presets)";
        return plan;
    }
    auto doc = readJsonObjectFile (file, plan.error);
    if (plan.error.isNotEmpty())
        return plan;
    // A sidecar passed as a preset: its settings are the preset.
    if (const auto settings = rvstate::childObject (doc, "settings"); settings.isObject() && doc.hasProperty ("samples"))
        doc = settings;
    // At this point doc is the file's root, or its settings object if the root also has a samples
    // property. The sample rate and trims of such a sidecar are not carried over; planFromSidecar
    // does that.
    plan.document = doc;
    // The label falls back from "name" to "preset" and then to the file name, so a file without
    // either still gets one.
    plan.label = rvstate::readString (doc, "name");
    if (plan.label.isEmpty())
        plan.label = rvstate::readString (doc, "preset");
    if (plan.label.isEmpty())
        plan.label = file.getFileNameWithoutExtension();
    return plan;
}

// Restores more than the settings: the sample rate, the source selection, the tempo and metre, and
// the edits made after rendering. A missing settings object or sample rate is an error, while the
// other parts are optional.
RenderPlan planFromSidecar (const juce::File& sidecar)
{
    RenderPlan plan;
    const auto doc = readJsonObjectFile (sidecar, plan.error);
    if (plan.error.isNotEmpty())
        return plan;
    const auto settings = rvstate::childObject (doc, "settings");
    if (! settings.isObject())
    {
        plan.error = sidecar.getFullPathName() + ": the sidecar records no settings (written by an older version)";
        return plan;
    }
    // A missing or non-numeric rate becomes 0, which the range check below refuses.
    const double rate = rvstate::isNumber (doc["sampleRate"]) ? (double) doc["sampleRate"] : 0.0;
    if (! std::isfinite (rate) || rate < 8000.0 || rate > 768000.0)
    {
        plan.error = sidecar.getFullPathName() + ": the sidecar has no usable sample rate";
        return plan;
    }
    plan.document = settings.clone();
    plan.sampleRate = rate;
    plan.label = rvstate::readString (settings, "preset");
    if (plan.label.isEmpty())
        plan.label = "Swell";

    // This edit object sits at the root of the sidecar and is separate from the edit keys inside
    // settings. Without it the plan's selection is left untouched.
    const auto edit = rvstate::childObject (doc, "edit");
    if (edit.isObject())
    {
        SourceSelection sel;
        sel.trimIn = rvstate::readInt (edit, "trimIn", 0, 0, 1000000000);
        sel.trimOut = rvstate::readInt (edit, "trimOut", 0, 0, 1000000000);
        // Uses -1 where the trims use 0, so a missing tail start cannot be confused with a start
        // at position 0.
        sel.tailStart = rvstate::readInt (edit, "tailStart", -1, -1, 1000000000);
        plan.selection = sel;
    }

    // Unlike edit, this one is nested inside settings.
    const auto render = rvstate::childObject (settings, "render");
    if (render.isObject())
    {
        // The finite test has to come before the clamp, because NaN fails both comparisons and
        // would pass through it. The lower limit is 1, wider than the 20 that --bpm accepts.
        if (rvstate::isNumber (render["bpm"]) && std::isfinite ((double) render["bpm"]))
            plan.bpm = juce::jlimit (1.0, 999.0, (double) render["bpm"]);
        const auto sig = render["timeSig"];
        // Needs exactly two numbers: [6, 8] gives 6/8. Otherwise hasTimeSig is not set, so the
        // caller can tell that no metre was recorded.
        if (sig.isArray() && sig.size() == 2 && rvstate::isNumber (sig[0]) && rvstate::isNumber (sig[1]))
        {
            plan.numerator = rvstate::toInt (sig[0], 4, 1, 64);
            plan.denominator = rvstate::toInt (sig[1], 4, 1, 64);
            plan.hasTimeSig = true;
        }
        // Set whenever a render object exists, even if the lengths below are missing. These are
        // whole-number lengths from the record, distinct from the fadeInSec and fadeOutSec that
        // applySetting fills in.
        plan.post.fromSidecar = true;
        plan.post.swellLength = rvstate::readInt (render, "swellLength", 0, 0, 1000000000);
        plan.post.swellTrimIn = rvstate::readInt (render, "swellTrimIn", 0, 0, 1000000000);
        plan.post.swellTrimOut = rvstate::readInt (render, "swellTrimOut", 0, 0, 1000000000);
        plan.post.fadeIn = rvstate::readInt (render, "fadeIn", 0, 0, 1000000000);
        plan.post.fadeOut = rvstate::readInt (render, "fadeOut", 0, 0, 1000000000);
    }
    return plan;
}
