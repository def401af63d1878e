/*
 * Checks that a processor's state survives being written out as JSON and read back, and that
 * presets and malformed documents change only what they should. Most tests fill one processor,
 * save it to a memory block and load that into a second one, before or after prepareToPlay, since
 * the vault's audio is restored only once the processor is prepared. Others load presets by index
 * or hand documents to the session directly. The fixture supplies a redirected storage base and
 * real audio files, because the vault reopens its sources by path.
 */
#include "PluginProcessor.h"
#include "VaultTestSupport.h"
#include "engines/layout/KnobLayouts.h"
#include "state/FactoryPresets.h"
#include "state/StateNames.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// A redirected Vault base and a few source files made by sox.
struct StateFixture : ::testing::Test
{
    vaulttest::ScratchDir scratch;
    juce::File sineA, sineB, noise;

    // Redirects the base before a test body builds a processor. The files come to 96000, 72000 and
    // 48000 frames, long enough for the ranges imported later: 4800 + 24000 = 28800 fits in the
    // 72000 of sineB. A failed ASSERT here makes the framework skip the test body.
    void SetUp() override
    {
        setVaultBaseDirOverride (scratch / "base");
        sineA = scratch / "a.wav";
        sineB = scratch / "b.wav";
        noise = scratch / "c.wav";
        ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (sineA) + " synth 2 sine 220"));
        ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 1 -b 16 " + vaulttest::quoted (sineB) + " synth 1.5 sine 330"));
        ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (noise) + " synth 1 whitenoise vol 0.3"));
    }
    // Runs even when a test stops at a failed ASSERT, and before the scratch member is destroyed,
    // so the override does not outlast its directory.
    void TearDown() override { setVaultBaseDirOverride ({}); }

    // Saves the way a host does; the block holds JSON text, which several tests parse again to
    // look inside.
    static juce::MemoryBlock save (RevenantProcessor& p)
    {
        juce::MemoryBlock mb;
        p.getStateInformation (mb);
        return mb;
    }

    static void load (RevenantProcessor& p, const juce::MemoryBlock& mb) { p.setStateInformation (mb.getData(), (int) mb.getSize()); }

    // Fills sources 0, 3 and 5 and print 2, leaving gaps so that a slot restored to the wrong
    // index shows up. It returns void because the ASSERT macros require that.
    void fillVault (RevenantProcessor& p)
    {
        ASSERT_NE (p.vault.importToSlot (0, sineA, 0, 0), "");
        ASSERT_NE (p.vault.importToSlot (3, sineB, 4800, 24000), "");
        ASSERT_NE (p.vault.importToSlot (5, noise, 0, 0), "");
        {
            // The print and the selection below are written directly, so renderLock is held for
            // them. The block ends the lock before the caller goes on to save.
            std::lock_guard<RenderLock> lock (p.renderLock);
            auto& print = p.vault.prints[2];
            ASSERT_TRUE (p.vault.loadFileIntoSlot (print, noise, 1000, 0));
            print.status = VaultSlot::statusPrinted;
            print.name = "Printed Riser";
            print.routing = 3;
            p.vault.activeSource = 3;
            p.vault.activePrint = 2;
            // The three marks keep trimIn < tailStart < trimOut and lie within the 24000 samples
            // of source 3, the active one.
            p.vault.trimIn = 1200;
            p.vault.trimOut = 20000;
            p.vault.tailStart = 5000;
        }
    }
};

// Takes the value in the parameter's own units and normalises it, since the host call expects 0 to
// 1.
void setParam (RevenantProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}
} // namespace

