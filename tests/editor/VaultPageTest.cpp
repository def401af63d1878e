/*
 * Drives the Vault page and its text helpers headlessly through GoogleTest, with no window or
 * audio device. The text tests call pure functions with literal inputs, while the fixture tests
 * build a fresh page each, push state in through its setters, then read back component state,
 * callback logs or rendered pixels. Clicks and dialog answers travel through the JUCE message
 * queue, so the queue has to be pumped before their effect is checked. Setters are checked
 * straight after the call.
 */
#include "editor/VaultPage.h"
#include "editor/BarBeat.h"
#include "editor/NanoUI.h"
#include "editor/VaultText.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
// A Vault page under the editor's look-and-feel, optionally filled as after a render.
struct PageFixture : ::testing::Test
{
    // Declared before the page, so it is destroyed after it: a component must not outlive a
    // look-and-feel it still uses.
    NanoUI::NanoLNF lnf;
    VaultPage page;
    // fill() hands these to the lanes by address. As members they still exist when the page is
    // painted after fill() has returned.
    juce::AudioBuffer<float> source, swell;

    // Nothing here sets a size, so the 1320 width that the snapshot test expects has to come from
    // the page itself.
    PageFixture() { page.setLookAndFeel (&lnf); }
    ~PageFixture() override { page.setLookAndFeel (nullptr); }

    // Feeds the page one consistent scene: a 3.5 s source and a 4 s swell, both synthesised, plus
    // slots, selection, fades and filter settings that agree with them. Later tests rely on its
    // numbers, so changing a length, rate or fade here can change what they expect.
    void fill()
    {
        const double rate = 48000.0;
        source.setSize (2, 168000);
        // A fixed seed gives the same noise on every run, so the rendered pixels are repeatable.
        juce::Random rng (7);
        for (int i = 0; i < source.getNumSamples(); ++i)
        {
            const double t = i / rate;
            // The decay restarts at each hit and has fallen to exp(-3), about 0.05, just before
            // the next one.
            const double env = std::exp (-6.0 * std::fmod (t, 0.5)); // a hit every half second
            const float v = (float) (env * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t) * 0.8 + (rng.nextFloat() - 0.5f) * 0.05f * env);
            source.setSample (0, i, v);
            source.setSample (1, i, v * 0.9f);
        }
        swell.setSize (2, 192000); // two bars at 120 bpm
        for (int i = 0; i < swell.getNumSamples(); ++i)
        {
            const double x = (double) i / swell.getNumSamples();
            // A cubic rise reaches 1 at 90% of the length, then a fast decay falls to exp(-4),
            // about 0.02, at the end. At 85% the envelope is already about 0.84, which is why the
            // snapshot test looks for peaks there.
            const double env = x < 0.9 ? std::pow (x / 0.9, 3.0) : std::exp (-(x - 0.9) * 40.0);
            const float v = (float) (env * (rng.nextFloat() * 2.0f - 1.0f) * 0.9);
            swell.setSample (0, i, v);
            // The right channel is the left inverted, so the two cancel when summed. A waveform
            // drawn from their sum would be flat.
            swell.setSample (1, i, -v);
        }

        VaultBanksPlate::SlotList list;
        // Covers an active filled slot, one whose file is missing and a second filled one. The
        // remaining slots keep their defaults.
        list.slots[0] = { 1, "Vox Take", 168000, rate };
        list.slots[1] = { 4, "Old Take", 0, rate };
        list.slots[2] = { 1, "Capture 3", 96000, rate };
        list.active = 0;
        page.banks.setSlotList (list);
        page.banks.setCaptureLines (transportLine (120.0, 4, 4, false, 8.0), locatorLine (false, 0, 0, 4, 4, 0, true), true);

