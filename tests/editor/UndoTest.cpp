/*
 * Drives a real processor and its editor window through user-like edits and checks that undo and
 * redo bring back the state, the controls and the status text. A fixture builds the pair in a
 * scratch folder, and the tests act through lane drags, knob callbacks, key presses and accessible
 * values. History lives in the processor, so it is shared by whatever window is open. Renders run
 * elsewhere and undo is refused while one is going, so a test waits for the render before it
 * undoes an edit that may start one. The later tests cover memory held, keyboard focus and what a
 * screen reader hears.
 */
#include "../plugin/VaultTestSupport.h"
#include "../support/MessagePump.h"
#include "PluginEditor.h"
#include "editor/Announce.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The event's own position doubles as its mouse-down position, and likewise its time, so a handler
// that asks the event for the drag distance gets zero. `when` can be set so that a run of events
// carries distinct times without sleeping.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods, juce::Time when = juce::Time::getCurrentTime())
{
    auto src = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (src, pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, when, pos, when, 1, false);
}

// Drags a lane from one x to another as the mouse would: one press, moves, one release.
void dragLane (juce::Component& lane, float fromX, float toX, float y)
{
    // The moves land at quarter points: a drag from 0 to 100 passes 25, 50, 75 and 100. The
    // release repeats the last position, with no button held.
    const auto down = juce::ModifierKeys::leftButtonModifier;
    lane.mouseDown (mouseAt (lane, { fromX, y }, down));
    for (int i = 1; i <= 4; ++i)
        lane.mouseDrag (mouseAt (lane, { fromX + (toX - fromX) * (float) i / 4.0f, y }, down));
    lane.mouseUp (mouseAt (lane, { toX, y }, juce::ModifierKeys()));
}

// The processor at 48 kHz with its Vault folders in a scratch place, a source imported, and the window open.
struct UndoFixture : ::testing::Test
{
    // Members are destroyed in reverse order, so the scratch folder, declared first, is still
    // there while the processor is torn down.
    vaulttest::ScratchDir scratch;
    RevenantProcessor processor;
    TestPlayHead head;
    std::unique_ptr<RevenantEditor> editor;

    UndoFixture()
    {
        // The override comes before the window is built, so the Vault folders the editor works
        // with are the scratch ones and not the user's.
        setVaultBaseDirOverride (scratch / "base");
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<RevenantEditor> (processor);
    }
    ~UndoFixture() override
    {
        // The order matters: waitForRender() ticks the editor, so it has to run while the window
        // exists. The pump then delivers messages the closed window left queued, and clearing the
        // override comes last so that nothing above falls back to the real folders.
        waitForRender();
        editor.reset();
        rvtest::pumpMessages();
        setVaultBaseDirOverride ({});
    }

    VaultPage& vaultPage() { return editor->getVaultPage(); }

    // Focus and accessibility handlers need the window on the desktop.
    void show()
    {
        // Being temporary keeps the test window out of the taskbar. The pump lets the peer's first
        // messages arrive before a test asks for focus.
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        rvtest::pumpMessages();
    }
    FrontPage& front() { return editor->getFrontPage(); }

