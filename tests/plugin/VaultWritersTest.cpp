/*
 * Google Test cases that check how a finished host capture becomes a vault slot, a WAV and a JSON
 * sidecar on disk. A fixture points the vault's folders at a scratch directory. Most of its tests
 * arm a capture, feed it synthetic blocks, clear the finished flag and hand the take to
 * commitFinishedCapture, then compare the slot, the status text and the files with values worked
 * out from the input. The WAV writer and the sidecar builder are also driven directly, to reach
 * collisions, failures and out-of-range settings. Files are read back through sox or a fresh JUCE
 * reader.
 */
#include "vault/VaultWriters.h"
#include "VaultTestSupport.h"
#include "vault/CaptureCommit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vaulttest;

namespace
{
// Redirects the Vault folders into a scratch folder for the test's lifetime.
struct RedirectedVault : ::testing::Test
{
    // Members are built in declaration order and destroyed in reverse. The lock and the flag must
    // therefore stay above the vault that is constructed from them, and the scratch folder, being
    // first, is deleted after everything else here is gone.
    ScratchDir scratch;
    RenderLock lock;
    std::atomic<bool> swellSettingsChanged { false };
    Vault vault { lock, swellSettingsChanged };
    HostCapture capture;

    // The override has to be in place before a test asks for a vault folder or commits a take.
    // Vault and capture get the same rate, so 48000 recorded samples come out as exactly one
    // second.
    void SetUp() override
    {
        setVaultBaseDirOverride (scratch.dir);
        vault.currentSampleRate = 48000.0;
        capture.prepare (48000.0);
    }
    // Clears the override while the scratch folder still exists, since the members are destroyed
    // after TearDown. No later test in the process inherits a path to a deleted folder.
    void TearDown() override { setVaultBaseDirOverride ({}); }

    // A manual take of `blocks` x 480 samples of a known stereo signal.
    void record (int blocks)
    {
        std::vector<float> l (480), r (480);
        TransportSnapshot t;
        t.bpm = 96.0;
        t.numerator = 3;
        capture.captureMode = HostCapture::modeManual;
        capture.locatorLock = false;
        capture.requestArmOrStop();
        // Runs one pass more than `blocks`. The stop is requested just before the last pass, whose
        // processBlock call lets the capture finish without adding to the take: record (100) makes
        // 101 calls and the tests expect 100 x 480 = 48000 samples.
        for (int b = 0; b <= blocks; ++b)
        {
            if (b == blocks)
                capture.requestArmOrStop();
            for (int i = 0; i < 480; ++i)
            {
                // The phase runs on across blocks, so sample i of the take can be recomputed from
                // i alone. Block 2, offset 5 gives s = 965.
                const int s = b * 480 + i;
                l[(size_t) i] = 0.8f * (float) std::sin (s * 0.01);
                r[(size_t) i] = 0.6f * (float) std::cos (s * 0.003);
            }
            const float* in[] = { l.data(), r.data() };
            capture.processBlock (in, 2, 480, t, std::numeric_limits<double>::quiet_NaN());
        }
        // exchange reads the finished flag and clears it in one step, so the next take starts from
        // false. A failed ASSERT here returns from record() only; the calling test carries on.
        ASSERT_TRUE (capture.captureFinished.exchange (false));
    }

    // Looks in the Captures folder itself, not below it, and the pattern leaves the JSON sidecars
    // out of the count.
    juce::Array<juce::File> capturesOnDisk() const
    {
        return vaultCapturesDir().findChildFiles (juce::File::findFiles, false, "*.wav");
    }
};

// Property names come back in the order they are stored, so comparing the list checks key order as
// well as presence. A value that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& v)
{
    juce::StringArray keys;
    if (auto* obj = v.getDynamicObject())
        for (const auto& p : obj->getProperties())
            keys.add (p.name.toString());
    return keys;
}
} // namespace

