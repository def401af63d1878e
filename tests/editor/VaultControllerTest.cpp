/*
 * Drives the Vault controller and its page through a real processor and checks what comes out:
 * label texts, colours, enabled controls, the status line, the waveform lanes and the files
 * written. The fixture tests put state into the processor by hand or import a sox-made file, call
 * tick() so the controller takes that state in, then find controls by their text. The
 * VaultInEditor tests build the whole editor window, where clicks and timer callbacks arrive only
 * while the message queue is pumped. Processor and controller talk through flags such as
 * renderDone, so a test raises them before the tick and reads them after it. The Vault's base
 * folder is a global override, which has to point at a scratch folder before any Vault file is
 * written and be cleared at the end.
 */
#include "editor/VaultController.h"
#include "../plugin/VaultTestSupport.h"
#include "../support/MessagePump.h"
#include "EditorRig.h"
#include "PluginEditor.h"
#include "Snapshot.h"
#include "editor/VaultText.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace
{
// Searches depth first: a child is tested before its own children, and its whole subtree before
// the next sibling. The first match wins, root itself is not tested, and null means no match.
// Visibility plays no part, so hidden controls are found too.
template <typename T>
T* findChild (juce::Component& root, const std::function<bool (T&)>& match)
{
    for (auto* c : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (c); t != nullptr && match (*t))
            return t;
        if (auto* found = findChild<T> (*c, match))
            return found;
    }
    return nullptr;
}

// The text must match exactly, spacing included. A label found this way keeps its pointer but not
// its text, so a test that changes the text must hold on to the pointer instead of searching
// again.
juce::Label* labelWithText (juce::Component& root, const juce::String& text)
{
    return findChild<juce::Label> (root, [&] (juce::Label& l)
        { return l.getText() == text; });
}

juce::Button* buttonWithText (juce::Component& root, const juce::String& text)
{
    return findChild<juce::Button> (root, [&] (juce::Button& b)
        { return b.getButtonText() == text; });
}

// A name for every control, to compare which ones a state disables.
void describeDisabled (juce::Component& root, std::set<juce::String>& out)
{
    // JUCE reports a component as disabled when any of its parents is, so disabling one container
    // also lists everything inside it. The result is a set: controls that share a name collapse
    // into one entry.
    for (auto* c : root.getChildren())
    {
        if (! c->isEnabled())
        {
            // A combo box is named after its first item and not the selected one, so its name
            // stays the same whatever is chosen in it.
            if (auto* b = dynamic_cast<juce::Button*> (c))
                out.insert (b->getButtonText());
            else if (auto* box = dynamic_cast<juce::ComboBox*> (c))
                out.insert ("box:" + box->getItemText (0));
            else
                out.insert (c->getName().isNotEmpty() ? c->getName() : juce::String ("?"));
        }
        describeDisabled (*c, out);
    }
}

// A processor at 48 kHz with its Vault folders in a scratch place, and the Vault bound to it.
struct VaultControllerFixture : ::testing::Test
{
    // Declared first and so destroyed last: the processor and the controller are gone before the
    // folder that holds their files.
    vaulttest::ScratchDir scratch;
    RevenantProcessor processor;
    TestPlayHead head;
    NanoUI::NanoLNF lnf;
    std::unique_ptr<VaultController> vault;
    // Stands in for the editor's view mode. The controller reads and writes it through the two
    // hooks, so a test can set it and see whether the controller switched it back.
    bool liveViewMode = false;

    VaultControllerFixture()
    {
        // The override comes before the controller is made and before a test writes anything, so
        // captures, prints and exports land in the scratch folder.
        setVaultBaseDirOverride (scratch / "base");
        processor.setPlayHead (&head);
        // This rate is behind the sample counts in the tests: one second is 48000 samples and one
        // millisecond is 48.
        processor.prepareToPlay (48000.0, 512);
        VaultController::Hooks hooks;
        // The hooks capture the fixture by pointer, which holds because the destructor resets the
        // controller while the fixture's members are still alive.
        hooks.liveViewMode = [this]
        { return liveViewMode; };
        hooks.setLiveViewMode = [this] (bool on)
        { liveViewMode = on; };
        vault = std::make_unique<VaultController> (processor, hooks);
        page().setLookAndFeel (&lnf);
    }

    ~VaultControllerFixture() override
    {
        // The order matters: the page lets go of lnf first, then the controller goes, then queued
        // messages are delivered while the processor and the scratch folder still exist. Only
        // after that is the folder override lifted.
        page().setLookAndFeel (nullptr);
        vault.reset();
        rvtest::pumpMessages();
        setVaultBaseDirOverride ({});
    }

    VaultPage& page() { return vault->getPage(); }

    // A stereo sox-made file: a decaying 220 Hz tone, `seconds` long.
    juce::File soxFile (const juce::String& name, double seconds = 1.0)
    {
        // The fade has no fade-in, ends at the full length and fades out over the last 80 percent.
        // With the default 1.0 s, the tone holds its level for 0.2 s and decays for 0.8 s, giving
        // 48000 samples.
        const auto f = scratch / name;
        vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (f) + " synth " + juce::String (seconds) + " sine 220 fade 0 "
                        + juce::String (seconds) + " " + juce::String (seconds * 0.8));
        return f;
    }

    // Blocks of host audio so the transport snapshot reaches the processor.
    void runBlocks (int blocks)
    {
        // The blocks are silent and their output is dropped; only the side effects on the
        // processor count. The play head moves on after each block, as a host's would, so two
        // blocks cover 1024 samples, about 21 ms.
        juce::AudioBuffer<float> buf (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buf.clear();
            processor.processBlock (buf, midi);
            head.advance (512, 48000.0);
        }
    }
};
} // namespace