    juce::File soxFile (const juce::String& name, double seconds)
    {
        // A stereo 24-bit 220 Hz sine at 48 kHz that fades out over its last 80 per cent; 1.0
        // seconds gives 48000 samples. The result of the run is not checked here, so callers
        // assert soxAvailable() first, and a file that was not written shows up as a failed
        // import.
        const auto f = scratch / name;
        vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (f) + " synth " + juce::String (seconds) + " sine 220 fade 0 "
                        + juce::String (seconds) + " " + juce::String (seconds * 0.8));
        return f;
    }

    void waitForRender()
    {
        // The three flags together cover a render from request to finish. The wait gives up after
        // 3000 polls of 5 ms, about 15 s, without failing the test itself. The tick at the end
        // lets the window pick up the finished swell, which would otherwise wait for its timer.
        auto& s = processor.studio;
        for (int i = 0; i < 3000 && (s.renderRequested.load() || s.swellRendering.load() || s.renderBusy.load()); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        editor->tick();
    }

    // Combo box IDs start at 1 because JUCE keeps 0 for "nothing selected", so choosing ID 4 reads
    // as 3 here. state() prints this beside the stored snap mode, so a box that fails to follow an
    // undo makes the texts differ.
    int swellPlateSnap() { return vaultPage().swell.snapBox().getSelectedId() - 1; }

    // Gives the value in the parameter's own range, not normalised to 0..1. The ID has to exist,
    // because the pointer is followed unchecked.
    float param (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    // Everything the table's rows change, as one comparable text.
    juce::String state()
    {
        // Call it when no render is running, or the swell fields may change between two reads.
        // Slots are compared by status, length and name, not by their audio. The filter's drive is
        // not in the text, so the table test compares that knob separately.
        auto& v = processor.vault;
        auto& s = processor.studio;
        juce::String out;
        out << "mix " << param ("mix") << " rev " << param ("reverb_flavor") << " tail " << param ("tail_type")
            << " k0 " << processor.settings.knobs.reverbCopy()[0] << " preset " << processor.session.currentPreset.load()
            << " src " << v.activeSource << " A " << v.trimIn.load() << " B " << v.trimOut.load() << " T " << v.tailStart.load()
            << " sA " << s.swellTrimIn.load() << " sB " << s.swellTrimOut.load() << " fi " << s.fadeIn.load() << " fo " << s.fadeOut.load()
            << " curve " << s.fadeInCurve.load() << " bars " << s.swellBars.load() << " filt " << (int) s.filterOn.load()
            << " hpf " << s.hpfStart.load() << " snap " << s.snapMode.load() << " shown " << swellPlateSnap();
        for (const auto* bank : { &v.sources, &v.prints })
            for (const auto& slot : *bank)
                out << " |" << slot.status << ":" << slot.numSamples << ":" << slot.name;
        return out;
    }
};
} // namespace