        auto& lanes = page.swell;
        lanes.sourceLane().setSource (&source, source.getNumSamples(), rate);
        lanes.sourceLane().setSelection (24000, 144000, 132000);
        lanes.setSourceSelectionText (VaultText::sourceSelectionText (24000, 144000, rate, [rate] (int s)
            { return sampleToBarBeat (s, rate, 120.0, 4, 4); }));
        lanes.swellLane().setGrid (2.0, 4);
        lanes.swellLane().setSwell (&swell, swell.getNumSamples(), rate);
        // The same fades go to the lane, the fade controls and the selection text, so the three
        // must change together. At 48 kHz, 30000 samples are 625 ms and 12000 are 250 ms; the
        // button test reads that 250 back from the fade-out field.
        lanes.swellLane().setEdit ({ 0, 192000, 30000, 12000 });
        // 172800 is 0.9 * 192000, the sample where the synthesised envelope peaks.
        lanes.swellLane().setLanding (172800);
        lanes.setFadeControls (30000, 12000, rate, 1, 0);
        lanes.setSwellSelectionText (VaultText::swellSelectionText (true, 0, 192000, 30000, 12000, rate));
        lanes.setStatus ("Swell created - playing. Print / Export / Drag to use it.");
        page.filter.setFilterSettings ({ true, true, 120.0f, 900.0f, 16000.0f, 6000.0f, 1, 3, 1, 0.4f });
    }

    // Renders the whole page at the given scale and returns the image for pixel checks. The PNG
    // left in the screenshot directory is for people to look at; no test reads it back.
    juce::Image snapshot (float scale, const juce::String& name)
    {
        auto img = page.createComponentSnapshot (page.getLocalBounds(), true, scale);
        const auto dir = juce::File (REVENANT_SCREENSHOT_DIR);
        dir.createDirectory();
        const auto file = dir.getChildFile (name + ".png");
        // FileOutputStream appends to an existing file, so without this a second run would write
        // its PNG after the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (img, out);
        return img;
    }
};

// Samples every third pixel in both directions, which is enough to tell a drawn page from a blank
// one at a ninth of the cost.
int distinctColours (const juce::Image& img)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < img.getHeight(); y += 3)
        for (int x = 0; x < img.getWidth(); x += 3)
            colours.insert (img.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

// Accepts a band of colours instead of one exact value, because antialiasing and blending shift
// the drawn shade.
bool isAmber (juce::Colour c)
{
    return c.getRed() > 170 && c.getGreen() > 120 && c.getGreen() < 190 && c.getBlue() < 110;
}

// Any pixel of a region that satisfies the test.
template <typename Test>
bool anyPixel (const juce::Image& img, juce::Rectangle<int> r, Test test)
{
    // Right and bottom are exclusive, as in juce::Rectangle, so an empty region yields false.
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (test (img.getPixelAt (x, y)))
                return true;
    return false;
}
} // namespace

// Indices count from 0 but the label counts from 1. Kind 0 shows a dash even when a name is set,
// kind 4 replaces the length with the missing-file note, and otherwise the length is samples over
// rate: 120000 / 48000 gives 2.5s. A zero rate must still give a finite length.
TEST (VaultPageText, SlotButtonTextRules)
{
    struct Case
    {
        int index;
        SlotView slot;
        bool prints;
        const char* want;
    } cases[] = {
        { 0, { 0, "ignored", 0, 48000.0 }, false, "1  \xe2\x80\x94" },
        { 2, { 4, "Vox Take", 0, 48000.0 }, false, "3  Vox Take   MISSING FILE" },
        { 3, { 1, "Vox Take", 120000, 48000.0 }, false, "4  Vox Take   2.5s  Source" },
        { 7, { 3, "Swell 2", 96000, 48000.0 }, true, "8  Swell 2   2.0s  Print" },
        { 1, { 1, "Odd", 1000, 0.0 }, false, "2  Odd   0.0s  Source" },
    };
    // The expected strings hold a dash as raw UTF-8 bytes, which juce::String would not decode
    // through its plain char constructor.
    for (const auto& c : cases)
        EXPECT_EQ (slotButtonText (c.index, c.slot, c.prints), juce::String::fromUTF8 (c.want));
}