// Writes the host values straight into the processor's transport, without an audio block, so each
// row tests only how tick() turns them into text. Positions are in quarter notes from zero: in
// 4/4, ppq 8.0 is bar 3 beat 1, shown as 3.1, and 5.0 is 2.2. A loop from 8 to 16 spans 8
// quarters, or 2.0 bars, which at 120 BPM last 4 s, or 192000 samples.
TEST_F (VaultControllerFixture, TransportAndLocatorLinesFollowTheHost)
{
    auto& t = processor.transport;
    const struct
    {
        double bpm, ppq;
        bool playing, loop, missing;
        double loopStart, loopEnd;
        int target;
        const char *transport, *locator;
    } cases[] = {
        { 120.0, 8.0, false, true, false, 8.0, 16.0, 192000, "120.0 BPM   4/4   STOP   3.1", "loop 3.1 - 5.1   2.0 bars   192000 smp" },
        { 92.5, 5.0, true, false, true, 0.0, 0.0, 0, "92.5 BPM   4/4   PLAY   2.2", "host locator unavailable" },
        { 120.0, 0.0, false, false, false, 0.0, 0.0, 0, "120.0 BPM   4/4   STOP   1.1", "" },
    };
    for (const auto& c : cases)
    {
        t.hostBpm = c.bpm;
        t.hostPpq = c.ppq;
        t.hostPlaying = c.playing;
        t.hostLoopValid = c.loop;
        t.hostLoopStart = c.loopStart;
        t.hostLoopEnd = c.loopEnd;
        t.locatorMissing = c.missing;
        // Holds the sample count that the row's locator text is expected to show; rows without a
        // loop leave it at 0.
        processor.capture.captureTargetSamples = c.target;
        vault->tick();
        EXPECT_NE (labelWithText (page(), c.transport), nullptr) << c.transport;
        // The last row expects no locator text, and a search for an empty string could hit an
        // unrelated blank label, so the lookup is skipped.
        if (juce::String (c.locator).isNotEmpty())
        {
            auto* locator = labelWithText (page(), c.locator);
            ASSERT_NE (locator, nullptr) << c.locator;
            EXPECT_EQ (locator->findColour (juce::Label::textColourId), c.missing ? NanoUI::kGold : juce::Colours::white.withAlpha ((juce::uint8) 0xD9));
        }
        auto* fallback = labelWithText (page(), "fallback");
        ASSERT_NE (fallback, nullptr);
        EXPECT_EQ (fallback->isVisible(), c.missing);
        // The bar buttons belong to the fallback and appear with it, only while the host locator
        // is missing. The search finds them even when they are hidden, which is what lets the test
        // ask for their visibility.
        for (const char* bars : { "1", "2", "4", "8" })
            EXPECT_EQ (buttonWithText (page(), bars)->isVisible(), c.missing);
    }
}

// Playback after a render needs three things at once: it was asked for, the host is stopped, and
// there is a swell. Each row after the first takes away one of them, and the status text depends
// only on whether a swell exists.
TEST_F (VaultControllerFixture, FinishedRenderPlaysOnlyWhenAskedAndTheHostIsStopped)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vault->importFiles ({ soxFile ("hit.wav").getFullPathName() }, -1);
    ASSERT_EQ (processor.vault.sources[0].numSamples, 48000);

    const struct
    {
        bool playAfter, hostPlaying, haveSource;
        bool expectPlaying;
        const char* status;
    } cases[] = {
        { true, false, true, true, "Swell created - playing. Print / Export / Drag to use it." },
        { true, true, true, false, "Swell created - playing. Print / Export / Drag to use it." },
        { false, false, true, false, "Swell created - playing. Print / Export / Drag to use it." },
        { true, false, false, false, "Load a source first (drag audio in)" },
    };
    auto& s = processor.studio;
    auto& a = processor.audition;
    for (const auto& c : cases)
    {
        // The first row leaves an audition running. Without this stop, the next row would find
        // auditionPlaying already set and could not tell who started it.
        a.stopAndWait (0);
        // Nothing loads the source again afterwards, so a row without a source has to stay the
        // last one.
        if (! c.haveSource)
            processor.vault.clearSource (0);
        s.regenerateSwell(); // what the render thread would have done
        ASSERT_EQ (s.swellValid.load(), c.haveSource);
        processor.transport.hostPlaying = c.hostPlaying;
        s.playAfterRender = c.playAfter;
        // This flag is what tells tick() that a render has finished. The values it acts on, the
        // swell, the host state and playAfterRender, are all in place before the tick.
        s.renderDone = true;
        vault->tick();
        EXPECT_FALSE (s.renderDone.load());
        EXPECT_FALSE (s.playAfterRender.load()); // consumed even when it did nothing
        EXPECT_EQ (a.auditionPlaying.load(), c.expectPlaying);
        if (c.expectPlaying)
        {
            EXPECT_EQ (a.auditionKind.load(), AuditionPlayer::kindPrintedSwell);
            // The audition covers the kept range between the two trims, not the full swell buffer.
            EXPECT_EQ (a.auditionLength.load(), s.swellTrimOut.load() - s.swellTrimIn.load());
            EXPECT_EQ (a.auditionPos.load(), 0);
        }
        EXPECT_EQ (vault->getStatus(), c.status);
        EXPECT_EQ (page().swell.getStatusTooltip(), c.status); // the whole text, where the line cuts it
        // A render that gave no swell must also empty the lane, or the page would go on drawing
        // the swell of the row before.
        EXPECT_EQ (page().swell.swellLane().getNumSamples(), c.haveSource ? s.swellLength.load() : 0);
    }
}

