/*
 * Turns the live settings, engine knobs and edit settings into one JSON document and back.
 * getStateVar and writeState gather the atomics into an object; readState parses a host chunk,
 * applies it through setStateVar, then restores the Vault part or leaves it waiting under
 * pendingVaultLock. setStateVar writes the settings first and then pushes them to the host
 * parameters, so the settings are the source and the parameters the mirror. Presets use the same
 * document without the Vault part.
 */
#include "state/SessionDocument.h"

#include "engines/layout/KnobLayouts.h"
#include "state/FactoryPresets.h"
#include "state/StateDocument.h"
#include "state/StateNames.h"

#include <juce_events/juce_events.h>

#include <cmath>

using namespace rvstate;

namespace
{
// Matched by index with kMacroDefaults and with the macroValues arrays in getStateVar and
// setStateVar, so the four must change together. The key "swell" belongs to settings.macros.pull;
// the other keys match their field names.
const char* const kMacroKeys[] = { "swell", "tail", "ghost", "damage", "reveal", "width", "ringout", "level" };
const float kMacroDefaults[] = { 0.5f, 0.35f, 0.0f, 0.0f, 1.0f, 0.7f, 0.35f, 0.8f };

// Stores each knob under its lower-case label, so a document depends on the labels of the flavor's
// layout and not on slot positions. Slots without a label are left out, and the loop ends at the
// shorter of layout and array.
template <typename Layout, size_t N>
juce::var knobObject (const Layout& layout, const std::array<float, N>& values)
{
    auto* obj = new juce::DynamicObject();
    for (int i = 0; i < layout.size() && i < (int) N; ++i)
        if (layout[i].label.isNotEmpty())
            obj->setProperty (layout[i].label.toLowerCase(), (double) values[(size_t) i]);
    return juce::var (obj);
}

// The reverse of knobObject: looks each knob up by lower-case label and hands readFloat the knob's
// own default and range. Knobs are filled from the document or the default, not from the values
// now in use, so nothing carries over from the previous flavor.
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

// Keeps references only, so the six objects in the Context must outlive this one. OfflineSession
// gets this by declaring the session after them.
SessionDocument::SessionDocument (Context c)
    : settings (c.settings), runtime (c.runtime), vault (c.vault), studio (c.studio), capture (c.capture), audition (c.audition)
{
}

// ---------------------------------------------------------------------------

juce::var SessionDocument::getStateVar (bool includeVault)
{
    auto* doc = new juce::DynamicObject();
    // The var takes a counted reference to the new object, so doc stays valid for the writes below
    // and is released with result.
    juce::var result (doc);

    doc->setProperty ("schema", 1);
    doc->setProperty ("plugin", "1.0.0");
    // stateVersion goes with the Vault part: readState ignores a Vault without a version above 1,
    // and presets, saved with includeVault false, carry neither.
    if (includeVault)
    {
        doc->setProperty ("stateVersion", 2);
        juce::var pending;
        {
            // Only the copy is made under this lock. writeVaultVar takes the render lock, and
            // calling it after this scope keeps the two locks from being held together.
            const juce::ScopedLock sl (pendingVaultLock);
            pending = pendingVault;
        }
        // A Vault part still waiting to be restored is written in place of the live Vault. Saving
        // between a load and its restore would otherwise store the old slots and lose the loaded
        // ones.
        doc->setProperty ("vault", pending.isObject() ? pending : writeVaultVar());
    }
    doc->setProperty ("output", (double) (outputParamValue()));
    doc->setProperty ("pitch", (double) settings.chain.pitchSemitones.load());
    doc->setProperty ("land", settings.chain.land.load());
    doc->setProperty ("routing", rvpreset::routingName (settings.chain.routingMode.load()));
    doc->setProperty ("liveMode", settings.live.liveMode.load());
    doc->setProperty ("liveWet", (double) settings.live.liveWet.load());
    doc->setProperty ("liveDry", (double) settings.live.liveDry.load());
    doc->setProperty ("livePitchBlend", (double) settings.live.livePitchBlend.load());
    doc->setProperty ("liveMix", (double) settings.live.liveMix.load());
    doc->setProperty ("liveTime", settings.live.liveTime.load());
    doc->setProperty ("liveFeel", settings.live.liveFeel.load());
    doc->setProperty ("liveShape", (double) settings.live.liveShape.load());
    doc->setProperty ("delayBlend", (double) settings.chain.delayBlend.load());
    doc->setProperty ("reverbBlend", (double) settings.chain.reverbBlend.load());
    doc->setProperty ("delaySwell", (double) settings.chain.delaySwell.load());
    doc->setProperty ("delayDecay", (double) settings.chain.delayDecay.load());
    doc->setProperty ("delayStereo", settings.chain.delayStereo.load());
    doc->setProperty ("outHpf", (double) settings.output.outHpf.load());
    doc->setProperty ("outLpf", (double) settings.output.outLpf.load());
    doc->setProperty ("outFilterWet", settings.output.outFilterWet.load());
    // One load serves both the range check and the lookup, so a change of selection in between
    // can't produce a bad index. The preset is stored by name, empty when none is selected,
    // because indices shift as user presets come and go.
    const int cp = currentPreset.load();
    doc->setProperty ("preset", cp >= 0 && cp < (int) presets.size() ? presets[(size_t) cp].name : juce::String());

    auto* macros = new juce::DynamicObject();
    // Same order as kMacroKeys, as the loop pairs them by index.
    const std::atomic<float>* macroValues[] = { &settings.macros.pull, &settings.macros.tail, &settings.macros.ghost, &settings.macros.damage, &settings.macros.reveal, &settings.macros.width, &settings.macros.ringout, &settings.macros.level };
    for (int i = 0; i < 8; ++i)
        macros->setProperty (kMacroKeys[i], (double) macroValues[i]->load());
    doc->setProperty ("macros", juce::var (macros));

    const auto dk = settings.knobs.delayCopy();
    const auto rk = settings.knobs.reverbCopy();
    auto* delay = new juce::DynamicObject();
    delay->setProperty ("flavor", rvpreset::delayFlavorName (settings.chain.delayFlavor.load()));
    delay->setProperty ("sync", settings.chain.delaySync.load());
    delay->setProperty ("division", settings.chain.delayDivision.load());
    // The labels come from the current flavor's layout, so the flavor stored beside them is needed
    // to read the params back.
    delay->setProperty ("params", knobObject (delayKnobLayout (settings.chain.delayFlavor.load()), dk));
    doc->setProperty ("delay", juce::var (delay));

    auto* reverb = new juce::DynamicObject();
    reverb->setProperty ("flavor", rvpreset::reverbFlavorName (settings.chain.reverbFlavor.load()));
    reverb->setProperty ("params", knobObject (reverbKnobLayout (settings.chain.reverbFlavor.load()), rk));
    doc->setProperty ("reverb", juce::var (reverb));

    doc->setProperty ("edit", writeEditVar());
    return result;
}

// Applies a document in a fixed order, with suppressDirty raised from the first write until the
// parameters have been updated. Missing keys are treated in two ways: most live settings keep
// their current value, while pitch, the blends, the delay shape and the output filter fall back to
// fixed values. A document without liveWet and delayBlend thus leaves liveWet alone but sets
// delayBlend to 0. Neither currentPreset nor presetDirty is touched; callers set them afterwards.
void SessionDocument::setStateVar (const juce::var& state)
{
    // Refused before the first write, so a bad document leaves the session exactly as it was.
    if (! state.isObject() || state.isArray())
        return;

    // 1.
    settings.flags.suppressDirty = true;

    // 2. Output straight into its parameter.
    if (setParameter)
        setParameter ("output", readFloat (state, "output", 0.0f, -24.0f, 24.0f));

    // 3.
    settings.chain.pitchSemitones = readFloat (state, "pitch", 0.0f, -24.0f, 24.0f);
    settings.chain.land = readBool (state, "land", false);
    // Stored as a name, so the text that routingName writes has to stay readable by
    // routingFromName for old sessions to load.
    settings.chain.routingMode = rvpreset::routingFromName (readString (state, "routing"));

    // 4. Live and global settings.
    if (hasBool (state, "liveMode"))
        settings.live.liveMode = readBool (state, "liveMode", settings.live.liveMode.load());
    // The current value is the fallback here, unlike livePitchBlend two lines down, which returns
    // to 1.
    settings.live.liveWet = readFloat (state, "liveWet", settings.live.liveWet.load(), 0.0f, 1.5f);
    settings.live.liveDry = readFloat (state, "liveDry", settings.live.liveDry.load(), 0.0f, 1.0f);
    settings.live.livePitchBlend = readFloat (state, "livePitchBlend", 1.0f, 0.0f, 1.0f);
    settings.live.liveMix = readFloat (state, "liveMix", settings.live.liveMix.load(), 0.0f, 1.0f);
    settings.live.liveTime = readInt (state, "liveTime", settings.live.liveTime.load(), 0, 7);
    settings.live.liveFeel = readInt (state, "liveFeel", settings.live.liveFeel.load(), 0, 2);
    settings.live.liveShape = readFloat (state, "liveShape", settings.live.liveShape.load(), 0.0f, 1.0f);
    settings.chain.delayBlend = readFloat (state, "delayBlend", 0.0f, 0.0f, 1.0f);
    settings.chain.reverbBlend = readFloat (state, "reverbBlend", 1.0f, 0.0f, 1.0f);
    settings.chain.delaySwell = readFloat (state, "delaySwell", 0.5f, 0.0f, 1.0f);
    settings.chain.delayDecay = readFloat (state, "delayDecay", 0.4f, 0.0f, 1.0f);
    settings.chain.delayStereo = readInt (state, "delayStereo", 0, 0, 3);
    settings.output.outHpf = readFloat (state, "outHpf", 20.0f, 20.0f, 2000.0f);
    settings.output.outLpf = readFloat (state, "outLpf", 20000.0f, 200.0f, 20000.0f);
    settings.output.outFilterWet = readBool (state, "outFilterWet", false);

    // 5.
    settings.flags.liveKernelDirty = true;
    // The owner's hooks are optional and each is tested before use; OfflineSession's constructor,
    // for one, sets none of them.
    if (wakeRenderer)
        wakeRenderer();
    // Latency is only reported again once the session is prepared.
    if (runtime.prepared.load() && refreshLatency)
        refreshLatency();

    // 6. Macros, engines, edit settings.
    const auto macros = childObject (state, "macros");
    // Must keep the order of kMacroKeys: entry 0 reads "swell" into macros.pull, and without that
    // key pull becomes 0.5.
    std::atomic<float>* macroValues[] = { &settings.macros.pull, &settings.macros.tail, &settings.macros.ghost, &settings.macros.damage, &settings.macros.reveal, &settings.macros.width, &settings.macros.ringout, &settings.macros.level };
    for (int i = 0; i < 8; ++i)
        macroValues[i]->store (readFloat (macros, kMacroKeys[i], kMacroDefaults[i], 0.0f, 1.0f));

    // Without a delay object, the flavor, sync, division and knobs all stay as they are.
    if (const auto delay = childObject (state, "delay"); delay.isObject())
    {
        // The flavor has to be known before the knobs, because it selects the layout whose labels,
        // defaults and ranges readKnobs uses.
        const int flavor = rvpreset::delayFlavorFromName (readString (delay, "flavor"));
        settings.chain.delayFlavor = flavor;
        if (hasBool (delay, "sync"))
            settings.chain.delaySync = readBool (delay, "sync", false);
        // A missing or non-numeric division leaves the stored one alone.
        if (delay.hasProperty ("division") && isNumber (delay["division"]))
            settings.chain.delayDivision = readInt (delay, "division", settings.chain.delayDivision.load(), 0, 8);
        // The full set is built locally and the lock held just for the assignment, so whoever
        // takes that lock sees the old knobs or the new ones, not a mixture of two flavors.
        std::array<float, rvengine::kNumDelayKnobs> knobs {};
        readKnobs (delayKnobLayout (flavor), childObject (delay, "params"), knobs);
        std::lock_guard<std::mutex> lock (settings.knobs.lock);
        settings.knobs.delay = knobs;
    }
    // Handled like the delay: an absent object changes nothing, and a present one replaces flavor
    // and knobs together.
    if (const auto reverb = childObject (state, "reverb"); reverb.isObject())
    {
        const int flavor = rvpreset::reverbFlavorFromName (readString (reverb, "flavor"));
        settings.chain.reverbFlavor = flavor;
        std::array<float, rvengine::kNumReverbKnobs> knobs {};
        readKnobs (reverbKnobLayout (flavor), childObject (reverb, "params"), knobs);
        std::lock_guard<std::mutex> lock (settings.knobs.lock);
        settings.knobs.reverb = knobs;
    }
    // Without an edit object, the studio's values and the editChanged flag are left alone.
    if (const auto edit = childObject (state, "edit"); edit.isObject())
        readEditVar (edit);

    // 7.
    settings.flags.swellSettingsChanged = true;

    // 8. Every mirror back into its parameter so the host sees it.
    pushMirrorsToParameters();

    // 9.
    settings.flags.suppressDirty = false;
    // Raised after the settings and their parameters agree, so whoever picks up the flag finds the
    // complete state.
    stateApplied = true;

    // A host may render straight after loading a session: the kernel is in
    // before it does, and the latency it reads is the kernel's.
    if (installLiveKernel)
        installLiveKernel();
}

// Sends the settings to the host under parameter IDs that differ from the document keys: "routing"
// goes to tail_type, "liveMix" to mix and the macro "level" to swell_level. Switches are sent as 1
// or 0. Output is missing because setStateVar has already written it to its parameter; land and
// outFilterWet are not sent either.
void SessionDocument::pushMirrorsToParameters()
{
    // All values are read before the first setParameter call, so a callback that writes back into
    // the settings can't alter those still to be sent.
    const std::pair<const char*, float> values[] = {
        { "mix", settings.live.liveMix.load() },
        { "live_mode", settings.live.liveMode.load() ? 1.0f : 0.0f },
        { "live_wet", settings.live.liveWet.load() },
        { "live_dry", settings.live.liveDry.load() },
        { "live_pitch_blend", settings.live.livePitchBlend.load() },
        { "live_time", (float) settings.live.liveTime.load() },
        { "live_feel", (float) settings.live.liveFeel.load() },
        { "live_shape", settings.live.liveShape.load() },
        { "pitch_semis", settings.chain.pitchSemitones.load() },
        { "tail_type", (float) settings.chain.routingMode.load() },
        { "delay_flavor", (float) settings.chain.delayFlavor.load() },
        { "delay_sync", settings.chain.delaySync.load() ? 1.0f : 0.0f },
        { "delay_division", (float) settings.chain.delayDivision.load() },
        { "delay_blend", settings.chain.delayBlend.load() },
        { "reverb_flavor", (float) settings.chain.reverbFlavor.load() },
        { "reverb_blend", settings.chain.reverbBlend.load() },
        { "delay_swell_pos", settings.chain.delaySwell.load() },
        { "delay_decay", settings.chain.delayDecay.load() },
        { "delay_stereo", (float) settings.chain.delayStereo.load() },
        { "pull", settings.macros.pull.load() },
        { "tail", settings.macros.tail.load() },
        { "ghost", settings.macros.ghost.load() },
        { "damage", settings.macros.damage.load() },
        { "reveal", settings.macros.reveal.load() },
        { "width", settings.macros.width.load() },
        { "ringout", settings.macros.ringout.load() },
        { "swell_level", settings.macros.level.load() },
        { "out_hpf", settings.output.outHpf.load() },
        { "out_lpf", settings.output.outLpf.load() },
    };
    if (setParameter)
        for (const auto& [id, value] : values)
            setParameter (id, value);
}

// The Output value lives in its parameter and not in the settings, so it is fetched through the
// hook; with no hook set it counts as 0 dB.
float SessionDocument::outputParamValue() const
{
    return outputDb ? outputDb() : 0.0f;
}

// ---------------------------------------------------------------------------

void SessionDocument::writeState (juce::MemoryBlock& destData)
{
    const auto json = juce::JSON::toString (getStateVar (true), false);
    // The byte count leaves out the terminating zero, so the chunk is not a C string and readState
    // has to work from the size it is given.
    destData.replaceAll (json.toRawUTF8(), json.getNumBytesAsUTF8());
}

// Settings are applied at once on the calling thread, while the Vault part may have to wait for
// the message thread. The preset name only picks an entry in the list; its stored state is not
// loaded, as the document's own values are already in place.
void SessionDocument::readState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const juce::var doc = rvpreset::parseJsonDocument (data, (size_t) sizeInBytes);
    if (! doc.isObject() || doc.isArray())
        return;