// Each row runs on what the rows before it left behind, because a row ends with its redo.
// Reordering can break that: the import over a full slot needs the first import, and rename and
// discard need something in the bank.
TEST_F (UndoFixture, EveryWindowEditUndoesAndRedoesAsOneStep)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    auto& swell = vaultPage().swell;
    auto& filter = vaultPage().filter;
    auto& mix = front().output.mixKnob;
    auto& drive = filter.driveKnob();

    // The times are made up, 20 ms apart, so five turns span 80 ms and count as one undo step.
    // They must differ, since juce::Slider ignores a wheel event that has the same time as the one
    // before.
    const auto wheelRun = [] (juce::Slider& s, int turns)
    {
        const auto t0 = juce::Time::getCurrentTime();
        juce::MouseWheelDetails wheel { 0.0f, 0.1f, false, false, false };
        for (int i = 0; i < turns; ++i)
            s.mouseWheelMove (mouseAt (s, { 5.0f, 5.0f }, juce::ModifierKeys(), t0 + juce::RelativeTime::milliseconds (20 * i)), wheel);
    };
    const auto laneY = [] (juce::Component& lane)
    { return (float) lane.getHeight() * 0.5f; };
    // Working in fractions keeps the drags valid at whatever width the lane is laid out: 0.3 of a
    // 500 px lane is x = 150.
    const auto laneX = [] (juce::Component& lane, double fraction)
    { return (float) (lane.getWidth() * fraction); };

    // The lambdas run when their row is reached, so files are made then and the controls are
    // looked up in their state at that moment. Many rows call the control's callback directly, and
    // a drag is spelled out as start, values, end, because the bracket is what makes several
    // values one step.
    const struct
    {
        const char* name;
        std::function<void()> action;
    } rows[] = {
        { "import into an empty slot", [&]
            { editor->filesDropped ({ soxFile ("a.wav", 1.0).getFullPathName() }, 0, 0); } },
        { "import over a full slot", [&]
            { vaultPage().banks.onSlotFilesDropped (0, { soxFile ("b.wav", 0.5).getFullPathName() }); } },
        { "knob drag", [&]
            { mix.onDragStart(); mix.setValue (0.8, juce::sendNotificationSync); mix.setValue (0.9, juce::sendNotificationSync); mix.onDragEnd(); } },
        { "wheel run", [&]
            { wheelRun (mix, 5); } },
        { "combo choice", [&]
            { front().reverb.flavorBox.setSelectedId (4, juce::sendNotificationSync); } },
        { "engine knob", [&]
            { auto& k = front().reverb.knobs[0]->slider; k.onDragStart(); k.setValue (k.getMinimum(), juce::sendNotificationSync); k.onDragEnd(); } },
        { "preset load", [&]
            { front().presetModel.load (3); } },
        { "reset", [&]
            { front().presetModel.reset(); } },
        { "source selection drag", [&]
            { auto& l = swell.sourceLane(); dragLane (l, laneX (l, 0.0), laneX (l, 0.3), laneY (l)); } },
        { "TAIL", [&]
            { swell.sourceLane().onTailChanged (1000); } },
        { "swell trim drag", [&]
            { auto& l = swell.swellLane(); dragLane (l, laneX (l, 0.0) + 1.0f, laneX (l, 0.2), (float) l.getHeight() - 5.0f); } },
        { "fade curve", [&]
            { swell.onFadeCurve (0, 3); } },
        { "fade fields", [&]
            { swell.onFadeFieldsEdited ("40", "90", 0); } },
        { "swell length", [&]
            { swell.onSwellLength (5); } },
        { "filter on", [&]
            { filter.onFilterOn (true); } },
        { "filter knob wheel run", [&]
            { wheelRun (drive, 4); } },
        { "HPF knob drag", [&]
            { auto& k = filter.cutoffKnob (0); k.onDragStart(); k.setValue (400.0, juce::sendNotificationSync); k.setValue (600.0, juce::sendNotificationSync); k.onDragEnd(); } },
        { "tail type", [&]
            { filter.onTailType (3); } },
        { "snap", [&]
            { swell.snapBox().setSelectedId (4, juce::sendNotificationSync); } },
        { "print", [&]
            { swell.onPrint(); } },
        { "rename", [&]
            {
                // The dialog closes with result 1, as its OK button would. JUCE delivers that
                // result asynchronously, so the name is not applied until the messages are pumped.
                // A failed ASSERT leaves just this lambda, and the row then fails for having
                // changed nothing.
                vaultPage().banks.onRename();
                auto* dialog = vaultPage().dialogs.getActiveDialog();
                ASSERT_NE (dialog, nullptr);
                dialog->getTextEditor ("name")->setText ("Riser");
                dialog->exitModalState (1);
                rvtest::pumpMessages();
            } },
        { "discard", [&]
            { vaultPage().banks.onDiscard(); } },
        { "select slot", [&]
            { vaultPage().banks.onShowBank (0); vaultPage().banks.onSlotClicked (2); } },
    };

    // A swell to trim and print: rendered here as the render thread would.
    processor.studio.swellBars = 1.0f;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        waitForRender();
        // This row needs a swell with markers to grab. It is rendered on this thread, and raising
        // renderDone makes the tick hand it to the lane. All of it happens before `before` is
        // taken, so the new swell is not counted as part of the edit.
        if (juce::String (row.name) == "swell trim drag")
        {
            processor.studio.regenerateSwell();
            processor.studio.renderDone = true;
            editor->tick();
            ASSERT_TRUE (swell.swellLane().hasMarkers());
        }
        const auto before = state();
        const auto driveBefore = drive.getValue();
        row.action();
        // An edit may have started a render, and an undo during one is refused.
        waitForRender();
        const auto after = state();
        const auto driveAfter = drive.getValue();
        // Without this a row that did nothing would pass the rest, since undoing nothing also
        // gives back the same text.
        ASSERT_TRUE (before != after || driveBefore != driveAfter);

        editor->undo();
        waitForRender();
        EXPECT_EQ (state(), before);
        EXPECT_EQ (drive.getValue(), driveBefore); // the control follows the undo
        editor->redo();
        waitForRender();
        EXPECT_EQ (state(), after);
        EXPECT_EQ (drive.getValue(), driveAfter);
        // The text checks alone can't tell a redo from a state that never moved, so the status
        // line confirms that the redo ran.
        EXPECT_TRUE (editor->getVaultStatus().startsWith ("Redo: ")) << editor->getVaultStatus();
    }
    // The last action was a redo of the newest step, so nothing may lie ahead of it.
    EXPECT_FALSE (processor.history.canRedo());
}