// Runs a manual capture from arming to the filled slot. The audio side works in processBlock and
// raises captureFinished; the controller's tick then moves the result into the slot, the status
// line and the page.
TEST_F (VaultControllerFixture, FinishedCaptureLandsInTheActiveSlotWithItsStatus)
{
    head.playing = true;
    head.bpm = 120.0;
    // Slot indices count from 0 while texts count from 1, so index 2 appears as Source 3 in the
    // status.
    processor.vault.activeSource = 2;
    processor.capture.captureMode = HostCapture::modeManual;
    // The same call arms and stops: this one starts the capture, and the one after the loop ends
    // it.
    processor.capture.requestArmOrStop();
    juce::AudioBuffer<float> buf (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        // processBlock works in place, so the buffer is filled anew for each block. Otherwise the
        // next block would record whatever the processor left in it.
        for (int i = 0; i < 512; ++i)
            buf.setSample (0, i, 0.25f), buf.setSample (1, i, -0.25f);
        processor.processBlock (buf, midi);
        head.advance (512, 48000.0);
        // By the third block the capture is under way, so a tick in mid-recording must show the
        // Stop button and the running status.
        if (b == 2)
        {
            vault->tick();
            EXPECT_NE (buttonWithText (page(), "Stop"), nullptr); // recording
            EXPECT_TRUE (vault->getStatus().startsWith ("Capturing  ")) << vault->getStatus();
        }
    }
    processor.capture.requestArmOrStop();
    // The stop request is only a request: one more block has to run before captureFinished is
    // checked, since the audio side is what completes the capture.
    processor.processBlock (buf, midi);
    ASSERT_TRUE (processor.capture.captureFinished.load());

    // Set by hand so that the check further down proves the finished capture left the live view,
    // and not that it was off from the start.
    liveViewMode = true;
    vault->tick();
    const auto& slot = processor.vault.sources[2];
    // 40 blocks are fed before the stop, 20480 samples in all. The bound of 15360 leaves room for
    // a late start without accepting a capture that lost much of its audio.
    EXPECT_GT (slot.numSamples, 30 * 512);
    EXPECT_EQ (slot.status, VaultSlot::statusSource);
    EXPECT_EQ (vault->getStatus(), "Captured to Source 3");
    EXPECT_TRUE (juce::File (slot.file).existsAsFile());
    EXPECT_FALSE (liveViewMode);
    EXPECT_EQ (page().swell.sourceLane().getNumSamples(), slot.numSamples);
    EXPECT_NE (buttonWithText (page(), "Capture"), nullptr);
    // The expected text is built from the slot's own name, length and rate, so the check holds
    // whatever name the capture was given.
    EXPECT_EQ (page().banks.slotButton (2).getButtonText(), slotButtonText (2, { 1, slot.name, slot.numSamples, slot.sampleRate }, false));
    EXPECT_TRUE (page().banks.slotButton (2).getToggleState());
}

// Sources and prints marked as missing are added together for the status, so one of each reads as
// 2 slots. The rows cover the three wordings: none, singular and plural.
TEST_F (VaultControllerFixture, RestoredVaultCountsMissingFiles)
{
    const struct
    {
        std::vector<int> missingSources, missingPrints;
        const char* status;
    } cases[] = {
        { {}, {}, "Vault restored from the session" },
        { { 4 }, {}, "Vault restored - 1 slot's file is missing" },
        { { 1 }, { 6 }, "Vault restored - 2 slots' files are missing" },
    };
    for (const auto& c : cases)
    {
        // Clears what the row before marked, so the count comes from this row alone. Names are
        // left as they are, which does not matter for the count.
        for (auto& s : processor.vault.sources)
            s.status = 0;
        for (auto& s : processor.vault.prints)
            s.status = 0;
        for (int i : c.missingSources)
            processor.vault.sources[(size_t) i].status = VaultSlot::statusMissing, processor.vault.sources[(size_t) i].name = "Lost";
        for (int i : c.missingPrints)
            processor.vault.prints[(size_t) i].status = VaultSlot::statusMissing;
        // The session raises this flag after a restore. tick() answers it once and lowers it, so
        // the count is not reported again on later ticks.
        processor.session.vaultRestored = true;
        vault->tick();
        EXPECT_EQ (vault->getStatus(), c.status);
        EXPECT_FALSE (processor.session.vaultRestored.load());
    }
    // Checks the state left by the last row, where index 1 is missing: its button counts from 1
    // and keeps the lost slot's name, so the user can tell which file to look for.
    EXPECT_EQ (page().banks.slotButton (1).getButtonText(), "2  Lost   MISSING FILE");
}

// The warning needs both a valid swell and changed settings. It shows in three places, the
// caption, the button colour and the status line, and the first two must go back to normal once
// the flag is cleared.
TEST_F (VaultControllerFixture, SettingsChangedTurnsTheCaptionAndCreateSwellOrange)
{
    auto& s = processor.studio;
    // Kept as a pointer because the test changes the caption's text; a second search for this text
    // would find nothing while the warning shows.
    auto* caption = labelWithText (page(), "2  PRINTED SWELL   (3  DRAG TO DAW)");
    ASSERT_NE (caption, nullptr);
    auto& create = page().swell.createSwellButton();

    // Set directly, without a render: the caption needs only the flag, not any swell audio.
    s.swellValid = true;
    processor.settings.flags.swellSettingsChanged = true;
    vault->tick();
    EXPECT_EQ (caption->getText(), "2  PRINTED SWELL  -  SETTINGS CHANGED: press Create Swell to update");
    EXPECT_EQ (caption->findColour (juce::Label::textColourId), juce::Colour (0xFFE6892E));
    EXPECT_EQ (create.findColour (juce::TextButton::buttonColourId), juce::Colour (0xFFB5651D));
    EXPECT_EQ (vault->getStatus(), "Settings changed - press Create Swell to update");

    // Shown once: a later status is not overwritten while the state stays.
    vault->setStatus ("Playing swell");
    vault->tick();
    EXPECT_EQ (vault->getStatus(), "Playing swell");

    // Clearing the flag by hand stands for a swell that is up to date again. Both colours are
    // compared with their normal values, so a warning colour that stuck would show.
    processor.settings.flags.swellSettingsChanged = false;
    vault->tick();
    EXPECT_EQ (caption->getText(), "2  PRINTED SWELL   (3  DRAG TO DAW)");
    EXPECT_EQ (caption->findColour (juce::Label::textColourId), juce::Colour (0xFFC8A24A));
    EXPECT_EQ (create.findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF34383D));

    // Without a swell there is nothing out of date.
    s.swellValid = false;
    processor.settings.flags.swellSettingsChanged = true;
    vault->tick();
    EXPECT_EQ (caption->getText(), "2  PRINTED SWELL   (3  DRAG TO DAW)");
}

