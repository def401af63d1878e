#include "PluginProcessor.h"

#include "core/Parameters.h"
#include "engines/layout/KnobLayouts.h"
#include "state/FactoryPresets.h"
#include "state/StateDocument.h"
#include "state/StateNames.h"

#include <cmath>

using namespace rvstate;

namespace
{
const char* const kMacroKeys[] = { "swell", "tail", "ghost", "damage", "reveal", "width", "ringout", "level" };
const float kMacroDefaults[] = { 0.5f, 0.35f, 0.0f, 0.0f, 1.0f, 0.7f, 0.35f, 0.8f };

template <typename Layout, size_t N>
juce::var knobObject (const Layout& layout, const std::array<float, N>& values)
{
    auto* obj = new juce::DynamicObject();
    for (int i = 0; i < layout.size() && i < (int) N; ++i)
        if (layout[i].label.isNotEmpty())
            obj->setProperty (layout[i].label.toLowerCase(), (double) values[(size_t) i]);
    return juce::var (obj);
}

template <typename Layout, size_t N>
void readKnobs (const Layout& layout, const juce::var& params, std::array<float, N>& out)
{
    for (size_t i = 0; i < N; ++i)
    {
        const auto& k = layout[(int) i];
        if (k.label.isEmpty())
        {
            out[i] = 0.0f; // unused slot
            continue;
        }
        out[i] = readFloat (params, k.label.toLowerCase(), k.defaultValue, k.minimum, k.maximum);
    }
}
} // namespace

namespace rvstate
{
bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

float readFloat (const juce::var& obj, const juce::Identifier& key, float def, float lo, float hi)
{
    if (! obj.isObject() || ! obj.hasProperty (key))
        return def;
    const auto& v = obj[key];
    if (! isNumber (v))
        return def;
    const double d = (double) v;
    if (! std::isfinite (d))
        return def;
    return (float) juce::jlimit ((double) lo, (double) hi, d);
}

int readInt (const juce::var& obj, const juce::Identifier& key, int def, int lo, int hi)
{
    if (! obj.isObject() || ! obj.hasProperty (key))
        return def;
    const auto& v = obj[key];
    if (! isNumber (v))
        return def;
    const double d = (double) v;
    if (! std::isfinite (d))
        return def;
    // Clamp before converting: a huge double does not fit an int.
    return (int) std::trunc (juce::jlimit ((double) lo, (double) hi, d));
}

juce::int64 readInt64 (const juce::var& obj, const juce::Identifier& key, juce::int64 def, juce::int64 lo, juce::int64 hi)
{
    if (! obj.isObject() || ! obj.hasProperty (key))
        return def;
    const auto& v = obj[key];
    if (! isNumber (v))
        return def;
    if (v.isInt() || v.isInt64())
        return juce::jlimit (lo, hi, (juce::int64) v);
    const double d = (double) v;
    if (! std::isfinite (d))
        return def;
    return (juce::int64) std::trunc (juce::jlimit ((double) lo, (double) hi, d));
}

bool readBool (const juce::var& obj, const juce::Identifier& key, bool def)
{
    if (! obj.isObject() || ! obj.hasProperty (key) || ! obj[key].isBool())
        return def;
    return (bool) obj[key];
}

bool hasBool (const juce::var& obj, const juce::Identifier& key) { return obj.isObject() && obj.hasProperty (key) && obj[key].isBool(); }

juce::String readString (const juce::var& obj, const juce::Identifier& key)
{
    if (! obj.isObject() || ! obj.hasProperty (key) || ! obj[key].isString())
        return {};
    return obj[key].toString();
}

juce::var childObject (const juce::var& obj, const juce::Identifier& key)
{
    if (! obj.isObject() || ! obj.hasProperty (key))
        return {};
    const auto& v = obj[key];
    return v.getDynamicObject() != nullptr && ! v.isArray() ? v : juce::var();
}
} // namespace rvstate

// ---------------------------------------------------------------------------