TEST_F (RedirectedVault, CaptureCommitWritesTheTakeAndItsSidecar)
{
    if (! soxAvailable())
        GTEST_SKIP() << "sox is needed to read the written file independently";
    record (100);
    // Stale state for the commit to replace: a print is being viewed, and the slot holds an old
    // file and start offset. The index counts from 0 while the status text counts from 1, hence
    // "Source 3" below.
    vault.activeSource = 2;
    vault.viewingPrint = true;
    vault.sources[2].file = "/somewhere/old.wav";
    vault.sources[2].start = 5;

    const auto status = commitFinishedCapture (vault, capture, SidecarInfo {});
    EXPECT_EQ (status, juce::String ("Captured to Source 3"));

    const auto& slot = vault.sources[2];
    ASSERT_EQ (slot.numSamples, 48000);
    EXPECT_EQ (slot.status, VaultSlot::statusSource);
    EXPECT_EQ (slot.name, juce::String ("Capture 3"));
    EXPECT_EQ (slot.sampleRate, 48000.0);
    EXPECT_EQ (slot.start, 0);
    EXPECT_EQ (slot.len, 0);
    EXPECT_FALSE (vault.viewingPrint);
    // The trim spans the whole new take, and -1 is the tail start expected right after a commit.
    EXPECT_EQ (vault.trimIn.load(), 0);
    EXPECT_EQ (vault.trimOut.load(), 48000);
    EXPECT_EQ (vault.tailStart.load(), -1);
    EXPECT_TRUE (swellSettingsChanged.load());
    EXPECT_TRUE (vault.vaultChanged.load());
    // Exact equality holds because this repeats record()'s expression for the right channel. The
    // step of 7 shares no factor with the block length of 480, so the probes land on varying
    // offsets within the blocks.
    for (int i = 0; i < 48000; i += 7)
        ASSERT_EQ (slot.audio.getSample (1, i), 0.6f * (float) std::cos (i * 0.003)) << i;

    // The WAV: in the Captures folder, named by local time, 24-bit stereo.
    const juce::File wav (slot.file);
    ASSERT_TRUE (wav.existsAsFile());
    EXPECT_EQ (wav.getParentDirectory(), scratch.dir.getChildFile ("Captures"));
    EXPECT_TRUE (wav.getFileName().matchesWildcard ("Capture_????????_??????.wav", false)) << wav.getFileName();
    // soxi prints one header field per flag: -b bits per sample, -c channels, -r sample rate, -s
    // samples per channel.
    EXPECT_EQ (soxInfo (wav, "-b"), juce::String ("24"));
    EXPECT_EQ (soxInfo (wav, "-c"), juce::String ("2"));
    EXPECT_EQ (soxInfo (wav, "-r"), juce::String ("48000"));
    EXPECT_EQ (soxInfo (wav, "-s"), juce::String ("48000"));
    const auto decoded = soxDecode (wav, 2);
    // The decoded floats are interleaved: 48000 frames x 2 channels. Frame i has its left sample
    // at 2i and its right one at 2i + 1.
    ASSERT_EQ (decoded.size(), (size_t) 96000);
    for (int i = 0; i < 48000; ++i)
    {
        // The tolerance is about one step of 24-bit audio, as 8388607 is 2^23 - 1, the largest
        // positive sample value.
        ASSERT_NEAR (decoded[(size_t) i * 2], slot.audio.getSample (0, i), 1.0 / 8388607.0) << i;
        ASSERT_NEAR (decoded[(size_t) i * 2 + 1], slot.audio.getSample (1, i), 1.0 / 8388607.0) << i;
    }
    EXPECT_EQ (wav.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*partial*", juce::File::FollowSymlinks::no).size(), 0);

    // The sidecar: JSON with its keys in order and the take's context.
    const auto sidecarFile = wav.getSiblingFile (wav.getFileNameWithoutExtension() + ".rvmeta.json");
    ASSERT_TRUE (sidecarFile.existsAsFile());
    const auto text = sidecarFile.loadFileAsString();
    // Lines must end in CR LF. A doubled CR would mean that text already holding CR LF had its
    // line feeds expanded a second time.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.contains ("\r\r"));
    const auto json = juce::JSON::parse (text);
    ASSERT_TRUE (json.isObject());
    EXPECT_EQ (keysOf (json), juce::StringArray ({ "name", "created", "sampleRate", "samples", "seconds", "capture", "edit", "revenantVersion" }));
    EXPECT_EQ (json["revenantVersion"].toString(), juce::String (JucePlugin_VersionString));
    EXPECT_EQ (json["name"].toString(), wav.getFileNameWithoutExtension());
    EXPECT_EQ ((int) json["samples"], 48000);
    EXPECT_DOUBLE_EQ ((double) json["seconds"], 1.0);
    EXPECT_DOUBLE_EQ ((double) json["sampleRate"], 48000.0);
    // fromISO8601 gives a time of 0 ms for text it cannot parse, so a positive value shows that
    // the stamp is well formed.
    EXPECT_TRUE (juce::Time::fromISO8601 (json["created"].toString()).toMilliseconds() > 0);

    const auto cap = json["capture"];
    EXPECT_EQ (keysOf (cap), juce::StringArray ({ "mode", "bpm", "timeSig", "ppqStart", "ppqEnd", "locatorLocked" }));
    // The SidecarInfo passed in was default-built, so these values reach the sidecar from the
    // capture itself. record() set 96 bpm and a numerator of 3, and left the denominator alone.
    EXPECT_EQ (cap["mode"].toString(), juce::String ("manual"));
    EXPECT_DOUBLE_EQ ((double) cap["bpm"], 96.0);
    EXPECT_EQ ((int) cap["timeSig"][0], 3);
    EXPECT_EQ ((int) cap["timeSig"][1], 4);
    EXPECT_FALSE ((bool) cap["locatorLocked"]);

    const auto edit = json["edit"];
    EXPECT_EQ (keysOf (edit), juce::StringArray ({ "trimIn", "trimOut", "tailStart", "reverse", "landAtSource", "pitchSemitones", "routing" }));
    EXPECT_FALSE ((bool) edit["reverse"]);
    EXPECT_EQ ((int) edit["trimOut"], 48000);
    EXPECT_EQ ((int) edit["tailStart"], -1);
}

TEST_F (RedirectedVault, CommitsNeverOverwriteAnExistingTake)
{
    record (10);
    vault.sources[0].name = "Kick";

    // Occupy this second's and the next second's names: the commit must pick a
    // numbered name beside them and leave both untouched.
    const auto now = juce::Time::getCurrentTime();
    vaultCapturesDir().createDirectory();
    juce::StringArray occupied;
    // Two names are taken because the clock may tick between this loop and the commit. A commit
    // within the current or the following second still meets an occupied name.
    for (int s = 0; s < 2; ++s)
    {
        // The pattern must match the one the commit uses for its file names; otherwise nothing
        // would collide and the test would prove nothing.
        const auto f = vaultCapturesDir().getChildFile (
            "Capture_" + (now + juce::RelativeTime::seconds (s)).formatted ("%Y%m%d_%H%M%S") + ".wav");
        f.replaceWithText ("occupied");
        occupied.add (f.getFullPathName());
    }

    EXPECT_EQ (commitFinishedCapture (vault, capture, SidecarInfo {}), juce::String ("Captured to Source 1"));
    EXPECT_EQ (vault.sources[0].name, juce::String ("Kick")); // a named slot keeps its name
    const juce::File first (vault.sources[0].file);
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_FALSE (occupied.contains (first.getFullPathName()));

    // Commits again with no recording in between. A status must still come back, and the slot must
    // point at a new file while the first one stays on disk.
    EXPECT_FALSE (commitFinishedCapture (vault, capture, SidecarInfo {}).isEmpty());
    const juce::File second (vault.sources[0].file);
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_NE (first, second);
    EXPECT_TRUE (first.existsAsFile());
    for (const auto& path : occupied)
        EXPECT_EQ (juce::File (path).loadFileAsString(), juce::String ("occupied"));
    // Two occupied files plus two committed takes.
    EXPECT_EQ (capturesOnDisk().size(), 4);
}

TEST_F (RedirectedVault, LimitAndEmptyTakes)
{
    // A full buffer reports the limit.
    // The minute-long buffer takes memory only from arming until its take is
    // in the vault.
    capture.prepare (8000.0);
    EXPECT_EQ (capture.residentBytes(), 0u);
    // A constant 0.1 rather than silence, so the check on the take's last sample can tell recorded
    // input from an untouched buffer.
    std::vector<float> zeros (4000, 0.1f);
    const float* in[] = { zeros.data() };
    TransportSnapshot t;
    capture.captureMode = HostCapture::modeManual;
    capture.requestArmOrStop();
    // 60 s x 8000 Hz is 480000 samples, and the buffer holds 8 more. Two float channels of 480008
    // samples come to 3840064 bytes.
    EXPECT_GE (capture.residentBytes(), 2u * 480008u * sizeof (float));
    // Filling 480008 samples takes 121 blocks of 4000, the last supplying just 8. The cap of 200
    // ends the loop if the finished flag never rises.
    for (int b = 0; b < 200 && ! capture.captureFinished.load(); ++b)
        capture.processBlock (in, 1, 4000, t, 0.0);
    ASSERT_TRUE (capture.captureFinished.exchange (false));
    vault.currentSampleRate = 8000.0;
    EXPECT_EQ (commitFinishedCapture (vault, capture, SidecarInfo {}), juce::String ("Reached 60 s limit"));
    EXPECT_EQ (vault.sources[0].numSamples, 480008);
    // The input had one channel, yet channel 1 carries the signal up to the final index: mono is
    // recorded on both sides.
    EXPECT_EQ (vault.sources[0].audio.getSample (1, 480007), 0.1f);
    EXPECT_EQ (capture.residentBytes(), 0u);

    // A capture that recorded nothing moves nothing.
    HostCapture empty;
    // Prepared but never armed, so there is no take to commit. vaultChanged is lowered first,
    // because the commit above may have raised it, and the slot must keep its earlier 480008
    // samples.
    empty.prepare (8000.0);
    vault.vaultChanged = false;
    EXPECT_TRUE (commitFinishedCapture (vault, empty, SidecarInfo {}).isEmpty());
    EXPECT_EQ (vault.sources[0].numSamples, 480008);
    EXPECT_FALSE (vault.vaultChanged.load());
}

TEST_F (RedirectedVault, SlotWriterNumbersCollisionsAndFailsCleanly)
{
    VaultSlot slot;
    slot.audio.setSize (1, 1000); // mono audio is written as two equal channels
    // A ramp from -0.5 to 0.499 gives each sample its own value, so a shifted or reordered write
    // would show up.
    for (int i = 0; i < 1000; ++i)
        slot.audio.setSample (0, i, (float) i / 1000.0f - 0.5f);
    slot.numSamples = 1000;
    slot.sampleRate = 0.0; // no rate of its own: the fallback applies

    const auto folder = scratch / "out";
    const auto a = writeSlotWav (slot, folder, "Take", 44100.0);
    const auto b = writeSlotWav (slot, folder, "Take", 44100.0);
    EXPECT_EQ (a, folder.getChildFile ("Take.wav"));
    ASSERT_TRUE (b.existsAsFile());
    EXPECT_NE (a, b);
    EXPECT_TRUE (b.getFileName().startsWith ("Take"));
    // Exactly the two takes: no temporary file may remain beside them.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 2);

    juce::WavAudioFormat wav;
    // The reader takes over the released stream; passing true also deletes that stream if the
    // reader cannot be opened.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (b.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 1000);
    juce::AudioBuffer<float> back (2, 1000);
    reader->read (&back, 0, 1000, 0, true, true);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR (back.getSample (1, i), slot.audio.getSample (0, i), 1.0 / 8388607.0);

    // Failures return an empty file and leave nothing behind.
    const auto blocker = scratch / "blocker";
    blocker.replaceWithText ("a file where a folder should be");
    // Three ways to fail: a folder that cannot be created because its parent is a plain file, no
    // usable rate in either the slot or the fallback, and a slot without samples.
    EXPECT_EQ (writeSlotWav (slot, blocker.getChildFile ("sub"), "Take", 44100.0), juce::File());
    EXPECT_EQ (writeSlotWav (slot, folder, "Take", 0.0), juce::File());
    VaultSlot emptySlot;
    EXPECT_EQ (writeSlotWav (emptySlot, folder, "Empty", 44100.0), juce::File());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 2);
    EXPECT_EQ (slot.numSamples, 1000);
}