// Import, discard and import again leave three steps in history, which the end of the test walks
// back through.
TEST_F (UndoFixture, UndoWhileARenderRunsIsRefusedAndLeavesTheSlotsWhole)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    editor->filesDropped ({ soxFile ("long.wav", 4.0).getFullPathName() }, 0, 0);
    vaultPage().banks.onDiscard();
    ASSERT_EQ (processor.vault.sources[0].numSamples, 0);
    editor->filesDropped ({ soxFile ("long.wav", 4.0).getFullPathName() }, 0, 0);
    const auto slots = state();

    // The undo follows at once, while the request is still pending or rendering. Refusal has to
    // leave both the slots and the step in place, so the same undo works later.
    processor.studio.requestRender (false);
    editor->undo();
    EXPECT_EQ (editor->getVaultStatus(), "Rendering swell... undo when it has finished");
    EXPECT_EQ (state(), slots);
    EXPECT_TRUE (processor.history.canUndo());

    waitForRender();
    editor->undo();
    // The first undo removes the second import, leaving the slot empty. The next one reverses the
    // discard and brings back the first import's 4 x 48000 = 192000 samples.
    EXPECT_EQ (processor.vault.sources[0].numSamples, 0);
    editor->undo();
    EXPECT_EQ (processor.vault.sources[0].numSamples, 4 * 48000);
    EXPECT_EQ (editor->getVaultStatus(), "Undo: Discard Evidence");
}

// The drag is the single recorded step. After the window is closed and rebuilt, undoing it must
// reach the processor and also the new window's knob.
TEST_F (UndoFixture, HistoryOutlivesTheWindowAndKeepsHostAutomation)
{
    auto& mix = front().output.mixKnob;
    mix.onDragStart();
    mix.setValue (0.9, juce::sendNotificationSync);
    mix.onDragEnd();
    // Host automation of another parameter is not recorded and survives the undo.
    processor.pushParam ("live_wet", 0.5f);

    editor.reset();
    rvtest::pumpMessages();
    editor = std::make_unique<RevenantEditor> (processor);
    ASSERT_TRUE (processor.history.canUndo());
    editor->undo();
    // 0.25 is where mix stood before the drag. The undo restores that parameter alone and not a
    // snapshot of them all, which would have pulled live_wet back too.
    EXPECT_FLOAT_EQ (param ("mix"), 0.25f);
    EXPECT_FLOAT_EQ ((float) front().output.mixKnob.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (param ("live_wet"), 0.5f);
    // Had the pushed live_wet been recorded, a second step would still be here.
    EXPECT_FALSE (processor.history.canUndo());

    // The history is no part of the session.
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    EXPECT_FALSE (chunk.toString().containsIgnoreCase ("undo"));
    EXPECT_FALSE (chunk.toString().containsIgnoreCase ("history"));
}

TEST_F (UndoFixture, HundredVaultEditsHoldLittleMemory)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    editor->filesDropped ({ soxFile ("a.wav", 1.0).getFullPathName() }, 0, 0);
    // Drops the import's step, whose audio would swamp the small figures measured below.
    processor.history.clear();
    auto& swell = vaultPage().swell;
    for (int i = 0; i < 100; ++i)
    {
        // Cycling through four kinds puts a different kind next to each edit, so neighbours do not
        // merge into one step. The values stay valid to the end: at i = 96 the selection is 9600
        // to 38400, still in order.
        switch (i % 4)
        {
            case 0:
                swell.sourceLane().onSelectionChanged (100 * i, 48000 - 100 * i);
                break;
            case 1:
                swell.onFadeCurve (1, 1 + (i / 4) % 4);
                break;
            case 2:
                vaultPage().filter.onCutoff (0, 20.0f + (float) i);
                break;
            default:
                swell.onFadeFieldsEdited (juce::String (i), juce::String (i + 1), i % 2);
                break;
        }
    }
    const auto bytes = processor.history.bytesHeld();
    std::printf ("[ measure ] 100 Vault edits: %d steps hold %zu bytes\n", processor.history.numSteps(), bytes);
    EXPECT_GE (processor.history.numSteps(), 90);
    // 64 KiB over 100 edits is about 655 bytes each. One copy of the 1 s stereo slot would be
    // 384000 bytes, so this fails as soon as such an edit stores audio.
    EXPECT_LT (bytes, (size_t) 64 * 1024);

    // An import over a slot keeps what the slot held and the new audio, as stereo floats.
    const auto small = processor.history.bytesHeld();
    vaultPage().banks.onSlotFilesDropped (0, { soxFile ("b.wav", 0.5).getFullPathName() });
    const auto withImport = processor.history.bytesHeld() - small;
    std::printf ("[ measure ] a 0.5 s import over a 1 s slot: %zu bytes\n", withImport);
    // Old 48000 plus new 24000 samples, two channels of 4-byte floats: 576000 bytes. The 4096
    // above that leaves room for names and bookkeeping but not for a second copy.
    const auto audio = (size_t) 2 * (48000 + 24000) * sizeof (float);
    EXPECT_GE (withImport, audio);
    EXPECT_LT (withImport, audio + 4096);
}

