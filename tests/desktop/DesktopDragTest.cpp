/*
 * Puts the editor on screen, lets a separate peer process drag files in or out, and compares what
 * the peer printed with the processor's state and the files on disk. The first fixture opens the
 * vault page and works out screen points from live components; the second adds a made swell and a
 * target window beside the editor. Tests turn those points into peer arguments, and runPeer pumps
 * messages until the peer ends, so the state can be read as soon as it returns. Importing, making
 * the swell and ticking the editor must come in that order before a tile is dragged.
 */
#include "../editor/EditorRig.h"
#include "../plugin/VaultTestSupport.h"
#include "../support/MessagePump.h"
#include "PeerRun.h"
#include "PluginEditor.h"
#include "editor/VaultPage.h"
#include "paths/UserFolders.h"
#include "platform/x11/XdndDragSource.h"

#include <gtest/gtest.h>

#include <thread>

// Drags between the real window and another X client that speaks XDND as the desktop's file
// managers do (tests/xdnd/XdndPeer.cpp), under the virtual display.
namespace
{
struct DesktopDrag : ::testing::Test
{
    EditorRig rig;

    // A skip or a failed ASSERT in here keeps the test body from running, so the tests can rely on
    // a window with drop handling attached.
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display";
        rig.editor->setTopLeftPosition (0, 0);
        rig.editor->addToDesktop (0);
        rig.editor->setVisible (true);
        rig.editor->setVaultOpen (true);
        // At least 250 ms of pumping (50 rounds of 5 ms), because the slot and lane positions are
        // read from the window on screen and the drop target must have its window before the check
        // below.
        for (int i = 0; i < 50; ++i)
        {
            rvtest::pumpMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        ASSERT_NE (rig.editor->getDesktopDrops().attachedWindow(), 0u);
    }

    VaultPage& page() { return rig.editor->getVaultPage(); }
    juce::Point<int> slotCentre (int i) { return page().banks.slotButton (i).getScreenBounds().getCentre(); }
    juce::Point<int> laneCentre() { return page().swell.sourceLane().getScreenBounds().getCentre(); }
    juce::String windowId() const { return juce::String ((juce::int64) rig.editor->getDesktopDrops().attachedWindow()); }

    juce::File sine (const juce::String& name, double hz, double seconds = 1.0)
    {
        const auto f = rig.scratch / name;
        vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (f) + " synth " + juce::String (seconds) + " sine " + juce::String (hz));
        return f;
    }

    static juce::String uri (const juce::File& f) { return fileUri (f); }

    // A copy by value of all eight slots, so one comparison shows both the slot that changed and
    // that the other seven did not.
    std::array<int, 8> statuses()
    {
        std::array<int, 8> s {};
        for (int i = 0; i < 8; ++i)
            s[(size_t) i] = rig.processor.vault.sources[(size_t) i].status;
        return s;
    }
};