// Compares the disabled controls before, during and after a render. Checking for an exact set
// catches both a control that stays usable during the render and one that is locked without need.
TEST_F (VaultControllerFixture, RenderBusyDisablesExactlyTheRenderControls)
{
    // Brings the page into its settled idle state first, so the later comparison does not mistake
    // the first refresh for an effect of the render.
    vault->tick();
    std::set<juce::String> before, during, after;
    describeDisabled (page(), before);

    processor.studio.swellRendering = true; // as the render thread shows a running render
    vault->tick();
    describeDisabled (page(), during);
    EXPECT_EQ (vault->getStatus(), "Rendering swell...");

    // Takes out what was already disabled while idle, leaving only what the render itself locks.
    std::set<juce::String> newlyDisabled;
    for (const auto& d : during)
        if (before.count (d) == 0)
            newlyDisabled.insert (d);
    std::set<juce::String> expected { "Create Swell", "Play Swell", "Audition Tail", "Print", "Export WAV", "Import Audio", "Source Slots", "Printed Swells", "box:1/8 note", "Keep Pitch", "box:Reverb Swell" };
    // The eight slot buttons carry texts that depend on their content, so the names are read from
    // the buttons instead of being written out here.
    for (int i = 0; i < 8; ++i)
        expected.insert (page().banks.slotButton (i).getButtonText());
    EXPECT_EQ (newlyDisabled, expected);

    // Actions that need the Vault wait for the render instead of blocking the window.
    page().banks.discardButton().setEnabled (true);
    // The file does not exist, yet the status speaks of the render and not of a failed import: the
    // call is turned away before the path is looked at.
    vault->importFiles ({ "/nonexistent.wav" }, -1);
    EXPECT_EQ (vault->getStatus(), "Rendering swell... wait for it to finish, then try again");

    processor.studio.swellRendering = false;
    vault->tick();
    describeDisabled (page(), after);
    // This button was enabled by hand above, so its state no longer says anything about the render
    // and is left out of both sets.
    after.erase ("Discard Evidence");
    before.erase ("Discard Evidence");
    EXPECT_EQ (after, before);
}

// The second argument of importFiles is a slot index, or -1 for the free slots in order. With 0
// and 2 taken, three files go to 1, 3 and 4, and the first slot filled becomes the active one.
TEST_F (VaultControllerFixture, DroppedFilesFillTheFreeSlotsAndSelectTheFirst)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vault->importFiles ({ soxFile ("a.wav").getFullPathName() }, 0);
    vault->importFiles ({ soxFile ("c.wav").getFullPathName() }, 2);
    juce::StringArray three { soxFile ("x.wav", 0.5).getFullPathName(), soxFile ("y.wav", 0.4).getFullPathName(), soxFile ("z.wav", 0.75).getFullPathName() };
    vault->importFiles (three, -1);
    const auto& v = processor.vault;
    EXPECT_EQ (v.sources[1].name, "x");
    EXPECT_EQ (v.sources[3].name, "y");
    EXPECT_EQ (v.sources[4].name, "z");
    EXPECT_EQ (v.sources[0].name, "a");
    EXPECT_EQ (v.activeSource, 1);
    // The selection covers the whole of the newly active source: x.wav lasts 0.5 s, which is 24000
    // samples at 48 kHz.
    EXPECT_EQ (v.trimOut.load(), 24000);
    EXPECT_EQ (vault->getStatus(), "Source loaded - Play Source or create a swell");
    EXPECT_EQ (page().swell.sourceLane().getNumSamples(), 24000);
    EXPECT_EQ (page().banks.slotButton (3).getButtonText(), "4  y   0.4s  Source");
    EXPECT_EQ (vault->getLastImportFolder(), scratch.dir);

    // Three more files, two free slots left after this: nothing is overwritten.
    juce::StringArray more { soxFile ("p.wav").getFullPathName(), soxFile ("q.wav").getFullPathName(), soxFile ("r.wav").getFullPathName(), soxFile ("s.wav").getFullPathName(), soxFile ("t.wav").getFullPathName() };
    // Slots 0 to 4 are taken by now, so of these five files three fit, in 5, 6 and 7, and two are
    // skipped. The status counts both groups.
    vault->importFiles (more, -1);
    EXPECT_EQ (vault->getStatus(), "Imported 3 files. 2 skipped (source slots full).");
    EXPECT_EQ (v.sources[1].name, "x");
    // The first slot filled by this import, not the last, even though some files were skipped.
    EXPECT_EQ (v.activeSource, 5);
}

// The status line names what the importer found: a file cut short is loaded
// and says how short, a header without audio is refused with that reason.
TEST_F (VaultControllerFixture, ImportStatusNamesDamagedFiles)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    const auto whole = scratch / "whole.wav";
    // At 24 kHz, stereo and 24 bit, one second takes 24000 x 2 x 3 = 144000 bytes. The wavpcm type
    // keeps sox to the plain PCM header of 44 bytes, which the two cuts below count on.
    ASSERT_TRUE (vaulttest::run ("sox -n -r 24000 -c 2 -b 24 -t wavpcm " + vaulttest::quoted (whole) + " synth 2 sine 220"));
    // 100000 bytes less the 44 of the header leave 99956 bytes of audio, and 99956 / 144000 is
    // 0.69 s, while the header still claims 2.00 s. Both figures appear in the status.
    const auto cut = vaulttest::firstBytesOf (whole, scratch / "cut.wav", 100000);
    const auto header = vaulttest::firstBytesOf (whole, scratch / "header.wav", 44);

    vault->importFiles ({ cut.getFullPathName() }, 0);
    EXPECT_EQ (vault->getStatus(), "Source loaded - cut.wav: truncated: header says 2.00 s, data holds 0.69 s");
    EXPECT_EQ (processor.vault.sources[0].name, "cut");

    vault->importFiles ({ header.getFullPathName() }, 1);
    EXPECT_EQ (vault->getStatus(), "Could not import audio file - header.wav: no audio data: header says 2.00 s, data holds none");
    // A refused file must leave its target slot untouched, here still empty.
    EXPECT_EQ (processor.vault.sources[1].status, VaultSlot::statusEmpty);

    // Text dressed up as audio is not audio.
    const auto text = scratch / "notes.wav";
    // The extension is that of a WAV file, so only a look at the content can lead to the refusal.
    ASSERT_TRUE (text.replaceWithText ("these are lyrics, not audio"));
    vault->importFiles ({ text.getFullPathName() }, 1);
    EXPECT_EQ (vault->getStatus(), "Could not import audio file - notes.wav: not audio Revenant can read (WAV, AIFF, FLAC, Ogg or MP3), or damaged");

    // A clean import afterwards says nothing of the earlier files.
    vault->importFiles ({ soxFile ("clean.wav").getFullPathName() }, 2);
    EXPECT_EQ (vault->getStatus(), "Source loaded - Play Source or create a swell");
}