    setStateVar (doc);

    // The value is cut to a whole number first, so 1.9 counts as 1 and is refused while 2 passes;
    // the finite test keeps infinity from passing as a high version. An unversioned document
    // leaves the Vault as it is.
    const bool versioned = doc.hasProperty ("stateVersion") && isNumber (doc["stateVersion"])
                           && std::isfinite ((double) doc["stateVersion"]) && std::trunc ((double) doc["stateVersion"]) > 1.0;
    const auto vaultObj = childObject (doc, "vault");
    if (versioned && vaultObj.isObject())
    {
        // Null when no message manager exists, as can happen in a batch worker. The Vault part
        // then waits until restorePendingVault is called.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && mm->isThisTheMessageThread() && runtime.prepared.load())
            restoreVault (vaultObj);
        else
        {
            {
                const juce::ScopedLock sl (pendingVaultLock);
                // A newer Vault part replaces one that is still waiting.
                pendingVault = vaultObj;
            }
            // Before preparation nothing is posted; the part stays here until
            // postPendingVaultRestore is called after prepareToPlay.
            if (runtime.prepared.load())
                postPendingVaultRestore();
        }
    }

    const auto presetName = readString (doc, "preset");
    int index = -1;
    // The first match wins, so with factory entries at the front a factory preset is chosen over a
    // user preset of the same name. An empty or unknown name gives -1.
    for (size_t i = 0; i < presets.size(); ++i)
        if (presetName.isNotEmpty() && presets[i].name == presetName)
        {
            index = (int) i;
            break;
        }
    currentPreset = index;
    settings.flags.presetDirty = false;
}