TEST_F (DesktopDrag, DropsLandWhereTheSourceLastPointed)
{
    // The name holds a space and two non-ASCII characters, so it survives only if the URI is
    // decoded as UTF-8. The literal is split because b and e are hex digits and would otherwise be
    // read as part of the \x9c escape.
    const auto take = sine (juce::String::fromUTF8 ("Take 3 \xe2\x80\x93 \xc3\x9c"
                                                    "ber.wav"),
        330.0);
    const auto text = rig.scratch / "notes.txt";
    text.replaceWithText ("not audio");
    // Slot 0 has to start at 0, or the lane case, which expects it to become 1, would prove
    // nothing.
    rig.processor.vault.sources[0].status = 0;

    struct Case
    {
        const char* style;
        int overSlot; // -1: the source lane
        bool audio;
        int expectSlot; // -1: nothing imported
    };
    // The pointer crosses the lane first; the drop must not be taken there.
    const Case cases[] = {
        { "gtk", 2, true, 2 },
        { "qt", 5, true, 5 },
        { "fast", 6, true, 6 },
        { "gtk", -1, true, 0 },
        { "gtk", 3, false, -1 },
    };
    // The cases share one processor and build on each other: by the time of the lane drop, slot 6
    // is the active source, yet the file is expected in slot 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.style) + " over slot " + juce::String (c.overSlot));
        const auto before = statuses();
        const auto dropAt = c.overSlot >= 0 ? slotCentre (c.overSlot) : laneCentre();
        const auto lane = laneCentre();
        juce::StringArray args { "give", windowId(), c.style, uri (c.audio ? take : text), "300" };
        // Seven points in a straight line, both ends included. Multiplying before dividing keeps
        // the last one exact: from x 100 to x 400 the steps are 100, 150, 200 and so on up to 400.
        // For the lane case all seven are the same point.
        for (int i = 0; i <= 6; ++i)
            args.add (at (lane + (dropAt - lane) * i / 6));

        const auto run = runPeer (args);
        EXPECT_TRUE (run.has ("inbox proxy")) << run.output;
        EXPECT_TRUE (run.has ("convert-time position-or-drop")) << run.output;
        if (c.expectSlot < 0)
        {
            // The refused file must be reported back to the source as not taken, and no slot may
            // change.
            EXPECT_TRUE (run.has ("finished 0 ")) << run.output;
            EXPECT_EQ (statuses(), before);
            continue;
        }
        EXPECT_TRUE (run.has ("finished 1 XdndActionCopy")) << run.output;
        EXPECT_EQ (run.exitCode, 0);
        auto expected = before;
        expected[(size_t) c.expectSlot] = 1;
        EXPECT_EQ (statuses(), expected);
        // The stored path is compared with the unescaped one, which also checks the decoding of
        // the name.
        EXPECT_EQ (rig.processor.vault.sources[(size_t) c.expectSlot].file, take.getFullPathName());
        EXPECT_EQ (rig.processor.vault.activeSource, c.expectSlot);
    }
}

TEST_F (DesktopDrag, LeavingWithoutADropChangesNothing)
{
    const auto take = sine ("take.wav", 330.0);
    const auto before = statuses();
    // Over a slot button (a target for files only), then away: the window forgets the hover.
    const auto run = runPeer ({ "give", windowId(), "gtk", uri (take), "-200", at (laneCentre()), at (slotCentre (4)), at (slotCentre (4) + juce::Point<int> (2, 1)) });
    EXPECT_TRUE (run.has ("left")) << run.output;
    EXPECT_TRUE (run.has ("statuses 3 accepted 1")) << run.output;
    EXPECT_EQ (statuses(), before);
    // A hover that outlived the leave would keep the button in its over state.
    EXPECT_EQ (page().banks.slotButton (4).getState(), juce::Button::buttonNormal);
}

struct DesktopDragOut : DesktopDrag
{
    // Returns void because ASSERT_TRUE needs it; a failure leaves only this helper, not the
    // calling test.
    void makeSwell (const juce::File& source)
    {
        rig.editor->getVaultController().importFiles ({ source.getFullPathName() }, 0);
        rig.processor.studio.regenerateSwell();
        rig.editor->tick();
        ASSERT_TRUE (rig.processor.studio.swellValid.load());
    }

    // A target beside the window that answers `action`; the peer's own hand drags the tile to it.
    PeerRun dragTileOut (const char* action)
    {
        // The target starts 30 pixels right of the editor, so the two do not overlap: with a right
        // edge at 1200 the argument is "1230,150,200,300".
        const auto from = page().swell.dragOutZone().getScreenBounds().getCentre();
        const auto right = rig.editor->getScreenBounds().getRight();
        return runPeer ({ "take", action, at (from), juce::String (right + 30) + ",150,200,300" });
    }

    // The one local file the target was given.
    static juce::File fileGiven (const PeerRun& run)
    {
        const auto data = run.valueOf ("data");
        if (! data.startsWith ("file://") || ! data.endsWith ("\\r\\n") || data.dropLastCharacters (4).contains ("\\r\\n"))
            return {};
        return juce::File (juce::URL::removeEscapeChars (data.substring (7).dropLastCharacters (4)));
    }
};