// Create Swell while the previous swell still plays: with no audio callback
// (a stopped engine, a host that does not run plug-ins while stopped) the
// old audition stops at once instead of waiting for an audio thread that is
// not there; with callbacks running the audio thread fades it out first.
TEST_F (VaultControllerFixture, CreateSwellStopsThePreviousAuditionAtOnceWithoutAudioCallbacks)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vault->importFiles ({ soxFile ("hit.wav").getFullPathName() }, -1);
    auto& s = processor.studio;
    auto& a = processor.audition;
    // Plays the part of the render thread and then lets the controller take the result. Starting
    // the new audition makes it stop the old one first, and lastStop() tells how that went.
    const auto createSwell = [&]
    {
        s.regenerateSwell(); // what the render thread would have done
        s.playAfterRender = true;
        s.renderDone = true;
        vault->tick();
    };
    createSwell();
    ASSERT_TRUE (a.isPlaying());

    // No callbacks since the processor was prepared.
    createSwell();
    // No block has been processed since prepareToPlay, so nobody could carry out a fade; the stop
    // has to be done directly on this thread.
    EXPECT_EQ (a.lastStop(), AuditionPlayer::Stop::atOnce);
    EXPECT_TRUE (a.isPlaying());
    EXPECT_EQ (vault->getStatus(), "Swell created - playing. Print / Export / Drag to use it.");

    // Callbacks at the pace of a 512-sample block.
    std::atomic<bool> run { true };
    // Acts as the host's audio thread. It owns its buffers and shares only the run flag and the
    // processor with the test.
    std::thread audio ([&]
        {
        juce::AudioBuffer<float> buf (2, 512);
        juce::MidiBuffer midi;
        while (run.load())
        {
            buf.clear();
            processor.processBlock (buf, midi);
            // 512 samples at 48 kHz last 10.667 ms, so the callbacks come at about the pace of a
            // real device.
            std::this_thread::sleep_for (std::chrono::microseconds (10667));
        } });
    // Gives the thread time for around five blocks, so that the processor has seen callbacks
    // before the next swell asks for a stop. The check after it makes sure the old swell is still
    // playing, or there would be nothing to fade.
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    ASSERT_TRUE (a.isPlaying());
    createSwell();
    EXPECT_EQ (a.lastStop(), AuditionPlayer::Stop::fadedOut);
    run = false;
    // The thread has to end before the fixture tears down the processor it is calling.
    audio.join();
    EXPECT_EQ (vault->getStatus(), "Swell created - playing. Print / Export / Drag to use it.");
}

// Renders the page at two scales, empty and then with a swell, and counts pixels near the expected
// colours. The images are also written out for looking at, but only the counts decide the result.
TEST_F (VaultControllerFixture, PageScreenshotsEmptyAndWithASwell)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    // No window lays out this page, so it needs its size set before it can be drawn.
    page().setBounds (0, 0, VaultPage::kWidth, VaultPage::kHeight);
    vault->tick();
    // The lanes are given in unscaled page coordinates; the scale is passed to countNear along
    // with them.
    const juce::Rectangle<int> sourceLane { 330, 100, 636, 200 }, swellLane { 330, 344, 636, 196 };
    const juce::Colour sourceBlue (0xFF3AA0DD), swellGold (0xFFD9A441);

    for (float scale : { 1.0f, 2.0f })
    {
        const auto img = snap::render (page(), scale);
        snap::writePng (img, "vault_controller_empty_" + snap::scaleTag (scale) + ".png");
        EXPECT_EQ (snap::countNear (img, swellLane.withTrimmedTop (30), swellGold, 30, scale), 0);
        // An area grows with the square of the scale, so the minimum does too: 50000 pixels at 1x
        // become 200000 at 2x. The lane itself has 636 x 196 = 124656 pixels at 1x.
        EXPECT_GT (snap::countNear (img, swellLane, juce::Colour (0xFF141A18), 10, scale), 50000 * scale * scale) << "lane body";
        // Text is made of thin strokes, so its minimum grows only linearly with the scale. The
        // wide tolerance takes in the softened edges of the glyphs.
        EXPECT_GT (snap::countNear (img, swellLane, juce::Colour (145, 127, 98), 60, scale), 20 * scale) << "the hint text";
    }

    runBlocks (2);
    vault->importFiles ({ soxFile ("vox.wav", 3.0).getFullPathName() }, -1);
    processor.studio.regenerateSwell();
    processor.studio.renderDone = true;
    vault->tick();
    ASSERT_TRUE (processor.studio.swellValid.load());
    // The page is drawn with the audition stopped, and the tick after it brings the controls in
    // line with that before the picture is taken.
    processor.audition.stopAndWait (0);
    vault->tick();

    for (float scale : { 1.0f, 2.0f })
    {
        const auto img = snap::render (page(), scale);
        snap::writePng (img, "vault_controller_swell_" + snap::scaleTag (scale) + ".png");
        EXPECT_GT (snap::countNear (img, sourceLane, sourceBlue, 30, scale), 500 * scale);
        EXPECT_GT (snap::countNear (img, swellLane, swellGold, 30, scale), 500 * scale);
    }
}

// The editor window routes drops to the Vault and ticks it from its timer.
TEST (VaultInEditor, WindowDropsImportAndTheTimerTicks)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    EditorRig rig;
    // The names refer to members of rig and copy nothing, so they are good only as long as rig
    // lives.
    auto& [scratch, folders, processor, editor] = rig;
    const auto wav = scratch / "drop.wav";
    ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 1 " + vaulttest::quoted (wav) + " synth 0.5 sine 330"));
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ wav.getFullPathName() }));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ (scratch / "notes.txt").getFullPathName(), scratch.dir.getFullPathName() }));
    EXPECT_FALSE (editor->isInterestedInTextDrag ("just words"));

    // The dropped text is XML, so an ampersand in the path has to be escaped or the file name
    // would be read wrongly. Start and end are sample positions within the file.
    const auto text = "<region><filename>" + wav.getFullPathName().replace ("&", "&amp;") + "</filename><start>4800</start><end>9600</end></region>";
    ASSERT_TRUE (editor->isInterestedInTextDrag (text));
    editor->textDropped (text, 10, 10);
    // Only the region is loaded: 9600 - 4800 = 4800 samples out of a file of 24000, and the slot
    // remembers where in the file it began.
    EXPECT_EQ (processor.vault.sources[0].numSamples, 4800);
    EXPECT_EQ (processor.vault.sources[0].start, 4800);

    // Nothing here calls tick(), so the new tempo can reach the label only through the editor's
    // own timer.
    processor.transport.hostBpm = 99.0;
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    while (labelWithText (editor->getVaultPage(), "99.0 BPM   4/4   STOP   1.1") == nullptr && juce::Time::getMillisecondCounter() < until)
    {
        // Timer callbacks are delivered by the message queue of this thread; sleeping without
        // pumping would run into the 2 s limit.
        rvtest::pumpMessages();
        juce::Thread::sleep (5);
    }
    EXPECT_NE (labelWithText (editor->getVaultPage(), "99.0 BPM   4/4   STOP   1.1"), nullptr);
}

