/*
 * Checks what leaves the processor as files: exports in the library folder, prints and drag-outs
 * in the captures folder, and the JSON sidecar beside a WAV. The fixture points the Vault at a
 * scratch folder and loadSwell supplies the swell, after which a test calls exportSwell,
 * printSwell, vaultRenderForDrag or writeProcessed and inspects the returned file, message and
 * slots. Samples are read back through sox and compared with applyEdit's output or with the audio
 * held in a print slot; tests that need sox skip themselves when it isn't installed. The last two
 * tests cover a folder that can't be created and an export with no valid swell.
 */
#include "vault/SwellExport.h"
#include "SwellEditTestSupport.h"
#include "VaultTestSupport.h"

#include <gtest/gtest.h>

using namespace swelltest;
using vaulttest::ScratchDir;

namespace
{
constexpr double kRate = 48000.0;

// Gives each test a new processor and an empty Vault folder. Members are destroyed in reverse
// order, so the processor would go before the scratch folder even without the explicit reset in
// TearDown.
struct SwellExport : ::testing::Test
{
    ScratchDir scratch;
    std::unique_ptr<RevenantProcessor> p;

    // Fixes the state that names and sidecars depend on: both flavors off, so no "fx" entry, and
    // no preset with 2 bars, which gives the base name "Revenant_Swell_2bars".
    void SetUp() override
    {
        // Comes before the processor is built, so that the processor already finds the scratch
        // location when it starts up.
        setVaultBaseDirOverride (scratch / "base");
        p = makeProcessor (kRate);
        p->dispatch.applyDelayFlavor (0);
        p->dispatch.applyReverbFlavor (0);
        p->session.currentPreset = -1;
        p->studio.swellBars = 2.0f;
    }
    // The processor is destroyed while the override still stands, so that nothing it does on the
    // way out can reach the real Vault folder. Only then is the override cleared for the next
    // test.
    void TearDown() override
    {
        p.reset();
        setVaultBaseDirOverride ({});
    }

    // Looks at the folder itself and not at its subfolders.
    juce::Array<juce::File> wavsIn (const juce::File& dir) const { return dir.findChildFiles (juce::File::findFiles, false, "*.wav"); }

    // The sidecar shares the WAV's name without its extension: "take.wav" goes with
    // "take.rvmeta.json". If it is missing or isn't valid JSON, the result is a void var, which
    // the callers' isObject and key checks catch.
    juce::var readSidecar (const juce::File& wav) const
    {
        const auto sidecar = wav.getSiblingFile (wav.getFileNameWithoutExtension() + ".rvmeta.json");
        return juce::JSON::parse (sidecar.loadFileAsString());
    }

    // Property names in the order they appear in the document, so a test can check the order as
    // well as the set. A value that isn't an object gives an empty list.
    static juce::StringArray keysOf (const juce::var& v)
    {
        juce::StringArray keys;
        if (auto* obj = v.getDynamicObject())
            for (const auto& prop : obj->getProperties())
                keys.add (prop.name.toString());
        return keys;
    }
};
} // namespace

TEST_F (SwellExport, BaseAndPrintNamesFollowPresetAndLength)
{
    // Looked up by name, so the test doesn't depend on the preset's place in the list.
    const int bigRiser = rvpreset::findPresetByName (p->session.presets, "Big Riser");
    ASSERT_GE (bigRiser, 0);

    struct Case
    {
        int preset;
        float bars;
        const char* baseName;
        const char* printName;
    };
    // The base name rounds to whole bars, so 1.4 gives "1bar" and 1.5 gives "2bars", and half a
    // bar becomes "1beat". The print name keeps the length as it is. Preset -1 is labelled
    // "Swell", while an index past the end has an empty label, which leaves the double underscore
    // and the leading space.
    const Case cases[] = {
        { bigRiser, 2.0f, "Revenant_BigRiser_2bars", "Big Riser 2bar" },
        { bigRiser, 0.5f, "Revenant_BigRiser_1beat", "Big Riser 0.5bar" },
        { bigRiser, 1.4f, "Revenant_BigRiser_1bar", "Big Riser 1.4bar" },
        { bigRiser, 1.5f, "Revenant_BigRiser_2bars", "Big Riser 1.5bar" },
        { -1, 1.0f, "Revenant_Swell_1bar", "Swell 1bar" },
        { -1, 8.0f, "Revenant_Swell_8bars", "Swell 8bar" },
        { 100000, 4.0f, "Revenant__4bars", " 4bar" },
    };
    for (const auto& c : cases)
    {
        // resultBaseName takes both values from the processor's state, whereas printName gets the
        // label and the length as arguments.
        p->session.currentPreset = c.preset;
        p->studio.swellBars = c.bars;
        EXPECT_EQ (p->studio.resultBaseName(), juce::String (c.baseName));
        EXPECT_EQ (swellexport::printName (rvpreset::presetLabel (p->session.presets, c.preset), c.bars), juce::String (c.printName));
    }

    // Characters a file name cannot hold and spaces are dropped.
    EXPECT_EQ (swellexport::baseName ("Dark/Lift: Two", 2.0f), juce::String ("Revenant_DarkLiftTwo_2bars"));
}