juce::var RevenantProcessor::getStateVar (bool includeVault)
{
    auto* doc = new juce::DynamicObject();
    juce::var result (doc);

    doc->setProperty ("schema", 1);
    doc->setProperty ("plugin", "1.0.0");
    if (includeVault)
    {
        doc->setProperty ("stateVersion", 2);
        juce::var pending;
        {
            const juce::ScopedLock sl (pendingVaultLock);
            pending = pendingVault;
        }
        doc->setProperty ("vault", pending.isObject() ? pending : writeVaultVar());
    }
    doc->setProperty ("output", (double) (outputParamValue()));
    doc->setProperty ("pitch", (double) pitchSemitones.load());
    doc->setProperty ("land", land.load());
    doc->setProperty ("routing", rvpreset::routingName (routingMode.load()));
    doc->setProperty ("liveMode", liveMode.load());
    doc->setProperty ("liveWet", (double) liveWet.load());
    doc->setProperty ("liveDry", (double) liveDry.load());
    doc->setProperty ("livePitchBlend", (double) livePitchBlend.load());
    doc->setProperty ("liveMix", (double) liveMix.load());
    doc->setProperty ("liveTime", liveTime.load());
    doc->setProperty ("liveFeel", liveFeel.load());
    doc->setProperty ("liveShape", (double) liveShape.load());
    doc->setProperty ("delayBlend", (double) delayBlend.load());
    doc->setProperty ("reverbBlend", (double) reverbBlend.load());
    doc->setProperty ("delaySwell", (double) delaySwell.load());
    doc->setProperty ("delayDecay", (double) delayDecay.load());
    doc->setProperty ("delayStereo", delayStereo.load());
    doc->setProperty ("outHpf", (double) outHpf.load());
    doc->setProperty ("outLpf", (double) outLpf.load());
    doc->setProperty ("outFilterWet", outFilterWet.load());
    const int cp = currentPreset.load();
    doc->setProperty ("preset", cp >= 0 && cp < (int) presets.size() ? presets[(size_t) cp].name : juce::String());

    auto* macros = new juce::DynamicObject();
    const std::atomic<float>* macroValues[] = { &pull, &tail, &ghost, &damage, &reveal, &width, &ringout, &level };
    for (int i = 0; i < 8; ++i)
        macros->setProperty (kMacroKeys[i], (double) macroValues[i]->load());
    doc->setProperty ("macros", juce::var (macros));

    const auto dk = delayKnobsCopy();
    const auto rk = reverbKnobsCopy();
    auto* delay = new juce::DynamicObject();
    delay->setProperty ("flavor", rvpreset::delayFlavorName (delayFlavor.load()));
    delay->setProperty ("sync", delaySync.load());
    delay->setProperty ("division", delayDivision.load());
    delay->setProperty ("params", knobObject (delayKnobLayout (delayFlavor.load()), dk));
    doc->setProperty ("delay", juce::var (delay));

    auto* reverb = new juce::DynamicObject();
    reverb->setProperty ("flavor", rvpreset::reverbFlavorName (reverbFlavor.load()));
    reverb->setProperty ("params", knobObject (reverbKnobLayout (reverbFlavor.load()), rk));
    doc->setProperty ("reverb", juce::var (reverb));

    doc->setProperty ("edit", writeEditVar());
    return result;
}

void RevenantProcessor::setStateVar (const juce::var& state)
{
    if (! state.isObject() || state.isArray())
        return;

    // 1.
    suppressDirty = true;

    // 2. Output straight into its parameter.
    if (auto* out = parameters.getParameter ("output"))
    {
        const float db = readFloat (state, "output", 0.0f, -24.0f, 24.0f);
        out->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, out->convertTo0to1 (db)));
    }

    // 3.
    pitchSemitones = readFloat (state, "pitch", 0.0f, -24.0f, 24.0f);
    land = readBool (state, "land", false);
    routingMode = rvpreset::routingFromName (readString (state, "routing"));

    // 4. Live and global settings.
    if (hasBool (state, "liveMode"))
        liveMode = readBool (state, "liveMode", liveMode.load());
    liveWet = readFloat (state, "liveWet", liveWet.load(), 0.0f, 1.5f);
    liveDry = readFloat (state, "liveDry", liveDry.load(), 0.0f, 1.0f);
    livePitchBlend = readFloat (state, "livePitchBlend", 1.0f, 0.0f, 1.0f);
    liveMix = readFloat (state, "liveMix", liveMix.load(), 0.0f, 1.0f);
    liveTime = readInt (state, "liveTime", liveTime.load(), 0, 7);
    liveFeel = readInt (state, "liveFeel", liveFeel.load(), 0, 2);
    liveShape = readFloat (state, "liveShape", liveShape.load(), 0.0f, 1.0f);
    delayBlend = readFloat (state, "delayBlend", 0.0f, 0.0f, 1.0f);
    reverbBlend = readFloat (state, "reverbBlend", 1.0f, 0.0f, 1.0f);
    delaySwell = readFloat (state, "delaySwell", 0.5f, 0.0f, 1.0f);
    delayDecay = readFloat (state, "delayDecay", 0.4f, 0.0f, 1.0f);
    delayStereo = readInt (state, "delayStereo", 0, 0, 3);
    outHpf = readFloat (state, "outHpf", 20.0f, 20.0f, 2000.0f);
    outLpf = readFloat (state, "outLpf", 20000.0f, 200.0f, 20000.0f);
    outFilterWet = readBool (state, "outFilterWet", false);

    // 5.
    liveKernelDirty = true;
    wakeRenderThread();
    if (prepared.load())
        pushLiveLatencyIfChanged();

    // 6. Macros, engines, edit settings.
    const auto macros = childObject (state, "macros");
    std::atomic<float>* macroValues[] = { &pull, &tail, &ghost, &damage, &reveal, &width, &ringout, &level };
    for (int i = 0; i < 8; ++i)
        macroValues[i]->store (readFloat (macros, kMacroKeys[i], kMacroDefaults[i], 0.0f, 1.0f));

    if (const auto delay = childObject (state, "delay"); delay.isObject())
    {
        const int flavor = rvpreset::delayFlavorFromName (readString (delay, "flavor"));
        delayFlavor = flavor;
        if (hasBool (delay, "sync"))
            delaySync = readBool (delay, "sync", false);
        if (delay.hasProperty ("division") && isNumber (delay["division"]))
            delayDivision = readInt (delay, "division", delayDivision.load(), 0, 8);
        std::array<float, rvengine::kNumDelayKnobs> knobs {};
        readKnobs (delayKnobLayout (flavor), childObject (delay, "params"), knobs);
        std::lock_guard<std::mutex> lock (knobLock);
        delayKnobs = knobs;
    }
    if (const auto reverb = childObject (state, "reverb"); reverb.isObject())
    {
        const int flavor = rvpreset::reverbFlavorFromName (readString (reverb, "flavor"));
        reverbFlavor = flavor;
        std::array<float, rvengine::kNumReverbKnobs> knobs {};
        readKnobs (reverbKnobLayout (flavor), childObject (reverb, "params"), knobs);
        std::lock_guard<std::mutex> lock (knobLock);
        reverbKnobs = knobs;
    }
    if (const auto edit = childObject (state, "edit"); edit.isObject())
        readEditVar (edit);

    // 7.
    swellSettingsChanged = true;

    // 8. Every mirror back into its parameter so the host sees it.
    pushMirrorsToParameters();

    // 9.
    suppressDirty = false;
    stateApplied = true;
}