TEST_F (StateFixture, RoundTripRestoresSettingsKnobsAndVault)
{
    RevenantProcessor a;
    a.prepareToPlay (48000.0, 512);
    setParam (a, "output", -3.5f);
    setParam (a, "delay_flavor", 5);
    setParam (a, "reverb_flavor", 2);
    setParam (a, "tail_type", 4);
    setParam (a, "live_time", 6);
    setParam (a, "live_wet", 1.2f);
    setParam (a, "pull", 0.8f);
    setParam (a, "width", 0.25f);
    setParam (a, "out_lpf", 9000.0f);
    setParam (a, "delay_stereo", 2);
    a.settings.output.outFilterWet = true;
    a.settings.chain.land = true;
    {
        // The knob arrays are plain values shared under this mutex, unlike the atomics around
        // them. The value 375 differs from 500, which is the default of this knob for delay
        // flavour 5, so a load that fell back to defaults would be caught.
        std::lock_guard<std::mutex> lock (a.settings.knobs.lock);
        a.settings.knobs.delay[0] = 375.0f;
        a.settings.knobs.delay[1] = 0.9f;
        a.settings.knobs.reverb[2] = 120.0f;
    }
    a.capture.captureMode = 4;
    a.capture.fallbackBars = 8;
    a.studio.swellBars = 4.0f;
    a.studio.keepPitch = false;
    a.studio.fadeIn = 4800;
    a.studio.fadeOut = 960;
    a.studio.fadeOutCurve = 4;
    a.studio.filterOn = true;
    a.studio.filterMotion = true;
    a.studio.hpfEnd = 300.0f;
    a.studio.lpfStart = 2500.0f;
    a.studio.filterMotionMode = 2;
    a.studio.filterDrive = 0.6f;
    fillVault (a);
    const auto state = save (a);

    RevenantProcessor b;
    // Preparing before the load lets the vault be restored during it, so the slots can be checked
    // straight away.
    b.prepareToPlay (48000.0, 512);
    load (b, state);

    // mix and ringout are not set above, so they check that untouched parameters also agree.
    for (const char* id : { "output", "delay_flavor", "reverb_flavor", "tail_type", "live_time", "live_wet", "pull", "width", "out_lpf", "delay_stereo", "mix", "ringout" })
        EXPECT_NEAR (b.parameters.getRawParameterValue (id)->load(), a.parameters.getRawParameterValue (id)->load(), 1.0e-4f) << id;
    EXPECT_TRUE (b.settings.output.outFilterWet.load());
    EXPECT_TRUE (b.settings.chain.land.load());
    EXPECT_EQ (b.settings.knobs.delay, a.settings.knobs.delay);
    EXPECT_EQ (b.settings.knobs.reverb, a.settings.knobs.reverb);
    EXPECT_EQ (b.capture.captureMode.load(), 4);
    EXPECT_FLOAT_EQ (b.studio.swellBars.load(), 4.0f);
    EXPECT_FALSE (b.studio.keepPitch.load());
    EXPECT_EQ (b.studio.fadeIn.load(), 4800);
    EXPECT_EQ (b.studio.fadeOut.load(), 960);
    EXPECT_EQ (b.studio.fadeOutCurve.load(), 4);
    EXPECT_TRUE (b.studio.filterOn.load() && b.studio.filterMotion.load());
    EXPECT_FLOAT_EQ (b.studio.hpfEnd.load(), 300.0f);
    EXPECT_FLOAT_EQ (b.studio.lpfStart.load(), 2500.0f);
    EXPECT_EQ (b.studio.filterMotionMode.load(), 2);
    EXPECT_FLOAT_EQ (b.studio.filterDrive.load(), 0.6f);
    EXPECT_EQ (b.capture.fallbackBars.load(), 8);

    for (int i = 0; i < 8; ++i)
    {
        // All eight slots are compared, including empty ones. Audio is compared by its length and
        // range, not sample by sample.
        const auto &sa = a.vault.sources[(size_t) i], &sb = b.vault.sources[(size_t) i];
        EXPECT_EQ (sb.status, sa.status) << i;
        EXPECT_EQ (sb.name, sa.name) << i;
        EXPECT_EQ (sb.numSamples, sa.numSamples) << i;
        EXPECT_EQ (sb.start, sa.start) << i;
        EXPECT_EQ (sb.len, sa.len) << i;
        const auto &pa = a.vault.prints[(size_t) i], &pb = b.vault.prints[(size_t) i];
        EXPECT_EQ (pb.status, pa.status) << i;
        EXPECT_EQ (pb.name, pa.name) << i;
        EXPECT_EQ (pb.routing, pa.routing) << i;
        EXPECT_EQ (pb.numSamples, pa.numSamples) << i;
    }
    // A fixed number, because the loop above would also pass if both processors held the same
    // wrong length.
    EXPECT_EQ (b.vault.sources[3].numSamples, 24000);
    EXPECT_EQ (b.vault.activeSource, 3);
    EXPECT_EQ (b.vault.activePrint, 2);
    EXPECT_EQ (b.vault.trimIn.load(), 1200);
    EXPECT_EQ (b.vault.trimOut.load(), 20000);
    EXPECT_EQ (b.vault.tailStart.load(), 5000);
    EXPECT_TRUE (b.session.vaultRestored.load());
    EXPECT_FALSE (b.settings.flags.presetDirty.load());
}