TEST_F (UndoFixture, ShortcutsReachTheirCommandsAndOtherKeysGoToTheHost)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    editor->filesDropped ({ soxFile ("a.wav", 1.0).getFullPathName() }, 0, 0);
    show();
    editor->setVaultOpen (true);
    auto& swell = vaultPage().swell;
    std::vector<juce::String> calls;
    // Swaps a command's callback for one that records its name, so a shortcut can be checked
    // without rendering, exporting or playing anything. It counts calls too, which catches a key
    // that fires twice.
    const auto spy = [&] (std::function<void()>& slot, const char* name)
    {
        slot = [&calls, name]
        { calls.push_back (name); };
    };
    spy (swell.onCreateSwell, "create");
    spy (swell.onExport, "export");
    spy (swell.onPrint, "print");
    spy (swell.onPlaySwell, "play swell");
    spy (swell.onPlaySource, "play source");

    // JUCE maps this to Cmd on macOS and Ctrl elsewhere.
    const auto cmd = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    // `used` is what keyPressed() must return: true consumes the key, false lets it travel on to
    // the host. An unused key must also call nothing. The table runs before the source lane takes
    // focus, because the meaning of Space depends on that.
    const struct
    {
        juce::KeyPress key;
        bool used;
        const char* call;
    } cases[] = {
        { juce::KeyPress (juce::KeyPress::returnKey, cmd, 0), true, "create" },
        { juce::KeyPress ('e', cmd, 'e'), true, "export" },
        { juce::KeyPress ('p', cmd, 'p'), true, "print" },
        { juce::KeyPress (juce::KeyPress::spaceKey), true, "play swell" },
        { juce::KeyPress ('q', cmd, 'q'), false, nullptr },
        { juce::KeyPress ('x'), false, nullptr },
        { juce::KeyPress (juce::KeyPress::F5Key), false, nullptr },
    };
    for (const auto& c : cases)
    {
        calls.clear();
        EXPECT_EQ (editor->keyPressed (c.key), c.used) << c.key.getTextDescription();
        EXPECT_EQ (calls.size(), c.call != nullptr ? 1u : 0u) << c.key.getTextDescription();
        if (c.call != nullptr && ! calls.empty())
        {
            EXPECT_EQ (calls[0], c.call);
        }
    }

    // Space plays the source while the source lane has focus.
    swell.sourceLane().grabKeyboardFocus();
    ASSERT_TRUE (swell.sourceLane().hasKeyboardFocus (false));
    calls.clear();
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0], "play source");

    // Undo and redo by their three chords.
    auto& mix = front().output.mixKnob;
    mix.onDragStart();
    mix.setValue (0.7, juce::sendNotificationSync);
    mix.onDragEnd();
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', cmd, 'z')));
    EXPECT_FLOAT_EQ (param ("mix"), 0.25f);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', cmd | shift, 'Z')));
    EXPECT_FLOAT_EQ (param ("mix"), 0.7f);
    // Undone by a direct call so that the Y chord has a step to redo.
    editor->undo();
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('y', cmd, 'y')));
    EXPECT_FLOAT_EQ (param ("mix"), 0.7f);
}