TEST_F (SwellExport, ExportWritesTheEditedSwellAs24BitStereoAtTheCurrentRate)
{
    if (! vaulttest::soxAvailable())
        GTEST_SKIP() << "sox is needed to read the files back";

    // A mono swell still gives a two-channel file.
    loadSwell (*p, noiseSwell (1, 24000, 0.4f), 20000);
    p->studio.swellTrimIn = 1000;
    p->settings.macros.width = 0.9f; // the channels differ after widening
    juce::AudioBuffer<float> expected;
    // The same state gives the same edit each time, so this run can serve as the reference for the
    // file exported below: 24000 - 1000 = 23000 samples.
    const int n = p->studio.applyEdit (expected);
    ASSERT_EQ (n, 23000);

    const auto first = p->studio.exportSwell();
    ASSERT_TRUE (first.file.existsAsFile());
    EXPECT_EQ (first.file.getParentDirectory(), vaultLibraryDir());
    EXPECT_EQ (first.file.getFileName(), juce::String ("Revenant_Swell_2bars.wav"));
    EXPECT_EQ (first.message, "Exported: " + first.file.getFileName());

    // The sox options ask for the bit depth, the channel count and the sample rate, in that order.
    EXPECT_EQ (vaulttest::soxInfo (first.file, "-b"), juce::String ("24"));
    EXPECT_EQ (vaulttest::soxInfo (first.file, "-c"), juce::String ("2"));
    EXPECT_EQ (vaulttest::soxInfo (first.file, "-r"), juce::String ("48000"));
    const auto decoded = vaulttest::soxDecode (first.file, 2);
    // The decoded samples are interleaved, with channel c of frame i at 2 * i + c, hence twice the
    // frame count.
    ASSERT_EQ (decoded.size(), (size_t) n * 2);
    // One step of a 24-bit sample is 2^-23, about 1.2e-7, so the tolerance allows between two and
    // three steps.
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (decoded[(size_t) (2 * i + c)], expected.getSample (c, i), 3e-7f) << c << " " << i;

    // The sidecar: keys in order, a rendered swell, no "fx" with both flavors off.
    const auto doc = readSidecar (first.file);
    ASSERT_TRUE (doc.isObject());
    EXPECT_EQ (keysOf (doc), juce::StringArray ({ "name", "created", "sampleRate", "samples", "seconds", "capture", "edit", "settings", "revenantVersion" }));
    EXPECT_EQ (doc["name"].toString(), juce::String ("Revenant_Swell_2bars"));
    EXPECT_EQ ((int) doc["samples"], n);
    EXPECT_DOUBLE_EQ ((double) doc["sampleRate"], kRate);
    // 23000 samples at 48 kHz are about 0.479 s; the length is that of the trimmed edit, not of
    // the loaded swell.
    EXPECT_NEAR ((double) doc["seconds"], n / kRate, 1e-9);
    EXPECT_TRUE ((bool) doc["edit"]["reverse"]);
    // The settings behind it: the session document without the Vault, and the
    // swell's own tempo, trims and fades, so it can be rendered again.
    const auto settings = doc["settings"];
    EXPECT_FALSE (settings.hasProperty ("vault") || settings.hasProperty ("stateVersion"));
    EXPECT_NEAR ((double) settings["macros"]["width"], 0.9, 1e-6);
    // The stored trims are 24000 and 1000, whose difference has to match the number of samples in
    // the file.
    EXPECT_EQ ((int) settings["render"]["swellTrimOut"] - (int) settings["render"]["swellTrimIn"], n);
    EXPECT_DOUBLE_EQ ((double) settings["render"]["bpm"], p->transport.swellTempo());

    // Exporting again never overwrites: a numbered file and its own sidecar.
    const auto second = p->studio.exportSwell();
    ASSERT_TRUE (second.file.existsAsFile());
    EXPECT_NE (second.file, first.file);
    EXPECT_TRUE (second.file.getFileNameWithoutExtension().startsWith ("Revenant_Swell_2bars"));
    EXPECT_EQ (wavsIn (vaultLibraryDir()).size(), 2);
    EXPECT_EQ (vaultLibraryDir().findChildFiles (juce::File::findFiles, false, "*.rvmeta.json").size(), 2);
    // The sidecar carries the name of the numbered file and not the base name the two exports
    // share.
    EXPECT_EQ (readSidecar (second.file)["name"].toString(), second.file.getFileNameWithoutExtension());
    // The same swell and settings in the same format must give a file of the same size.
    EXPECT_EQ (second.file.getSize(), first.file.getSize());

    // Nothing is left behind under a temporary name.
    EXPECT_EQ (vaultLibraryDir().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 4);
    // Two WAVs and two sidecars make 4. The count above ignores hidden files and this one includes
    // them, so a leftover temporary file would show even if it were hidden.
    EXPECT_EQ (vaultLibraryDir().getNumberOfChildFiles (juce::File::findFiles, "*"), 4);
}