TEST_F (StateFixture, MovedFileRestoresAsMissingAndIsSavedAgainUnchanged)
{
    RevenantProcessor a;
    a.prepareToPlay (48000.0, 512);
    ASSERT_NE (a.vault.importToSlot (1, sineB, 480, 9600), "");
    const auto state = save (a);
    // The move comes after the save and before the load, so the document names a path that no
    // longer exists.
    ASSERT_TRUE (sineB.moveFileTo (scratch / "moved.wav"));

    RevenantProcessor b;
    b.prepareToPlay (48000.0, 512);
    load (b, state);
    const auto& slot = b.vault.sources[1];
    EXPECT_EQ (slot.status, VaultSlot::statusMissing);
    EXPECT_EQ (slot.numSamples, 0);
    EXPECT_EQ (slot.file, sineB.getFullPathName());

    const auto again = juce::JSON::parse (save (b).toString());
    // The array lists filled slots only, so index 0 here is the entry for slot 1. Path, start and
    // length must survive although no audio was loaded, or saving again would lose the link to the
    // file.
    const auto entry = again["vault"]["sources"][0];
    EXPECT_EQ ((int) entry["slot"], 1);
    EXPECT_EQ ((int) entry["status"], 4);
    EXPECT_EQ (entry["file"].toString(), sineB.getFullPathName());
    EXPECT_EQ ((juce::int64) entry["start"], 480);
    EXPECT_EQ ((juce::int64) entry["len"], 9600);
}

TEST_F (StateFixture, StateBeforePrepareRestoresTheVaultOnceAndSavesItMeanwhile)
{
    RevenantProcessor a;
    a.prepareToPlay (48000.0, 512);
    fillVault (a);
    const auto state = save (a);

    RevenantProcessor b; // not prepared yet
    load (b, state);
    EXPECT_EQ (b.vault.sources[0].status, VaultSlot::statusEmpty);
    EXPECT_TRUE (b.session.hasPendingVault());
    // A save in between writes the pending vault back as it came.
    const auto pending = juce::JSON::parse (save (b).toString());
    // Both sides are parsed and printed again, so the comparison ignores differences in layout.
    EXPECT_EQ (juce::JSON::toString (pending["vault"]), juce::JSON::toString (juce::JSON::parse (state.toString())["vault"]));

    b.prepareToPlay (48000.0, 512);
    // Lets queued messages run before the restored slots are checked.
    rvtest::pumpMessages();
    EXPECT_FALSE (b.session.hasPendingVault());
    EXPECT_EQ (b.vault.sources[5].status, VaultSlot::statusSource);
    EXPECT_EQ (b.vault.trimOut.load(), 20000);
}

TEST_F (StateFixture, PresetOverALoadedVaultLeavesTheVaultAlone)
{
    RevenantProcessor p;
    p.prepareToPlay (48000.0, 512);
    fillVault (p);
    // Only the vault part is kept for comparison, since the preset loads are expected to change
    // the other settings.
    const auto before = juce::JSON::toString (juce::JSON::parse (save (p).toString())["vault"]);
    for (int i = 0; i < (int) p.session.presets.size(); i += 7)
        ASSERT_TRUE (p.session.loadPreset (i));
    const auto after = juce::JSON::toString (juce::JSON::parse (save (p).toString())["vault"]);
    EXPECT_EQ (before, after);
}

TEST (StateDocument, NewInstanceStartsOnTheFirstFactoryPresetClean)
{
    RevenantProcessor p;
    ASSERT_FALSE (p.session.presets.empty());
    EXPECT_EQ (p.session.presets.front().name, "INIT - Clean Revenant");
    EXPECT_EQ (p.session.currentPreset.load(), 0);
    EXPECT_FALSE (p.settings.flags.presetDirty.load());
}