TEST_F (DesktopDragOut, EveryAnswerGetsItsOwnFile)
{
    makeSwell (sine ("voice.wav", 220.0));
    juce::Array<juce::File> given, kept;
    const auto elsewhere = rig.scratch / "target";
    elsewhere.createDirectory();
    // Plays the file manager: the file leaves the captures folder, so its old name is free there
    // again. A name chosen only by looking at the folder would then repeat.
    const auto keep = [&] (const juce::File& f)
    {
        const auto moved = elsewhere.getNonexistentChildFile (f.getFileNameWithoutExtension(), ".wav");
        EXPECT_TRUE (f.moveFileTo (moved));
        kept.add (moved);
    };
    // "move" comes first so that the four later drags run with a vacated name in the folder.
    for (auto* action : { "move", "ask", "copy", "private", "link" })
    {
        SCOPED_TRACE (action);
        const auto run = dragTileOut (action);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (" dropped 1")) << run.output;
        EXPECT_TRUE (run.valueOf ("actions").startsWith ("XdndActionCopy,XdndActionMove")) << run.output;
        EXPECT_EQ (xdnddrag::lastOutcome().action, juce::String (action));
        EXPECT_TRUE (xdnddrag::lastOutcome().finished);
        EXPECT_FALSE (page().swell.dragOutZone().isDraggingOut());

        const auto file = fileGiven (run);
        EXPECT_TRUE (file.existsAsFile()) << run.output;
        EXPECT_EQ (file.getParentDirectory(), vaultCapturesDir());
        // Checked before the file is added to the list, or it would find itself.
        EXPECT_FALSE (given.contains (file)) << "a name handed out before";
        given.add (file);
        // A file manager that moves the file takes it out of the folder.
        if (juce::String (action) == "move")
            keep (file);
        else
            kept.add (file);
    }
    // The same for a slot: a moved file's name is not handed out again.
    for (int i = 0; i < 2; ++i)
    {
        // Two rounds are needed: the first takes its file away, the second shows that the freed
        // name stays retired. Slot 0 appears as 01 in the file name.
        const auto run = runPeer ({ "take", "move", at (slotCentre (0)), juce::String (rig.editor->getScreenBounds().getRight() + 30) + ",150,200,300" });
        const auto file = fileGiven (run);
        EXPECT_TRUE (file.getFileName().startsWith ("Revenant_Source01_")) << run.output;
        EXPECT_FALSE (given.contains (file)) << file.getFullPathName();
        given.add (file);
        keep (file);
    }
    // Revenant deletes none of them.
    for (const auto& f : kept)
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName();
}

TEST_F (DesktopDragOut, AStaleSwellIsMadeAnewOrNotDragged)
{
    makeSwell (sine ("low.wav", 110.0));
    const auto first = fileGiven (dragTileOut ("copy"));
    ASSERT_TRUE (first.existsAsFile());

    // A drop replaces the active source: the lane shows no swell until it is made again.
    rig.editor->getVaultController().importFiles ({ sine ("high.wav", 1760.0, 0.5).getFullPathName() }, 0);
    rig.editor->tick();
    // Confirms that the swell really is out of date before the drag; otherwise the next checks
    // could pass on the old one.
    ASSERT_TRUE (rig.processor.settings.flags.swellSettingsChanged.load());

    // The drag itself has to make the new swell, as nothing here calls regenerateSwell again. The
    // 1760 Hz source must give other content than the 110 Hz one, and the flag must be cleared.
    const auto second = fileGiven (dragTileOut ("copy"));
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_FALSE (second.hasIdenticalContentTo (first));
    EXPECT_FALSE (rig.processor.settings.flags.swellSettingsChanged.load());
    EXPECT_TRUE (rig.processor.studio.swellValid.load());

    // Nothing left to make a swell from: the drag does not start and the status line says why.
    rig.processor.vault.trimOut = rig.processor.vault.trimIn.load();
    // Marks the swell stale again, since the drag above left a valid one that could still be
    // handed out. With both trim points equal there is no audio to make a new one from.
    rig.processor.settings.flags.swellSettingsChanged = true;
    const auto before = vaultCapturesDir().findChildFiles (juce::File::findFiles, false, "*.wav").size();
    // Asked directly, without a peer, because no drag is to start. The status is read after this
    // call, which sets it, and the file count shows that no partial capture was left behind.
    EXPECT_EQ (page().swell.getSwellDragFile(), juce::File());
    EXPECT_TRUE (rig.editor->getVaultController().getStatus().startsWith ("Nothing dragged: ")) << rig.editor->getVaultController().getStatus();
    EXPECT_EQ (vaultCapturesDir().findChildFiles (juce::File::findFiles, false, "*.wav").size(), before);
}
} // namespace