TEST_F (SwellExport, SidecarRecordsOnlyTheFlavorsThatAreOn)
{
    // Flavor 0 is off. The expected keys also fix the order, with the delay before the reverb when
    // both are on.
    struct Case
    {
        int delay, reverb;
        juce::StringArray fxKeys; // empty: no "fx" at all
    };
    const Case cases[] = {
        { 0, 0, {} },
        { 0, 1, { "reverb" } },
        { 2, 0, { "delay" } },
        { 1, 5, { "delay", "reverb" } },
    };
    // One swell serves all the cases, since just the flavors change between them.
    loadSwell (*p, noiseSwell (2, 4800, 0.4f));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.delay) + " " + juce::String (c.reverb));
        p->dispatch.applyDelayFlavor (c.delay);
        p->dispatch.applyReverbFlavor (c.reverb);
        const auto file = p->studio.writeProcessed (scratch / "out", "take", false);
        ASSERT_TRUE (file.existsAsFile());
        const auto doc = readSidecar (file);
        if (c.fxKeys.isEmpty())
        {
            EXPECT_FALSE (doc.hasProperty ("fx"));
            continue;
        }
        // Compared as one string, which also pins the place of "fx" between "edit" and "settings".
        EXPECT_EQ (keysOf (doc).joinIntoString (","), juce::String ("name,created,sampleRate,samples,seconds,capture,edit,fx,settings,revenantVersion"));
        EXPECT_EQ (keysOf (doc["fx"]), c.fxKeys);
        for (const auto& which : c.fxKeys)
        {
            // Each effect must list its model first and at least one more entry after it; an entry
            // with nothing but the model fails.
            const auto keys = keysOf (doc["fx"][juce::Identifier (which)]);
            ASSERT_GT (keys.size(), 1);
            EXPECT_EQ (keys[0], juce::String ("model"));
        }
    }
}

TEST_F (SwellExport, GlobalOutputFiltersShapeTheWrittenFile)
{
    if (! vaulttest::soxAvailable())
        GTEST_SKIP() << "sox is needed to read the files back";

    struct Case
    {
        float hpf, lpf;
        double toneHz;
    };
    // Each tone lies well inside the range its filter removes: 100 Hz is a tenth of the 1000 Hz
    // high-pass, and 6000 Hz is twelve times the 500 Hz low-pass.
    for (const auto c : { Case { 1000.0f, 20000.0f, 100.0 }, Case { 20.0f, 500.0f, 6000.0 } })
    {
        SCOPED_TRACE (c.toneHz);
        loadSwell (*p, sineSwell (48000, c.toneHz, kRate, 0.3f));
        // Both filters are opened again for each case; otherwise the second plain file would be
        // written with the first case's 1000 Hz high-pass.
        p->settings.output.outHpf = 20.0f;
        p->settings.output.outLpf = 20000.0f;
        const auto plain = p->studio.writeProcessed (scratch / "plain", "tone", false);
        p->settings.output.outHpf = c.hpf;
        p->settings.output.outLpf = c.lpf;
        const auto filtered = p->studio.writeProcessed (scratch / "filtered", "tone", false);
        ASSERT_TRUE (plain.existsAsFile());
        ASSERT_TRUE (filtered.existsAsFile());

        // Uses the middle half of the interleaved samples, so the silent edges and the filter's
        // settling don't count. From a quarter to three quarters there are size / 2 values, which
        // is the divisor.
        auto rms = [] (const std::vector<float>& x)
        {
            double s = 0.0;
            for (size_t i = x.size() / 4; i < 3 * x.size() / 4; ++i)
                s += (double) x[i] * x[i];
            return std::sqrt (s / (double) (x.size() / 2));
        };
        const double a = rms (vaulttest::soxDecode (plain, 2)), b = rms (vaulttest::soxDecode (filtered, 2));
        // A sine normalised to a peak of about 0.6 has an RMS near 0.42. The floor of 0.3 shows
        // that the reference is a real tone, so the ratio below means something.
        EXPECT_GT (a, 0.3);
        // -30 dB means the filtered tone keeps less than about 3.2 % of the plain one's level.
        EXPECT_LT (20.0 * std::log10 (b / a), -30.0);
    }
}