TEST (StateDocument, EveryFactoryPresetSelectsItsEnginesAndKnobs)
{
    RevenantProcessor p;
    // Presets never carry edit settings: these must survive every load.
    p.studio.swellBars = 3.0f;
    p.studio.fadeIn = 1234;
    p.studio.filterOn = true;
    for (int i = 0; i < (int) p.session.presets.size(); ++i)
    {
        const auto& entry = p.session.presets[(size_t) i];
        if (! entry.isFactory)
            continue;
        SCOPED_TRACE (entry.name);
        // Raised on purpose, so that finding it down after the load proves the load cleared it.
        p.settings.flags.presetDirty = true;
        ASSERT_TRUE (p.session.loadPreset (i));
        const auto& doc = entry.state;
        EXPECT_EQ (p.settings.chain.routingMode.load(), rvpreset::routingFromName (doc["routing"].toString()));
        EXPECT_EQ (p.settings.chain.delayFlavor.load(), rvpreset::delayFlavorFromName (doc["delay"]["flavor"].toString()));
        EXPECT_EQ (p.settings.chain.reverbFlavor.load(), rvpreset::reverbFlavorFromName (doc["reverb"]["flavor"].toString()));
        EXPECT_NEAR ((double) p.parameters.getRawParameterValue ("tail_type")->load(), p.settings.chain.routingMode.load(), 1.0e-6);
        // Which knob sits at which index depends on the flavour, so the layout is fetched after
        // the preset has selected it.
        const auto rl = reverbKnobLayout (p.settings.chain.reverbFlavor.load());
        for (int k = 0; k < rl.size(); ++k)
        {
            // Positions with an empty label have no knob and so no key in the preset.
            if (rl[k].label.isNotEmpty())
            {
                // Preset keys are the lower-cased labels, so "Mix" is looked up as "mix". A key
                // absent from the preset reads as 0 here, and the knob would then have to be 0.
                EXPECT_NEAR (p.settings.knobs.reverb[(size_t) k], (double) doc["reverb"]["params"][juce::Identifier (rl[k].label.toLowerCase())], 1.0e-5) << rl[k].label;
            }
        }
        const auto dl = delayKnobLayout (p.settings.chain.delayFlavor.load());
        for (int k = 0; k < dl.size(); ++k)
        {
            if (dl[k].label.isNotEmpty())
            {
                EXPECT_NEAR (p.settings.knobs.delay[(size_t) k], (double) doc["delay"]["params"][juce::Identifier (dl[k].label.toLowerCase())], 1.0e-5) << dl[k].label;
            }
        }
        EXPECT_EQ (p.settings.live.liveMode.load(), (bool) doc["liveMode"]);
        EXPECT_NEAR (p.settings.chain.pitchSemitones.load(), (double) doc["pitch"], 1.0e-6);
        EXPECT_EQ (p.session.currentPreset.load(), i);
        EXPECT_FALSE (p.settings.flags.presetDirty.load());
        EXPECT_FLOAT_EQ (p.studio.swellBars.load(), 3.0f);
        EXPECT_EQ (p.studio.fadeIn.load(), 1234);
        EXPECT_TRUE (p.studio.filterOn.load());
    }
}

TEST (StateDocument, OldNamesAndClampsReadAsDocumented)
{
    RevenantProcessor p;
    // 1e308 is a valid double but overflows a float to infinity. Pitch must therefore be clamped
    // before it is narrowed: -1e308 has to end at -24, whereas a dispatched minus infinity falls
    // back to 0.
    const auto doc = juce::JSON::parse (R"({"routing":"parallel","delayStereo":7,"liveTime":1e308,"pitch":-1e308,
        "reverb":{"flavor":"626_spring","params":{"decay":5,"predly":-3}},"delay":{"flavor":"cold_rack","division":99,"params":{"time":"fast"}}})");
    p.session.setStateVar (doc);
    EXPECT_EQ (p.settings.chain.routingMode.load(), 4);
    EXPECT_EQ (p.settings.chain.delayStereo.load(), 3);
    EXPECT_EQ (p.settings.live.liveTime.load(), 7);
    EXPECT_FLOAT_EQ (p.settings.chain.pitchSemitones.load(), -24.0f);
    EXPECT_EQ (p.settings.chain.reverbFlavor.load(), 5);
    EXPECT_FLOAT_EQ (p.settings.knobs.reverb[1], 1.0f); // decay clamped
    EXPECT_FLOAT_EQ (p.settings.knobs.reverb[2], 0.0f); // pre-delay clamped
    EXPECT_EQ (p.settings.chain.delayFlavor.load(), 5);
    EXPECT_FLOAT_EQ (p.settings.knobs.delay[0], 500.0f); // wrong type: the knob's default
    EXPECT_EQ (p.settings.chain.delayDivision.load(), 8); // confined to the choice range
    EXPECT_TRUE (p.session.stateApplied.load());
}