TEST (Sidecar, FxEntriesAppearOnlyForFlavorsThatAreOn)
{
    SidecarInfo info;
    // Both indexes lie outside their tables and are pulled to the nearest end: 9 becomes the last
    // mode, "next_cycle", and -3 the first routing, "reverb_swell".
    info.capture.mode = 9; // out of range: nearest end
    info.edit.routingMode = -3;
    info.edit.pitchSemitones = -7.5;
    const juce::File wav ("/tmp/x/Revenant_Swell_2bars.wav");

    auto json = juce::JSON::parse (buildSidecarJson (wav, 100, true, info));
    EXPECT_FALSE (json.hasProperty ("fx"));
    EXPECT_EQ (json["capture"]["mode"].toString(), juce::String ("next_cycle"));
    EXPECT_EQ (json["edit"]["routing"].toString(), juce::String ("reverb_swell"));
    EXPECT_TRUE ((bool) json["edit"]["reverse"]);
    EXPECT_DOUBLE_EQ ((double) json["edit"]["pitchSemitones"], -7.5);
    EXPECT_EQ (json["name"].toString(), juce::String ("Revenant_Swell_2bars"));

    info.reverb.flavor = 4;
    // Knob labels become lower-case keys after "model", and the entry with a blank label is
    // dropped, so four knobs give three keys.
    info.reverb.knobs = { { "Size", 0.5f }, { "PreDly", 22.0f }, { "", 0.0f }, { "Output", -3.0f } };
    json = juce::JSON::parse (buildSidecarJson (wav, 100, true, info));
    EXPECT_EQ (keysOf (json).joinIntoString (","), juce::String ("name,created,sampleRate,samples,seconds,capture,edit,fx,revenantVersion"));
    EXPECT_EQ (keysOf (json["fx"]), juce::StringArray ({ "reverb" }));
    EXPECT_EQ (keysOf (json["fx"]["reverb"]), juce::StringArray ({ "model", "size", "predly", "output" }));
    EXPECT_EQ (json["fx"]["reverb"]["model"].toString(), juce::String ("studio_plate"));
    EXPECT_DOUBLE_EQ ((double) json["fx"]["reverb"]["predly"], 22.0);

    info.delay.flavor = 2;
    info.delay.knobs = { { "Time", 350.0f }, { "Mix", 0.4f } };
    info.edit.routingMode = 12;
    json = juce::JSON::parse (buildSidecarJson (wav, 100, true, info));
    // The delay comes before the reverb in the output, although the reverb was switched on first.
    EXPECT_EQ (keysOf (json["fx"]), juce::StringArray ({ "delay", "reverb" }));
    EXPECT_EQ (json["fx"]["delay"]["model"].toString(), juce::String ("digital_pedal"));
    EXPECT_EQ (json["edit"]["routing"].toString(), juce::String ("post_color"));

    // Unlike mode and routing, a flavor past the end is not pulled to the last entry: the delay
    // object stays and its model reads "off".
    info.delay.flavor = 7; // beyond the table
    json = juce::JSON::parse (buildSidecarJson (wav, 100, true, info));
    EXPECT_EQ (json["fx"]["delay"]["model"].toString(), juce::String ("off"));
}