TEST_F (SwellExport, PrintFillsFreeSlotsThenOverwritesTheActiveOne)
{
    if (! vaulttest::soxAvailable())
        GTEST_SKIP() << "sox is needed to read the files back";

    loadSwell (*p, noiseSwell (2, 9600, 0.4f));
    // Chosen before printing, because the slot is expected to record the routing mode in force at
    // that moment.
    p->dispatch.applyRoutingMode (3);
    p->studio.swellBars = 1.5f;
    for (int i = 0; i < 8; ++i)
    {
        // Cleared on each pass, so that the true value checked below must come from this print and
        // not from an earlier one.
        p->vault.vaultChanged = false;
        const auto result = p->studio.printSwell();
        ASSERT_TRUE (result.file.existsAsFile());
        EXPECT_EQ (result.file.getParentDirectory(), vaultCapturesDir());
        // The message counts slots from 1 while lastPrintSlot is an index from 0: the first pass
        // reports "Print Slot 1" and stores 0.
        EXPECT_EQ (result.message, "Printed to Print Slot " + juce::String (i + 1) + " - drag it to your DAW");
        EXPECT_EQ (p->studio.lastPrintSlot.load(), i);
        EXPECT_TRUE (p->vault.vaultChanged.load());

        const auto& slot = p->vault.prints[(size_t) i];
        EXPECT_EQ (slot.status, VaultSlot::statusPrinted);
        EXPECT_EQ (slot.name, juce::String ("Swell 1.5bar"));
        EXPECT_EQ (slot.file, result.file.getFullPathName());
        EXPECT_EQ (slot.numSamples, 9600);
        EXPECT_EQ (slot.sampleRate, kRate);
        EXPECT_EQ (slot.routing, 3);
        // A new print starts with start and len both 0, even though numSamples is 9600.
        EXPECT_EQ (slot.start, 0);
        EXPECT_EQ (slot.len, 0);
    }

    // The slot holds what the file holds.
    const auto decoded = vaulttest::soxDecode (juce::File (p->vault.prints[3].file), 2);
    // Checked before the loop below, which indexes the decoded data up to frame 9597 without a
    // bounds check.
    ASSERT_EQ (decoded.size(), (size_t) 9600 * 2);
    // Comparing the right channel at every seventh frame is enough to show that the slot's audio
    // and its file agree.
    for (int i = 0; i < 9600; i += 7)
        ASSERT_NEAR (decoded[(size_t) (2 * i + 1)], p->vault.prints[3].audio.getSample (1, i), 3e-7f);

    // All eight used: the active print is overwritten, the selection stays.
    p->vault.activePrint = 5;
    // Kept to show that the neighbouring slot is left alone when slot index 5 is overwritten.
    const auto before = p->vault.prints[4].file;
    p->studio.swellBars = 4.0f;
    const auto ninth = p->studio.printSwell();
    ASSERT_TRUE (ninth.file.existsAsFile());
    // Index 5 is slot 6 in the message, following the same count from 1 as above.
    EXPECT_EQ (ninth.message, juce::String ("Printed to Print Slot 6 - drag it to your DAW"));
    EXPECT_EQ (p->vault.prints[5].file, ninth.file.getFullPathName());
    EXPECT_EQ (p->vault.prints[5].name, juce::String ("Swell 4bar"));
    EXPECT_EQ (p->vault.prints[4].file, before);
    EXPECT_EQ (p->vault.activePrint, 5);
    EXPECT_FALSE (p->vault.viewingPrint);
    // Eight first prints and the ninth: overwriting a slot replaces its entry, but the WAV it
    // pointed to before stays in the folder.
    EXPECT_EQ (wavsIn (vaultCapturesDir()).size(), 9);

    // No slot to fill: the file is still written, and no slot number is claimed.
    p->vault.activePrint = -1;
    const auto tenth = p->studio.printSwell();
    ASSERT_TRUE (tenth.file.existsAsFile());
    EXPECT_EQ (tenth.message, juce::String ("Printed - drag it to your DAW"));
    // A print without a slot resets the value to -1, so it can't be mistaken for the slot of an
    // earlier print.
    EXPECT_EQ (p->studio.lastPrintSlot.load(), -1);
}