TEST_F (StateFixture, HostileDocumentsNeverCrashHangOrTouchTheVault)
{
    RevenantProcessor p;
    p.prepareToPlay (48000.0, 512);
    ASSERT_NE (p.vault.importToSlot (0, sineA, 0, 0), "");

    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a loader that opened it would hang the test.
    const auto fifo = scratch / "fifo.wav";
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random rng (42);
    juce::MemoryBlock randomBytes (4096);
    for (size_t i = 0; i < randomBytes.getSize(); ++i)
        randomBytes[i] = (char) rng.nextInt (256);

    // Points source slot 1 at the given path. The prints use slots 99 and -5, both outside the
    // eight that exist, so an unchecked index would reach past the array.
    auto vaultDoc = [] (const juce::String& file)
    {
        return R"({"stateVersion":2,"vault":{"sources":[{"slot":1,"file":")" + file + R"("}],"prints":[{"slot":99,"file":"/dev/zero"},{"slot":-5}]}})";
    };

    std::vector<juce::MemoryBlock> docs;
    auto addText = [&docs] (const juce::String& t)
    { docs.emplace_back (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
    docs.push_back (randomBytes);
    addText (R"({"output": 3, "routing": "delay_sw)");
    addText ("[1,2,3]");
    // Nesting this deep would exhaust the stack of a parser that recurses once per level without a
    // limit; the next document does the same with objects.
    addText (juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000));
    addText (juce::String::repeatedString ("{\"a\":", 50000) + "1" + juce::String::repeatedString ("}", 50000));
    // 1e309 exceeds even a double, and "NaN" arrives as a string where a number belongs.
    addText (R"({"output": 1e308, "pitch": -1e308, "liveWet": 1e309, "liveTime": -1e308, "macros": {"swell": "NaN"}})");
    addText ("{\"preset\": \"" + juce::String::repeatedString ("x", 10 * 1024 * 1024) + "\"}");
    addText (R"({"output": "loud", "macros": [1,2], "delay": "reel_echo", "reverb": {"params": 7}, "edit": [], "liveMode": 1})");
    addText (vaultDoc (scratch.dir.getFullPathName()));
    addText (vaultDoc (fifo.getFullPathName()));
    addText (vaultDoc ("/dev/zero"));
    addText (vaultDoc ("relative/path.wav"));
    // The version is a string here, and slot 0, which was given sineA at the start, now names a
    // file that does not exist.
    addText (R"({"stateVersion":"2","vault":{"sources":[{"slot":0,"file":"/nonexistent.wav"}]}})");

    // The documents go into the same processor in turn, so each one lands on whatever state the
    // previous ones left.
    for (const auto& d : docs)
    {
        p.setStateInformation (d.getData(), (int) d.getSize());
        rvtest::pumpMessages();
        // Whatever a document held, these settings must stay finite and the time index within 0 to
        // 7.
        EXPECT_TRUE (std::isfinite (p.settings.chain.pitchSemitones.load()));
        EXPECT_TRUE (std::isfinite (p.settings.live.liveWet.load()));
        EXPECT_GE (p.settings.live.liveTime.load(), 0);
        EXPECT_LE (p.settings.live.liveTime.load(), 7);
    }
    // Only the documents with a vault part touched the slots; folders, devices and FIFOs are "missing".
    for (const auto& s : p.vault.sources)
        EXPECT_TRUE (s.status == VaultSlot::statusEmpty || s.status == VaultSlot::statusMissing);
}