juce::var SessionDocument::writeEditVar() const
{
    // The floor of 1 avoids dividing by zero before a rate is known. Fades are stored in seconds
    // to keep their length across rates: 4800 samples at 48000 are saved as 0.1 and read back at
    // 44100 as 4410.
    const double rate = juce::jmax (1.0, runtime.currentRate.load());
    auto* e = new juce::DynamicObject();
    e->setProperty ("swellBars", (double) studio.swellBars.load());
    e->setProperty ("fadeInSec", studio.fadeIn.load() / rate);
    e->setProperty ("fadeOutSec", studio.fadeOut.load() / rate);
    e->setProperty ("fadeInCurve", studio.fadeInCurve.load());
    e->setProperty ("fadeOutCurve", studio.fadeOutCurve.load());
    e->setProperty ("keepPitch", studio.keepPitch.load());
    e->setProperty ("filterOn", studio.filterOn.load());
    e->setProperty ("filterMotion", studio.filterMotion.load());
    e->setProperty ("hpfStart", (double) studio.hpfStart.load());
    e->setProperty ("hpfEnd", (double) studio.hpfEnd.load());
    e->setProperty ("lpfStart", (double) studio.lpfStart.load());
    e->setProperty ("lpfEnd", (double) studio.lpfEnd.load());
    e->setProperty ("filterSlope", studio.filterSlope.load());
    e->setProperty ("filterCurve", studio.filterCurve.load());
    e->setProperty ("filterMotionMode", studio.filterMotionMode.load());
    e->setProperty ("filterDrive", (double) studio.filterDrive.load());
    return juce::var (e);
}