TEST_F (SwellExport, DragOutWritesIntoCaptures)
{
    loadSwell (*p, noiseSwell (2, 4800, 0.4f));
    const auto file = p->studio.vaultRenderForDrag();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), vaultCapturesDir());
    EXPECT_EQ (file.getFileName(), juce::String ("Revenant_Swell_2bars.wav"));
    EXPECT_TRUE (readSidecar (file).isObject());
    // Dragging out writes to the same folder as printing but must not use up a print slot.
    for (const auto& slot : p->vault.prints)
        EXPECT_EQ (slot.status, VaultSlot::statusEmpty);
}

TEST_F (SwellExport, UnwritableFolderIsNamedAndTheSwellKept)
{
    // The Vault's base path runs through a regular file, so no folder below it
    // can be created.
    const auto blocker = scratch / "blocker";
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    // Replaces the fixture's location after the processor has been built, so the write paths have
    // to look up the folder at the time of the call. TearDown clears this override too.
    setVaultBaseDirOverride (blocker.getChildFile ("base"));

    loadSwell (*p, noiseSwell (2, 9600, 0.4f));
    juce::AudioBuffer<float> before;
    // A separate copy, so the check at the end compares with the samples as they were before the
    // failed writes.
    before.makeCopyOf (p->studio.swellBuffer);

    const auto exported = p->studio.exportSwell();
    // A failed write returns a default File, and the message names the folder: the library for an
    // export, captures for a print.
    EXPECT_EQ (exported.file, juce::File());
    EXPECT_EQ (exported.message, "Could not write to " + vaultLibraryDir().getFullPathName() + " - check that it is writable and has space");
    const auto printed = p->studio.printSwell();
    EXPECT_EQ (printed.file, juce::File());
    EXPECT_EQ (printed.message, "Could not write to " + vaultCapturesDir().getFullPathName() + " - check that it is writable and has space");
    EXPECT_EQ (p->studio.vaultRenderForDrag(), juce::File());
    // The failed print must neither claim a slot nor mark one as printed.
    EXPECT_EQ (p->studio.lastPrintSlot.load(), -1);
    for (const auto& slot : p->vault.prints)
        EXPECT_EQ (slot.status, VaultSlot::statusEmpty);

    EXPECT_TRUE (p->studio.swellValid.load());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 9600; ++i)
            ASSERT_EQ (p->studio.swellBuffer.getSample (c, i), before.getSample (c, i));
    juce::AudioBuffer<float> out;
    // The swell can still be edited at full length, so the user could try again once the folder is
    // writable.
    EXPECT_EQ (p->studio.applyEdit (out), 9600);
    // The blocking file is the one entry in the scratch folder: no Vault folder and no partial
    // output appeared beside it.
    EXPECT_EQ (scratch.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (SwellExport, WithoutASwellARenderIsTriedFirst)
{
    if (! vaulttest::soxAvailable())
        GTEST_SKIP() << "sox is needed to make the source file";

    // Nothing loaded: nothing can be rendered and nothing is written.
    EXPECT_EQ (p->studio.exportSwell().message, juce::String ("Load a source first (drag audio in)"));
    EXPECT_TRUE (wavsIn (vaultLibraryDir()).isEmpty());

    // A source but no render yet: the export renders on the spot.
    const auto source = scratch / "source.wav";
    // One second of a 440 Hz stereo tone, made on the spot so the test needs no audio file of its
    // own.
    ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 2 -b 16 " + vaulttest::quoted (source) + " synth 1 sine 440 gain -6"));
    ASSERT_TRUE (p->vault.importToSlot (0, source, 0, -1).isNotEmpty());
    // Lets any background render finish first; one that ended after the next line could set
    // swellValid again and hide the render this test is about.
    waitForRenderThread (*p);
    p->studio.swellValid = false;
    // Half a bar keeps the render short and gives the "1beat" name checked below.
    p->studio.swellBars = 0.5f;
    const auto result = p->studio.exportSwell();
    ASSERT_TRUE (result.file.existsAsFile()) << result.message;
    // The flag was cleared by hand above, so finding it set shows that the export rendered a swell
    // itself.
    EXPECT_TRUE (p->studio.swellValid.load());
    EXPECT_EQ (result.file.getFileName(), juce::String ("Revenant_Swell_1beat.wav"));
}