// Types into the fade-in field and follows the text into samples. Whatever is typed, fade-in and
// fade-out together must fit between the trims, the fade-out must not give way, and the field must
// show the value that was kept.
TEST_F (VaultControllerFixture, FadeFieldsKeepTheFadesInsideTheSwell)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    runBlocks (2);
    vault->importFiles ({ soxFile ("fx.wav").getFullPathName() }, -1);
    auto& s = processor.studio;
    s.regenerateSwell();
    s.renderDone = true;
    vault->tick();
    ASSERT_TRUE (s.swellValid.load());
    // Fixed numbers make the limits easy to follow: a kept range of 96000 samples is 2 s at 48
    // kHz, and the 4800 of the fade-out leave at most 91200 for the fade-in.
    s.swellTrimIn = 0;
    s.swellTrimOut = 96000;
    s.fadeOut = 4800;
    vault->syncFadeControls(); // the fade-out field reads 100 ms

    auto& field = page().swell.fadeInField();
    // The field is in milliseconds, 48 samples each: 10 gives 480 and 2.5 gives 120. Text that is
    // no number, a negative value, nan and inf all become 0, while a finite number that is too
    // large is cut to the 91200 left over.
    const struct
    {
        const char* text;
        int fadeIn;
    } cases[] = { { "10", 480 }, { "abc", 0 }, { "-5", 0 }, { "nan", 0 }, { "1e12", 96000 - 4800 }, { "inf", 0 }, { "2.5", 120 } };
    for (const auto& c : cases)
    {
        // The synchronous notification runs the field's handler before setText returns, so the
        // values can be read at once.
        field.setText (c.text, juce::sendNotificationSync);
        EXPECT_EQ (s.fadeIn.load(), c.fadeIn) << c.text;
        EXPECT_EQ (s.fadeOut.load(), 4800) << c.text;
        EXPECT_LE (s.fadeIn.load() + s.fadeOut.load(), s.swellTrimOut.load() - s.swellTrimIn.load());
        EXPECT_EQ (field.getText(), VaultText::fadeFieldText (c.fadeIn, 48000.0)) << "the field shows what was kept";
    }
}

// The drag sources write a file when they are asked for one and return its path, or an empty File
// when there is nothing to give.
TEST_F (VaultControllerFixture, DragOutWritesSlotsAndTheSwellIntoCaptures)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    runBlocks (2);
    vault->importFiles ({ soxFile ("take.wav").getFullPathName() }, 3);
    {
        // The slots are shared with the render thread, so the name is changed under its lock. The
        // block ends the lock before the drag calls that follow.
        std::lock_guard<RenderLock> lock (processor.renderLock);
        processor.vault.sources[3].name = "Vox Take";
    }
    auto& banks = page().banks;
    const auto slotFile = banks.getSlotDragFile (3);
    // The name is built from the slot number counted from 1, with two digits, and the slot's name
    // without its space: index 3 and Vox Take give Source04_VoxTake.
    EXPECT_EQ (slotFile, vaultCapturesDir().getChildFile ("Revenant_Source04_VoxTake.wav"));
    EXPECT_EQ (vaulttest::soxInfo (slotFile, "-s"), "48000");
    EXPECT_FALSE (sidecarFileFor (slotFile).exists());
    const auto second = banks.getSlotDragFile (3);
    EXPECT_NE (second, slotFile) << "a second drag never overwrites the first file";
    EXPECT_TRUE (slotFile.existsAsFile() && second.existsAsFile());
    EXPECT_EQ (banks.getSlotDragFile (5), juce::File()) << "an empty slot gives nothing to drag";

    // The test asks for no render beforehand; having imported a source is enough for this call to
    // return a swell file.
    const auto swellFile = page().swell.getSwellDragFile();
    ASSERT_TRUE (swellFile.existsAsFile());
    EXPECT_TRUE (swellFile.isAChildOf (vaultCapturesDir()));
    EXPECT_EQ (vaulttest::soxInfo (swellFile, "-b"), "24");

    processor.studio.swellRendering = true;
    EXPECT_EQ (page().swell.getSwellDragFile(), juce::File()) << "no drag while a render owns the swell";
    processor.studio.swellRendering = false;
}