// Missing keys keep the studio's current values, except for the fades, which go to 0. The rate
// should be set before this runs, as the fades become sample counts here and don't follow a later
// change of rate.
void SessionDocument::readEditVar (const juce::var& e)
{
    const double rate = juce::jmax (1.0, runtime.currentRate.load());
    studio.swellBars = readFloat (e, "swellBars", studio.swellBars.load(), 0.03125f, 32.0f);
    // Rounded, not truncated, so the small error of a float in seconds can't lose a sample. The
    // limit of 60 seconds keeps the product well inside an int.
    studio.fadeIn = (int) std::round (readFloat (e, "fadeInSec", 0.0f, 0.0f, 60.0f) * rate);
    studio.fadeOut = (int) std::round (readFloat (e, "fadeOutSec", 0.0f, 0.0f, 60.0f) * rate);
    studio.fadeInCurve = readInt (e, "fadeInCurve", studio.fadeInCurve.load(), 0, 7);
    studio.fadeOutCurve = readInt (e, "fadeOutCurve", studio.fadeOutCurve.load(), 0, 7);
    // The switches change only when the document holds a real boolean for them.
    if (hasBool (e, "keepPitch"))
        studio.keepPitch = readBool (e, "keepPitch", true);
    if (hasBool (e, "filterOn"))
        studio.filterOn = readBool (e, "filterOn", false);
    if (hasBool (e, "filterMotion"))
        studio.filterMotion = readBool (e, "filterMotion", false);
    studio.hpfStart = readFloat (e, "hpfStart", studio.hpfStart.load(), 20.0f, 20000.0f);
    studio.hpfEnd = readFloat (e, "hpfEnd", studio.hpfEnd.load(), 20.0f, 20000.0f);
    studio.lpfStart = readFloat (e, "lpfStart", studio.lpfStart.load(), 20.0f, 20000.0f);
    studio.lpfEnd = readFloat (e, "lpfEnd", studio.lpfEnd.load(), 20.0f, 20000.0f);
    studio.filterSlope = readInt (e, "filterSlope", studio.filterSlope.load(), 0, 1);
    studio.filterCurve = readInt (e, "filterCurve", studio.filterCurve.load(), 0, 3);
    studio.filterMotionMode = readInt (e, "filterMotionMode", studio.filterMotionMode.load(), 0, 2);
    studio.filterDrive = readFloat (e, "filterDrive", studio.filterDrive.load(), 0.0f, 1.0f);
    // Raised last, after the new edit values are stored.
    settings.flags.editChanged = true;
}