// An effect ahead of the plug-in that misbehaves can hand it NaN or infinite
// samples; a take holding one would make every swell of it silent. The take
// keeps its length and every other sample, the bad ones become silence, and
// the status says how many.
TEST_F (RedirectedVault, SamplesThatAreNotNumbersAreCapturedAsSilence)
{
    std::vector<float> l (480, 0.25f), r (480, -0.5f);
    // One bad sample on the left and two on the right, at different offsets, so each is counted on
    // its own.
    l[10] = std::numeric_limits<float>::quiet_NaN();
    r[20] = std::numeric_limits<float>::infinity();
    r[30] = -std::numeric_limits<float>::infinity();
    const float* in[] = { l.data(), r.data() };
    TransportSnapshot t;
    capture.captureMode = HostCapture::modeManual;
    capture.requestArmOrStop();
    capture.processBlock (in, 2, 480, t, 0.0);
    capture.requestArmOrStop();
    capture.processBlock (in, 2, 480, t, 0.0);
    ASSERT_TRUE (capture.captureFinished.exchange (false));

    const auto status = commitFinishedCapture (vault, capture, SidecarInfo {});
    const auto& slot = vault.sources[0];
    ASSERT_GE (slot.numSamples, 480);
    ASSERT_EQ (slot.numSamples % 480, 0);
    // Multiplying before dividing keeps this exact: 480 samples give 3 and 960 give 6. The test
    // accepts any whole number of blocks.
    const int bad = 3 * slot.numSamples / 480; // three in every block taken
    EXPECT_EQ (status, "Captured to Source 1; " + juce::String (bad) + " samples were not a number (damaged) and made silent");
    int silenced = 0;
    for (int i = 0; i < slot.numSamples; ++i)
    {
        const float a = slot.audio.getSample (0, i), b = slot.audio.getSample (1, i);
        ASSERT_TRUE (std::isfinite (a) && std::isfinite (b)) << i;
        // The good input is 0.25 or -0.5, never 0, so each zero found is a replaced sample.
        silenced += (a == 0.0f) + (b == 0.0f);
        EXPECT_TRUE (a == 0.25f || a == 0.0f) << i;
        EXPECT_TRUE (b == -0.5f || b == 0.0f) << i;
    }
    EXPECT_EQ (silenced, bad);

    // The take on disk is the repaired one.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (juce::File (slot.file).createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> back (2, slot.numSamples);
    reader->read (&back, 0, slot.numSamples, 0, true, true);
    // silenceNonFinite returns how many samples it had to replace, so 0 means the audio read back
    // from disk held none.
    EXPECT_EQ (Vault::silenceNonFinite (back, slot.numSamples), 0);
}