TEST (VaultPageText, FieldsAndLengths)
{
    // Text is milliseconds and the result is samples, clamped to 0..limit: 10 ms at 48 kHz is 480.
    // A zero rate falls back to 44.1 kHz, giving 441. Text that is not a finite positive number
    // gives 0.
    struct FadeCase
    {
        const char* text;
        double rate;
        int limit, want;
    } fades[] = {
        { "10", 48000.0, 96000, 480 },
        { "10", 0.0, 96000, 441 },
        { " 10.5 ", 48000.0, 96000, 504 },
        { "abc", 48000.0, 96000, 0 },
        { "-5", 48000.0, 96000, 0 },
        { "nan", 48000.0, 96000, 0 },
        { "inf", 48000.0, 96000, 0 },
        { "1e999", 48000.0, 96000, 0 },
        { "1e12", 48000.0, 96000, 96000 }, // stays within the swell
        { "0.01", 48000.0, 96000, 0 }, // below one sample
        { "", 48000.0, 96000, 0 },
    };
    for (const auto& f : fades)
        EXPECT_EQ (VaultText::fadeSamplesFromText (f.text, f.rate, f.limit), f.want) << f.text;

    // The edited fade gets what the other leaves: they never overlap.
    const auto a = VaultText::fadesFromTexts ("1500", "800", 0, 48000.0, 96000);
    // The two texts ask for 72000 and 38400 samples, 110400 in a swell of 96000. With index 0 the
    // fade-in is the edited one, so the fade-out keeps its 38400 and the fade-in is cut to 57600.
    EXPECT_EQ (a.fadeOut, 38400);
    EXPECT_EQ (a.fadeIn, 96000 - 38400);
    const auto b = VaultText::fadesFromTexts ("1500", "800", 1, 48000.0, 96000);
    // With index 1 the roles swap: the fade-in keeps 72000 and the fade-out gets the remaining
    // 24000.
    EXPECT_EQ (b.fadeIn, 72000);
    EXPECT_EQ (b.fadeOut, 24000);

    EXPECT_EQ (VaultText::fadeFieldText (480, 48000.0), "10");
    EXPECT_EQ (VaultText::fadeFieldText (441, 0.0), "10");
    EXPECT_EQ (VaultText::safetyFades (48000.0).fadeIn, 240);
    // The 44.1 kHz fallback again, rounded down: 5 ms is 220.5 samples and 8 ms is 352.8.
    EXPECT_EQ (VaultText::safetyFades (0.0).fadeIn, 220);
    EXPECT_EQ (VaultText::safetyFades (0.0).fadeOut, 352);

    // Item 1 depends on the second argument, 0.5 / 6 of a bar here, while an unknown item such as
    // 99 falls back to 2 bars. The reverse lookup needs the same second argument to find item 1
    // again, and returns 0 when no item matches.
    EXPECT_FLOAT_EQ (VaultText::swellBarsForItem (1, 6), 0.5f / 6.0f);
    EXPECT_FLOAT_EQ (VaultText::swellBarsForItem (1, 1), 0.5f);
    EXPECT_FLOAT_EQ (VaultText::swellBarsForItem (7, 4), 8.0f);
    EXPECT_FLOAT_EQ (VaultText::swellBarsForItem (99, 4), 2.0f);
    EXPECT_EQ (VaultText::swellItemForBars (0.5f / 6.0f, 6), 1);
    EXPECT_EQ (VaultText::swellItemForBars (3.0f, 4), 0);

    EXPECT_EQ (VaultText::swellSelectionText (true, 0, 96000, 240, 384, 48000.0), "out 2.00 s    fade 5 / 8 ms");
    EXPECT_EQ (VaultText::swellSelectionText (false, 0, 0, 0, 0, 0.0), "printed swell: (none)");
    // At 120 bpm a 4/4 bar lasts 2 s, or 96000 samples, so B lands on the first beat of bar 2.
    EXPECT_EQ (VaultText::sourceSelectionText (0, 96000, 48000.0, [] (int s)
                   { return sampleToBarBeat (s, 48000.0, 120.0, 4, 4); }),
        "A 1.1 (0)    B 2.1 (96000)    sel 2.00 s");
    // The slot number is 1-based and padded to two digits. Spaces and characters unfit for file
    // names are dropped from the take name.
    EXPECT_EQ (VaultText::slotDragBaseName (false, 3, "Vox Take"), "Revenant_Source04_VoxTake");
    EXPECT_EQ (VaultText::slotDragBaseName (true, 0, "a/b: c?"), "Revenant_Print01_abc");
    EXPECT_EQ (VaultText::signalChainText (9), "src -> reverb tail -> REVERSE -> swell (+post colour)");
}