void RevenantProcessor::pushMirrorsToParameters()
{
    const std::pair<const char*, float> values[] = {
        { "mix", liveMix.load() },
        { "live_mode", liveMode.load() ? 1.0f : 0.0f },
        { "live_wet", liveWet.load() },
        { "live_dry", liveDry.load() },
        { "live_pitch_blend", livePitchBlend.load() },
        { "live_time", (float) liveTime.load() },
        { "live_feel", (float) liveFeel.load() },
        { "live_shape", liveShape.load() },
        { "pitch_semis", pitchSemitones.load() },
        { "tail_type", (float) routingMode.load() },
        { "delay_flavor", (float) delayFlavor.load() },
        { "delay_sync", delaySync.load() ? 1.0f : 0.0f },
        { "delay_division", (float) delayDivision.load() },
        { "delay_blend", delayBlend.load() },
        { "reverb_flavor", (float) reverbFlavor.load() },
        { "reverb_blend", reverbBlend.load() },
        { "delay_swell_pos", delaySwell.load() },
        { "delay_decay", delayDecay.load() },
        { "delay_stereo", (float) delayStereo.load() },
        { "pull", pull.load() },
        { "tail", tail.load() },
        { "ghost", ghost.load() },
        { "damage", damage.load() },
        { "reveal", reveal.load() },
        { "width", width.load() },
        { "ringout", ringout.load() },
        { "swell_level", level.load() },
        { "out_hpf", outHpf.load() },
        { "out_lpf", outLpf.load() },
    };
    for (const auto& [id, value] : values)
        if (auto* p = parameters.getParameter (id))
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (value)));
}

float RevenantProcessor::outputParamValue() const
{
    return outputParam != nullptr ? outputParam->load() : 0.0f;
}

// ---------------------------------------------------------------------------

void RevenantProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto json = juce::JSON::toString (getStateVar (true), false);
    destData.replaceAll (json.toRawUTF8(), json.getNumBytesAsUTF8());
}

void RevenantProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const juce::var doc = rvpreset::parseJsonDocument (data, (size_t) sizeInBytes);
    if (! doc.isObject() || doc.isArray())
        return;

    setStateVar (doc);

    const bool versioned = doc.hasProperty ("stateVersion") && isNumber (doc["stateVersion"])
                           && std::isfinite ((double) doc["stateVersion"]) && std::trunc ((double) doc["stateVersion"]) > 1.0;
    const auto vaultObj = childObject (doc, "vault");
    if (versioned && vaultObj.isObject())
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && mm->isThisTheMessageThread() && prepared.load())
            restoreVault (vaultObj);
        else
        {
            {
                const juce::ScopedLock sl (pendingVaultLock);
                pendingVault = vaultObj;
            }
            if (prepared.load())
                postPendingVaultRestore();
        }
    }

    const auto presetName = readString (doc, "preset");
    int index = -1;
    for (size_t i = 0; i < presets.size(); ++i)
        if (presetName.isNotEmpty() && presets[i].name == presetName)
        {
            index = (int) i;
            break;
        }
    currentPreset = index;
    presetDirty = false;
}