// Every button pressed twice while a render owns the Vault, then the window closed and opened
// again: nothing waits for the render, nothing crashes and no slot is lost.
TEST (VaultInEditor, ButtonsDuringARenderAndAReopenedWindowLoseNothing)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vaulttest::ScratchDir scratch;
    setVaultBaseDirOverride (scratch / "base");
    {
        RevenantProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        const auto wav = scratch / "long.wav";
        ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 2 " + vaulttest::quoted (wav) + " synth 4 pinknoise"));
        auto editor = std::make_unique<RevenantEditor> (processor);
        editor->filesDropped ({ wav.getFullPathName() }, 0, 0);
        // 4 s at 48 kHz. The same length is checked at the very end to show that the slot came
        // through.
        ASSERT_EQ (processor.vault.sources[0].numSamples, 192000);
        editor->setVaultOpen (true);

        // A render in flight: its flags raised and the Vault's lock held by another thread.
        auto& studio = processor.studio;
        studio.renderBusy = true;
        studio.swellRendering = true;
        // Two signals in opposite directions: locked tells the test that the lock is really held,
        // and release tells the thread to let go.
        std::atomic<bool> release { false }, locked { false };
        std::thread renderStandIn ([&]
            {
            std::lock_guard<RenderLock> lock (processor.renderLock);
            locked = true;
            // Lets go by itself after 2000 x 10 ms, about 20 s. A handler that waits for the lock
            // therefore does not hang the test forever, but overshoots the 5 s limit below and is
            // reported.
            for (int i = 0; i < 2000 && ! release.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10)); });
        while (! locked.load())
            juce::Thread::sleep (1);
        // Takes the raised flags in, so the clicks meet a page that knows it is busy.
        editor->tick();

        auto& page = editor->getVaultPage();
        std::vector<juce::Button*> buttons;
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* b = dynamic_cast<juce::Button*> (child))
                {
                    const auto text = b->getButtonText();
                    // These open the desktop's file chooser or file browser, or leave the page.
                    if (text != "Import Audio" && text != "Reveal" && text != "CLOSE VAULT")
                        buttons.push_back (b);
                }
                collect (*child);
            }
        };
        collect (page);
        // Guards the loops below: if the walk found only a few buttons, they would pass while
        // testing next to nothing.
        ASSERT_GT (buttons.size(), 30u);
        const auto started = juce::Time::getMillisecondCounter();
        for (int round = 0; round < 2; ++round)
            for (auto* b : buttons)
            {
                b->setEnabled (true); // even a control the busy state missed must not wait
                // triggerClick only posts a message, so the handler runs in the pump that follows.
                // The tick then lets the controller react before the next button.
                b->triggerClick();
                rvtest::pumpMessages();
                editor->tick();
            }
        page.swell.fadeInField().setText ("25", juce::sendNotificationSync);
        // These two handlers are called directly, so they run under the held lock whatever state
        // their buttons are in.
        page.banks.onDiscard();
        page.banks.onSlotClicked (1);
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << "a handler waited for the render";
        release = true;
        renderStandIn.join();
        // One of the clicks may have left a dialog open. It is closed before the editor that shows
        // it is destroyed.
        if (auto* dialog = page.dialogs.getActiveDialog())
            dialog->exitModalState (0);
        // The processor outlives the window, so what the Vault holds must still be there for the
        // second editor. Pumping here delivers messages that the first one left behind.
        editor.reset();
        rvtest::pumpMessages();

        // No real render ran that could lower these flags, so the test does it before it opens the
        // new window.
        studio.renderBusy = false;
        studio.swellRendering = false;
        editor = std::make_unique<RevenantEditor> (processor);
        editor->tick();
        EXPECT_EQ (processor.vault.sources[0].numSamples, 192000);
        EXPECT_EQ (processor.vault.sources[0].status, VaultSlot::statusSource);
        EXPECT_EQ (processor.vault.sources[0].name, "long");
        EXPECT_TRUE (editor->getVaultPage().swell.createSwellButton().isEnabled());
        editor.reset();
        rvtest::pumpMessages();
    }
    setVaultBaseDirOverride ({});
}

// A new rate resamples the source, and the positions of the selection have to move with it: from
// 48 to 96 kHz each position doubles, so 12000 becomes 24000 and the length goes from 48000 to
// 96000.
TEST_F (VaultControllerFixture, SampleRateChangeRedrawsTheSourceLaneWithItsSelection)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vault->importFiles ({ soxFile ("rate.wav").getFullPathName() }, -1);
    // Calls the lane's callback as a selection made with the mouse would, so the trims travel the
    // normal way into the processor.
    page().swell.sourceLane().onSelectionChanged (12000, 36000);
    ASSERT_EQ (page().swell.sourceLane().getNumSamples(), 48000);

    processor.prepareToPlay (96000.0, 512); // the host switches rate with the window open
    vault->tick();
    EXPECT_EQ (page().swell.sourceLane().getNumSamples(), processor.vault.sources[0].numSamples);
    EXPECT_EQ (processor.vault.sources[0].numSamples, 96000);
    // The lane keeps its own copy of the selection for drawing. It must agree with the processor's
    // trims, or the page would mark a different range from the one in use.
    const auto sel = page().swell.sourceLane().getSelection();
    EXPECT_EQ (sel.trimIn, processor.vault.trimIn.load());
    EXPECT_EQ (sel.trimOut, processor.vault.trimOut.load());
    EXPECT_EQ (sel.trimIn, 24000);
}

// Import, Create Swell, wait, Export WAV, read it back with sox: the whole offline path by clicks
// in the window, with the editor's own timer finishing the render.
TEST (VaultInEditor, ImportCreateSwellExportEndToEnd)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    EditorRig rig;
    auto& [scratch, folders, processor, editor] = rig;
    editor->setVaultOpen (true);
    auto& vault = editor->getVaultController();
    auto& page = editor->getVaultPage();
    const auto take = scratch / "take.wav";
    ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (take) + " synth 1.5 sine 220 fade 0 1.5 1.2"));
    vault.importFiles ({ take.getFullPathName() }, -1);
    ASSERT_EQ (processor.vault.sources[0].numSamples, 72000);

    // Starts a real render on its thread, unlike the tests that call regenerateSwell() themselves.
    page.swell.createSwellButton().triggerClick();
    const juce::String created ("Swell created - playing. Print / Export / Drag to use it.");
    const auto until = juce::Time::getMillisecondCounter() + 60000;
    // Waits for the status text, which the controller sets after it has taken the finished render
    // in. On a timeout the loop just ends, and the check after it fails with the status shown at
    // that moment.
    while (vault.getStatus() != created && juce::Time::getMillisecondCounter() < until)
    {
        rvtest::pumpMessages();
        juce::Thread::sleep (5);
    }
    auto& s = processor.studio;
    ASSERT_EQ (vault.getStatus(), created);
    ASSERT_TRUE (s.swellValid.load());
    EXPECT_TRUE (processor.audition.auditionPlaying.load());
    EXPECT_EQ (processor.audition.auditionKind.load(), AuditionPlayer::kindPrintedSwell);
    EXPECT_EQ (page.swell.swellLane().getNumSamples(), s.swellLength.load());
    EXPECT_TRUE (page.swell.createSwellButton().isEnabled());

    page.swell.exportButton().triggerClick();
    // Delivers the click. The export is done when the pump returns, so the file can be checked
    // without waiting.
    rvtest::pumpMessages();
    const auto file = vault.getLastWrittenFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.isAChildOf (vaultLibraryDir()));
    EXPECT_EQ (vault.getStatus(), "Exported: " + file.getFileName());
    EXPECT_EQ (vaulttest::soxInfo (file, "-b"), "24");
    EXPECT_EQ (vaulttest::soxInfo (file, "-c"), "2");
    EXPECT_EQ (vaulttest::soxInfo (file, "-r"), "48000");
    // Two bars at 120 bpm in 4/4 rise to the landing; the ringout follows it. The file is
    // the whole kept swell.
    EXPECT_EQ (s.swellBodyLength.load(), 192000);
    // Nothing has been trimmed, so the kept range equals the whole length and the sample count of
    // the file can be compared with swellLength.
    EXPECT_EQ (s.swellTrimOut.load() - s.swellTrimIn.load(), s.swellLength.load());
    EXPECT_EQ (vaulttest::soxInfo (file, "-s"), juce::String (s.swellLength.load()));
    // A file of the right length could still be silent, so the decoded samples must reach a peak
    // above 0.01, which is -40 dB.
    float peak = 0.0f;
    for (float x : vaulttest::soxDecode (file, 2))
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.01f);
}