// The 2 s source is 96000 samples long, and the lane figures below are built on that.
TEST_F (UndoFixture, ArrowKeysMoveKnobsAndLaneMarkersAsOneStepEach)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    editor->filesDropped ({ soxFile ("a.wav", 2.0).getFullPathName() }, 0, 0);
    editor->setVaultOpen (true);

    // A knob: one step is a hundredth of its travel, Shift a thousandth but never below its interval.
    processor.studio.filterOn = true;
    // filterOn was set behind the window's back, so the controls have to be synced before the knob
    // is used.
    editor->getVaultController().syncFilterControls();
    auto& lpf = vaultPage().filter.cutoffKnob (2);
    const double start = lpf.getValue();
    lpf.setValue (2000.0, juce::sendNotificationSync);
    // Setting up 2000 Hz may itself be recorded; clearing makes the step count below cover the key
    // presses alone.
    processor.history.clear();
    const double p0 = lpf.valueToProportionOfLength (lpf.getValue());
    EXPECT_TRUE (lpf.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    // Compared as a share of the knob's travel, since an equal step of travel need not be an equal
    // step in Hz.
    EXPECT_NEAR (lpf.valueToProportionOfLength (lpf.getValue()), p0 + Knob::kStep, 0.001);
    EXPECT_FLOAT_EQ (processor.studio.lpfStart.load(), (float) lpf.getValue());
    const double afterStep = lpf.getValue();
    EXPECT_TRUE (lpf.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_LT (lpf.getValue(), afterStep);
    // The Shift press goes down by less than the plain press went up, so the value ends between
    // 2000 and afterStep.
    EXPECT_GT (lpf.getValue(), 2000.0);
    // Two presses within the merge time are one undo step.
    EXPECT_EQ (processor.history.numSteps(), 1);
    editor->undo();
    // The merged step goes back to the value before the first press, not to the one between the
    // two.
    EXPECT_FLOAT_EQ (processor.studio.lpfStart.load(), 2000.0f);
    (void) start;

    // A lane: B moves by one pixel's worth of samples, Shift by one beat.
    auto& lane = vaultPage().swell.sourceLane();
    // A width of 480 px over 96000 samples makes one pixel 200 samples, and setBeat() makes a beat
    // 24000. B goes from 96000 to 95800 with Left, then to 71800 with Shift+Left. One undo returns
    // to 95800, so the lane's two moves are separate steps, unlike the knob's.
    lane.setBounds (0, 0, 480, 100);
    lane.setBeat (24000.0, 4);
    EXPECT_TRUE (lane.keyPressed (juce::KeyPress ('b', {}, 'b')));
    ASSERT_EQ (lane.getSelectedMarker(), 1);
    EXPECT_TRUE (lane.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (processor.vault.trimOut.load(), 96000 - 96000 / 480);
    EXPECT_TRUE (lane.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (processor.vault.trimOut.load(), 96000 - 200 - 24000);
    editor->undo();
    EXPECT_EQ (processor.vault.trimOut.load(), 96000 - 200);
}

// Tab is pressed until focus is back at its first stop, with 200 presses as a cap in case it never
// returns.
TEST_F (UndoFixture, TabWalksThePlatesInReadingOrder)
{
    show();
    std::vector<juce::Component*> order;
    editor->grabKeyboardFocus();
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
        auto* c = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (c, nullptr);
        if (! order.empty() && c == order.front())
            break;
        order.push_back (c);
    }
    // Every stop is a control of the front page (the hidden Vault page has none), never a value box.
    ASSERT_GT (order.size(), 40u);
    std::vector<int> plateOfStop;
    for (auto* c : order)
    {
        EXPECT_TRUE (front().isParentOf (c));
        EXPECT_EQ (dynamic_cast<juce::Label*> (c), nullptr);
        // Stays -1 for a stop outside the five plates, so such stops are treated as a group of
        // their own.
        int plate = -1;
        const juce::Component* plates[] = { &front().header, &front().live, &front().reverb, &front().delay, &front().output };
        for (int p = 0; p < 5; ++p)
            if (plates[p]->isParentOf (c))
                plate = p;
        plateOfStop.push_back (plate);
    }
    // Plate by plate: once focus leaves a plate it does not come back to it.
    std::vector<int> visited;
    for (int p : plateOfStop)
        if (visited.empty() || visited.back() != p)
            visited.push_back (p);
    // `visited` has runs collapsed, so 0,0,1,1,2 becomes 0,1,2. Coming back to a plate, as in
    // 0,1,0, leaves an equal pair after sorting, which adjacent_find reports.
    std::vector<int> sorted = visited;
    std::sort (sorted.begin(), sorted.end());
    EXPECT_TRUE (std::adjacent_find (sorted.begin(), sorted.end()) == sorted.end());

    // Shift+Tab goes back the same way.
    auto* here = juce::Component::getCurrentlyFocusedComponent();
    // One Tab forward and one back must cancel out.
    editor->keyPressed (juce::KeyPress (juce::KeyPress::tabKey));
    editor->keyPressed (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), here);
}

namespace
{
// Every control a user can reach on a page, with what a screen reader would say about it.
void collectControls (juce::Component& root, std::vector<juce::Component*>& out)
{
    for (auto* c : root.getChildren())
    {
        // Skips the whole subtree, as nothing under a hidden component can be reached.
        if (! c->isVisible())
            continue;
        // A Label directly inside a Slider is that slider's own text box. It is read as the
        // slider's value, so it is not counted as a control.
        const bool valueBox = dynamic_cast<juce::Label*> (c) != nullptr && dynamic_cast<juce::Slider*> (&root) != nullptr;
        const auto* label = dynamic_cast<juce::Label*> (c);
        const bool control = dynamic_cast<juce::Slider*> (c) != nullptr || dynamic_cast<juce::ComboBox*> (c) != nullptr
                             || dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<MarkerLane*> (c) != nullptr
                             || (label != nullptr && ! valueBox && label->isEditableOnDoubleClick());
        if (control)
            out.push_back (c);
        // A combo box's inner label belongs to it and would be listed twice. Other controls are
        // still searched, since they may hold further ones.
        if (dynamic_cast<juce::ComboBox*> (c) == nullptr)
            collectControls (*c, out);
    }
}

// Identifies a control in failure messages. The type names come from typeid, so their spelling
// depends on the compiler.
juce::String describe (juce::Component& c)
{
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        return "button '" + b->getButtonText() + "'";
    return juce::String (typeid (c).name()) + " at " + c.getBounds().toString() + " in " + (c.getParentComponent() != nullptr ? juce::String (typeid (*c.getParentComponent()).name()) : juce::String());
}
} // namespace

// JUCE gives out an accessibility handler only for a component inside a real window, which is why
// the editor is shown first.
TEST_F (UndoFixture, EveryVisibleControlHasTitleDescriptionAndItsShownValue)
{
    show();
    for (const bool vault : { false, true })
    {
        editor->setVaultOpen (vault);
        std::vector<juce::Component*> controls;
        collectControls (vault ? (juce::Component&) vaultPage() : (juce::Component&) front(), controls);
        ASSERT_GT (controls.size(), 30u);
        // Problems are gathered and reported together, so one run names each offending control
        // instead of stopping at the first.
        juce::StringArray untitled, undescribed, wrongValue;
        for (auto* c : controls)
        {
            auto* h = c->getAccessibilityHandler();
            ASSERT_NE (h, nullptr) << describe (*c);
            if (h->getTitle().trim().isEmpty())
                untitled.add (describe (*c));
            // Controls that can carry a tooltip must offer the same text as their description,
            // including when both are empty.
            if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (c); tip != nullptr && h->getDescription() != tip->getTooltip())
                undescribed.add (describe (*c) + ": " + h->getDescription());
            // What the eye sees: a slider's text box, a combo box's choice or a label's text.
            // Buttons and lanes show no such value and are passed over after the title and
            // description checks.
            juce::String shown;
            if (auto* s = dynamic_cast<juce::Slider*> (c))
            {
                for (auto* child : s->getChildren())
                    if (auto* box = dynamic_cast<juce::Label*> (child))
                        shown = box->getText();
            }
            else if (auto* box = dynamic_cast<juce::ComboBox*> (c))
                shown = box->getText();
            else if (auto* l = dynamic_cast<juce::Label*> (c))
                shown = l->getText();
            else
                continue;
            auto* v = h->getValueInterface();
            if (v == nullptr || v->getCurrentValueAsString() != shown)
                wrongValue.add (describe (*c) + ": '" + (v != nullptr ? v->getCurrentValueAsString() : "no value") + "' shows '" + shown + "'");
        }
        EXPECT_TRUE (untitled.isEmpty()) << untitled.joinIntoString ("\n");
        EXPECT_TRUE (undescribed.isEmpty()) << undescribed.joinIntoString ("\n");
        EXPECT_TRUE (wrongValue.isEmpty()) << wrongValue.joinIntoString ("\n");
    }

    // A knob's title follows its caption when the engine flavor renames it.
    auto& knob = front().reverb.knobs[0]->slider;
    front().reverb.flavorBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (knob.getAccessibilityHandler()->getTitle(), front().reverb.knobs[0]->caption.getText());
}