// Slot 0 is left at its default, so making it active first and slot 1 next shows that discard
// follows the active slot's content and not just the presence of filled slots.
TEST_F (PageFixture, SlotListDrivesButtonsDiscardAndTheMenu)
{
    VaultBanksPlate::SlotList list;
    list.slots[1] = { 4, "Gone", 0, 48000.0 };
    list.slots[2] = { 1, "Vox", 96000, 48000.0 };
    list.active = 0;
    page.banks.setSlotList (list);
    EXPECT_FALSE (page.banks.discardButton().isEnabled()); // active slot empty
    EXPECT_TRUE (page.banks.slotButton (0).getToggleState());
    EXPECT_EQ (page.banks.slotButton (2).getButtonText(), "3  Vox   2.0s  Source");

    list.active = 1;
    page.banks.setSlotList (list);
    EXPECT_TRUE (page.banks.discardButton().isEnabled()); // a missing file still holds a slot
    EXPECT_TRUE (page.banks.slotButton (1).getToggleState());
    EXPECT_FALSE (page.banks.slotButton (0).getToggleState());
    EXPECT_EQ (page.banks.slotButton (1).getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    EXPECT_EQ (page.banks.slotButton (0).getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // Also returns false when the menu has no discard item, so the true expectation below is the
    // one that proves the item exists.
    auto discardEnabled = [] (const juce::PopupMenu& m)
    {
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            if (it.getItem().itemID == VaultMenus::slotDiscard)
                return it.getItem().isEnabled;
        return false;
    };
    EXPECT_FALSE (discardEnabled (VaultMenus::makeSlotMenu (0, false, false)));
    EXPECT_TRUE (discardEnabled (VaultMenus::makeSlotMenu (1, false, true)));
    EXPECT_TRUE (page.banks.slotButton (0).getTooltip().contains (juce::String::fromUTF8 ("\xe2\x80\xa2 drag to export")));
}

// Knobs 0 and 2 depend on the filter switch alone; knobs 1 and 3, the curve and the motion mode
// need motion as well. The motion switch itself stays usable while the filter is on, or motion
// could not be turned back on.
TEST_F (PageFixture, FilterControlsFollowTheFilterAndMotionSwitches)
{
    struct Case
    {
        bool on, motion, startsEnabled, endsEnabled;
    } cases[] = {
        { false, true, false, false }, // off wins over motion
        { true, false, true, false },
        { true, true, true, true },
    };
    for (const auto& c : cases)
    {
        VaultFilterPlate::FilterSettings s;
        s.on = c.on;
        s.motion = c.motion;
        page.filter.setFilterSettings (s);
        auto& f = page.filter;
        EXPECT_EQ (f.cutoffKnob (0).isEnabled(), c.startsEnabled);
        EXPECT_EQ (f.cutoffKnob (2).isEnabled(), c.startsEnabled);
        EXPECT_EQ (f.slopeBox().isEnabled(), c.startsEnabled);
        EXPECT_EQ (f.driveKnob().isEnabled(), c.startsEnabled);
        EXPECT_EQ (f.motionToggle().isEnabled(), c.startsEnabled);
        EXPECT_EQ (f.cutoffKnob (1).isEnabled(), c.endsEnabled);
        EXPECT_EQ (f.cutoffKnob (3).isEnabled(), c.endsEnabled);
        EXPECT_EQ (f.curveBox().isEnabled(), c.endsEnabled);
        EXPECT_EQ (f.motionModeBox().isEnabled(), c.endsEnabled);
        EXPECT_FLOAT_EQ (f.cutoffKnob (1).getAlpha(), c.endsEnabled ? 1.0f : 0.4f);
    }
}

TEST_F (PageFixture, ButtonsReportAndBusyDisablesRenderControlsAndZoom)
{
    fill();
    // One shared log checks the order and arguments of the callbacks as well as the fact that they
    // ran.
    std::vector<std::string> calls;
    auto& s = page.swell;
    s.onCreateSwell = [&]
    { calls.push_back ("create"); };
    s.onPlaySwell = [&]
    { calls.push_back ("play swell"); };
    s.onExport = [&]
    { calls.push_back ("export"); };
    page.banks.onImportAudio = [&]
    { calls.push_back ("import"); };
    page.banks.onSlotClicked = [&] (int i)
    { calls.push_back ("slot " + std::to_string (i)); };
    s.onFadeFieldsEdited = [&] (const juce::String& a, const juce::String& b, int which)
    {
        calls.push_back ("fades " + a.toStdString() + "|" + b.toStdString() + "|" + std::to_string (which));
    };

    // The casts give the initializer list a single element type. triggerClick only posts a
    // message, so no callback has run until the pump below.
    for (juce::Button* b : { (juce::Button*) &s.createSwellButton(), (juce::Button*) &s.playSwellButton(), (juce::Button*) &s.exportButton(), (juce::Button*) &page.banks.importButton(), (juce::Button*) &page.banks.slotButton (4) })
        b->triggerClick();
    rvtest::pumpMessages();
    // Synchronous notification reports at once, so this entry comes last without another pump. The
    // callback receives the raw field texts, unparsed, and 0 for the fade-in field.
    s.fadeInField().setText ("abc", juce::sendNotificationSync);
    EXPECT_EQ (calls, (std::vector<std::string> { "create", "play swell", "export", "import", "slot 4", "fades abc|250|0" }));

    page.setBusy (true);
    for (juce::Component* c : { (juce::Component*) &s.createSwellButton(), (juce::Component*) &s.playSwellButton(), (juce::Component*) &s.exportButton(), (juce::Component*) &page.banks.importButton(), (juce::Component*) &page.banks.slotButton (3) })
        EXPECT_FALSE (c->isEnabled());
    EXPECT_TRUE (page.banks.discardButton().isEnabled()); // not a render control

    // Zoom waits while a render may replace the swell.
    const auto view = s.swellLane().getView();
    // Pumped while the page is still busy. Otherwise the queued click would be handled after busy
    // ends, and the unchanged view would prove nothing.
    s.zoomInButton().triggerClick();
    rvtest::pumpMessages();
    EXPECT_EQ (s.swellLane().getView(), view);
    page.setBusy (false);
    s.zoomInButton().triggerClick();
    rvtest::pumpMessages();
    // Zooming in is measured by the span between the view's two ends, so the test does not depend
    // on where the zoom is centred.
    EXPECT_LT (s.swellLane().getView().second - s.swellLane().getView().first, view.second - view.first);
    EXPECT_TRUE (s.createSwellButton().isEnabled());

    s.setSettingsChanged (true);
    EXPECT_EQ (s.createSwellButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xFFB5651D));
    EXPECT_EQ (s.getStatus(), "Settings changed - press Create Swell to update");
    s.setSettingsChanged (false);
    EXPECT_EQ (s.createSwellButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF34383D));

    page.setAuditionKind (2);
    EXPECT_EQ (s.playSwellButton().getButtonText(), "Stop");
    page.setAuditionKind (0);
    EXPECT_EQ (s.playSwellButton().getButtonText(), "Play Swell");
}