// Clicking a print slot has two outcomes: one that holds audio is shown at once as the swell, and
// an empty one asks for a new render.
TEST_F (VaultControllerFixture, PrintFillsAPrintSlotThatShowsAtOnceWhenClicked)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    runBlocks (2);
    vault->importFiles ({ soxFile ("pr.wav").getFullPathName() }, -1);
    auto& s = processor.studio;
    s.regenerateSwell();
    s.renderDone = true;
    vault->tick();
    ASSERT_TRUE (s.swellValid.load());

    buttonWithText (page(), "Print")->triggerClick();
    rvtest::pumpMessages();
    EXPECT_EQ (vault->getStatus(), "Printed to Print Slot 1 - drag it to your DAW");
    EXPECT_EQ (vault->getShowingPrints(), 1);
    EXPECT_TRUE (vault->getLastWrittenFile().isAChildOf (vaultCapturesDir()));
    const auto& print = processor.vault.prints[0];
    ASSERT_EQ (print.status, VaultSlot::statusPrinted);
    // Button 0 now shows the print and not the source, so printing has also switched the bank to
    // the print slots.
    EXPECT_TRUE (page().banks.slotButton (0).getButtonText().endsWith ("s  Print"));

    // A print that holds audio is the swell at once, without a render.
    processor.vault.activePrint = 3;
    // The active print was moved to 3 just before, so this click has to change the selection and
    // cannot pass because slot 0 was active already.
    page().banks.onSlotClicked (0);
    EXPECT_TRUE (processor.vault.viewingPrint);
    EXPECT_FALSE (s.renderRequested.load() || s.renderBusy.load());
    EXPECT_EQ (page().swell.swellLane().getNumSamples(), print.numSamples);

    // An empty print slot with a selection asks for a render that does not play.
    page().banks.onSlotClicked (2);
    EXPECT_FALSE (processor.vault.viewingPrint);
    // The render runs on its own thread and may already be over at this point, so a finished one
    // counts as well as a running one.
    EXPECT_TRUE (s.renderBusy.load() || s.renderDone.load());
    EXPECT_FALSE (s.playAfterRender.load());
}

// A Standalone whose audio device cannot be opened never prepares the plug-in:
// drop, Create Swell and Export WAV still work at the working rate, and what
// needs the audio thread says why it cannot run. A device that comes later
// is a rate change.
TEST (VaultInEditor, WorksWithoutAnAudioDevice)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vaulttest::ScratchDir scratch;
    setVaultBaseDirOverride (scratch / "base");
    {
        // prepareToPlay is left out on purpose until the last part of the test; that is how a
        // missing audio device looks to the processor.
        RevenantProcessor processor;
        auto editor = std::make_unique<RevenantEditor> (processor);
        editor->setVaultOpen (true);
        auto& vault = editor->getVaultController();
        auto& page = editor->getVaultPage();
        const auto take = scratch / "take.wav";
        // The file is at 44.1 kHz so that the import has to convert it to the working rate: 1.5 s
        // become 72000 samples, not 66150.
        ASSERT_TRUE (vaulttest::run ("sox -n -r 44100 -c 2 -b 24 " + vaulttest::quoted (take) + " synth 1.5 sine 220 fade 0 1.5 1.2"));
        editor->filesDropped ({ take.getFullPathName() }, 0, 0);
        ASSERT_EQ (processor.vault.sources[0].numSamples, 72000); // resampled to 48 kHz

        page.swell.createSwellButton().triggerClick();
        const juce::String created ("Swell created (no audio device to play it)");
        const auto until = juce::Time::getMillisecondCounter() + 60000;
        while (vault.getStatus() != created && juce::Time::getMillisecondCounter() < until)
        {
            rvtest::pumpMessages();
            juce::Thread::sleep (5);
        }
        ASSERT_EQ (vault.getStatus(), created);
        EXPECT_TRUE (processor.studio.swellValid.load());
        EXPECT_FALSE (processor.audition.auditionPlaying.load());

        page.swell.exportButton().triggerClick();
        rvtest::pumpMessages();
        const auto file = vault.getLastWrittenFile();
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (vault.getStatus(), "Exported: " + file.getFileName());
        EXPECT_EQ (vaulttest::soxInfo (file, "-r"), "48000");
        EXPECT_EQ (vaulttest::soxInfo (file, "-s"), juce::String (processor.studio.swellLength.load()));

        for (const auto* text : { "Play Swell", "Play Source", "Audition Tail", "Capture" })
        {
            SCOPED_TRACE (text);
            // Cleared before every click, or the text left by the previous button would let this
            // one pass without doing anything.
            vault.setStatus ("");
            auto* b = buttonWithText (page, text);
            ASSERT_NE (b, nullptr);
            b->triggerClick();
            rvtest::pumpMessages();
            EXPECT_EQ (vault.getStatus(), SwellStudio::noAudioText());
            EXPECT_FALSE (processor.audition.auditionPlaying.load());
        }

        // The device starts at 44.1 kHz: the source follows the rate.
        processor.prepareToPlay (44100.0, 512);
        editor->tick();
        // 1.5 s at the new rate: 1.5 x 44100 = 66150 samples.
        EXPECT_EQ (processor.vault.sources[0].numSamples, 66150);
        // The editor refers to the processor, so it goes first, and its leftover messages are
        // delivered while the processor still exists.
        editor.reset();
        rvtest::pumpMessages();
    }
    // Outside the inner block, so the processor is already destroyed when the base folder changes
    // back.
    setVaultBaseDirOverride ({});
}