// At 24000 samples a beat and 4 beats a bar, the 4 s source is 192000 samples or 8 beats. B at its
// end therefore reads as bar 3, beat 1.
TEST_F (UndoFixture, LaneMarkerIsReadAndSetThroughItsAccessibleValue)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    editor->filesDropped ({ soxFile ("a.wav", 4.0).getFullPathName() }, 0, 0);
    show();
    editor->setVaultOpen (true);
    auto& lane = vaultPage().swell.sourceLane();
    lane.setBeat (24000.0, 4); // 120 BPM at 48 kHz

    juce::AccessibilityHandler* b = nullptr;
    // The lane's markers are not components of their own; they are found as children of its
    // accessibility handler, by title.
    for (auto* child : lane.getAccessibilityHandler()->getChildren())
        if (child->getTitle() == "B (selection end)")
            b = child;
    ASSERT_NE (b, nullptr);
    auto* value = b->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getCurrentValueAsString(), "3.1, 4000 ms");

    std::vector<juce::String> heard;
    // The sink is shared by the whole process, and the replacement refers to the local `heard`, so
    // the old one is kept and put back at the end.
    const auto speaker = announce::sink();
    announce::sink() = [&] (const juce::String& t)
    { heard.push_back (t); };
    // Text is taken as a time or as bar.beat. 1500 ms is 72000 samples, three beats in, hence 1.4;
    // "2.3" is one bar plus two beats, 6 x 24000 = 144000. The numeric setValue() takes
    // milliseconds, so 250 gives 12000.
    value->setValueAsString ("1500 ms");
    EXPECT_EQ (processor.vault.trimOut.load(), 72000);
    EXPECT_EQ (value->getCurrentValueAsString(), "1.4, 1500 ms");
    value->setValueAsString ("2.3");
    EXPECT_EQ (processor.vault.trimOut.load(), 6 * 24000);
    value->setValue (250.0);
    EXPECT_EQ (processor.vault.trimOut.load(), 12000);
    EXPECT_EQ (lane.getSelection().trimOut, 12000);
    EXPECT_EQ (value->getCurrentValue(), 250.0);

    // Each set is one undo step, and the status line speaks the undo.
    editor->undo();
    // Back to the "2.3" position and no further, although the three sets came right after one
    // another. The lane is checked as well as the Vault, because each holds its own selection.
    EXPECT_EQ (processor.vault.trimOut.load(), 6 * 24000);
    EXPECT_EQ (lane.getSelection().trimOut, 6 * 24000);
    ASSERT_FALSE (heard.empty());
    EXPECT_EQ (heard.back(), "Undo: Move Selection");
    announce::sink() = speaker;
}