TEST_F (PageFixture, SnapshotsAtOneAndTwoTimes)
{
    // Works out to (870, 449) in unscaled page coordinates: 330 + 540 across and 344 + 15 + 90
    // down. The region around it is 5 wide and 40 high, so a peak need not hit one exact pixel.
    const juce::Point<int> swellPeak { 330 + (int) (0.85 * 636), 344 + 15 + (196 - 15) / 2 };
    const juce::Rectangle<int> nearPeak (swellPeak.x - 2, swellPeak.y - 20, 5, 40);

    // Empty has to come first, since both passes share one page and nothing clears it after
    // fill().
    for (const bool filled : { false, true })
    {
        if (filled)
            fill();
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto img = snapshot (scale, juce::String ("vault_") + (filled ? "filled" : "empty") + "_" + juce::String ((int) scale) + "x");
            // Stops the test on a wrong width, because the pixel positions below assume a
            // 1320-wide page.
            ASSERT_EQ (img.getWidth(), (int) (1320 * scale));
            EXPECT_GT (distinctColours (img), 60);
            // Plates are drawn over the backdrop.
            EXPECT_NE (img.getPixelAt ((int) (160 * scale), (int) (700 * scale)).getARGB(), NanoUI::kBackdrop.getARGB());
            // The swell's peaks show in amber only once there is a swell.
            const auto scaled = (nearPeak.toFloat() * scale).toNearestInt();
            EXPECT_EQ (anyPixel (img, scaled, isAmber), filled) << scale;
        }
    }
}

// A second request replaces the open dialog, and the replaced one's callback must never run, even
// though the new one is confirmed.
TEST_F (PageFixture, OneDialogAtATimeAndOnlyTheShownOneAnswers)
{
    int first = 0, second = 0;
    page.dialogs.confirmBulk ("Discard Evidence", "Discard ALL Source slots from Revenant?\nOriginal files are not deleted.", [&]
        { ++first; });
    ASSERT_NE (page.dialogs.getActiveDialog(), nullptr);
    page.dialogs.confirmBulk ("Discard Evidence", "again", [&]
        { ++second; });
    auto* shown = page.dialogs.getActiveDialog();
    ASSERT_NE (shown, nullptr);
    // Ends the dialog with result 1, the confirming answer. The result is delivered through the
    // message queue, hence the pump before the counters are read.
    shown->exitModalState (1);
    rvtest::pumpMessages();
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
    EXPECT_EQ (page.dialogs.getActiveDialog(), nullptr);

    juce::String named = "unchanged";
    // Cancel is tried before confirm, because a confirmed answer overwrites the marker text that
    // shows the callback did not run. On confirm the name arrives trimmed.
    for (const int answer : { 0, 1 })
    {
        page.dialogs.askForName ("Vox Take", [&] (const juce::String& n)
            { named = n; });
        auto* r = page.dialogs.getActiveDialog();
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->getTextEditorContents ("name"), "Vox Take");
        r->getTextEditor ("name")->setText ("  Lead Vox  ");
        r->exitModalState (answer);
        rvtest::pumpMessages();
        EXPECT_EQ (named, answer == 1 ? "Lead Vox" : "unchanged");
    }
}
