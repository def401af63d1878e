/*
 * Opens an editor on a live processor and checks the two against each other: how the page scales
 * with the window, how control actions show up at the host as parameter gestures, and which
 * settings they end in. Most tests run on a fixture that builds a fresh processor and window, act
 * on the page's controls, and read back the processor's settings or the controls. Clicks made with
 * triggerClick arrive as posted messages, so the message queue has to be pumped before their
 * effect is read. Screenshots and a close with a dialog open finish the set.
 */
#include "../support/MessagePump.h"
#include "PluginEditor.h"
#include "Snapshot.h"
#include "engines/layout/KnobLayouts.h"

#include <gtest/gtest.h>

namespace
{
// Makes a left-button event aimed at the component, with positions in its own coordinates. The
// last argument marks the event as a drag as soon as the position differs from where the button
// went down, so passing the same point twice gives a plain press.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos)
{
    auto src = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (src, pos, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPos, now, 1, pos != downPos);
}

// What the host sees of parameter changes and gestures.
struct HostView : juce::AudioProcessorListener
{
    // Listeners hear about every parameter of the processor, so each callback compares against
    // this index and drops the rest.
    int index;
    int begins = 0, ends = 0, changes = 0;
    // Callbacks in the order they came: 'b' for begin, 'v' for a value, 'e' for end. The counters
    // alone could not show a value sent outside its gesture.
    std::vector<char> order;
    explicit HostView (int parameterIndex)
        : index (parameterIndex) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override
    {
        if (i == index)
        {
            ++changes;
            order.push_back ('v');
        }
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override
    {
        if (i == index)
        {
            ++begins;
            order.push_back ('b');
        }
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override
    {
        if (i == index)
        {
            ++ends;
            order.push_back ('e');
        }
    }
};

// The editor keeps a reference to the processor, so the processor is declared first and thus built
// first and destroyed last.
struct EditorFixture : ::testing::Test
{
    RevenantProcessor processor;
    std::unique_ptr<RevenantEditor> editor { new RevenantEditor (processor) };
    FrontPage& page() { return editor->getFrontPage(); }
    void TearDown() override
    {
        // The window closes while the processor still exists, and the pump then delivers whatever
        // the closing left in the queue, before the next test starts.
        editor.reset();
        rvtest::pumpMessages();
    }
};
} // namespace

TEST_F (EditorFixture, PageScalesUniformlyWithTheWindow)
{
    // The design size is 1320 x 752, so a width of 990 gives 990 / 1320 = 0.75. The sizes go down,
    // up and back to 1, which would show a scale that builds on the previous one instead of
    // starting from the design.
    const struct
    {
        int w, h;
        float scale;
    } cases[] = { { 990, 564, 0.75f }, { 2640, 1504, 2.0f }, { 1320, 752, 1.0f } };
    for (auto& c : cases)
    {
        editor->setSize (c.w, c.h);
        for (const juce::Component* control : { (juce::Component*) &page().output.mixKnob, (juce::Component*) &page().header.presetBox, (juce::Component*) &page().delay.knobs[7]->slider })
        {
            // The same rectangle is taken twice: in page coordinates, which the window size does
            // not alter, and in window coordinates, which include the transform. The tolerances of
            // a pixel or so absorb rounding to whole pixels.
            const auto design = kit::boundsIn (*control, page()).toFloat();
            const auto onScreen = editor->getLocalArea (control, control->getLocalBounds()).toFloat();
            EXPECT_NEAR (onScreen.getX(), design.getX() * c.scale, 1.0f) << c.w;
            EXPECT_NEAR (onScreen.getY(), design.getY() * c.scale, 1.0f) << c.w;
            EXPECT_NEAR (onScreen.getWidth(), design.getWidth() * c.scale, 1.5f) << c.w;
        }
    }
}

TEST_F (EditorFixture, OddWindowSizesKeepTheLayoutWhole)
{
    editor->setSize (990, 564);
    // Kept as the reference for the empty window below, which has to leave the last usable
    // transform in place.
    const auto before = editor->getPageHost().getTransform();
    editor->setSize (0, 0);
    EXPECT_EQ (editor->getPageHost().getTransform(), before); // nothing divides by zero
    editor->setSize (1, 1);
    EXPECT_GT (editor->getPageHost().getTransform().mat00, 0.0f);
    editor->setSize (990, 564);

    // host or corner requests go through the constrainer: aspect fixed, limits kept
    const struct
    {
        int w, h;
    } requests[] = { { 0, 0 }, { 1, 1 }, { 100000, 100000 }, { 2000, 300 }, { 700, 1400 } };
    for (auto& r : requests)
    {
        // Unlike setSize above, this call lets the constrainer correct the request. The limits are
        // half and twice the design size, 660 x 376 and 2640 x 1504, so even 0 x 0 must come back
        // as a usable window.
        editor->setBoundsConstrained ({ 0, 0, r.w, r.h });
        const int w = editor->getWidth(), h = editor->getHeight();
        EXPECT_GE (w, 660);
        EXPECT_LE (w, 2640);
        EXPECT_GE (h, 376);
        EXPECT_LE (h, 1504);
        // Whole pixels cannot hold the ratio exactly: at the smallest size one pixel of height
        // moves it by about 0.005, which the tolerance allows.
        EXPECT_NEAR ((double) w / h, 1320.0 / 752.0, 0.01) << r.w << "x" << r.h;
        const auto scale = editor->getPageHost().getTransform().mat00;
        EXPECT_NEAR (scale, (float) w / 1320.0f, 0.01f);
    }
}

TEST_F (EditorFixture, KnobDragReachesTheHostAsOneGesture)
{
    auto* param = processor.parameters.getParameter ("mix");
    ASSERT_NE (param, nullptr);
    HostView host (param->getParameterIndex());
    processor.addListener (&host);

    auto& knob = page().output.mixKnob;
    const juce::Point<float> start ((float) knob.getWidth() / 2, (float) knob.getHeight() / 2);
    knob.mouseDown (mouse (knob, start, start));
    // Every event repeats the same down position, so the drag distance adds up from the start: 15,
    // 30, 45, then 60 pixels upwards, as y grows downwards.
    for (int i = 1; i <= 4; ++i)
        knob.mouseDrag (mouse (knob, start.translated (0, -15.0f * (float) i), start));
    knob.mouseUp (mouse (knob, start.translated (0, -60.0f), start));
    // The listener lives on this stack frame, so it is detached before the ASSERT below can leave
    // the test early.
    processor.removeListener (&host);

    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    // How many values the four drag steps produce is left open; what counts is that they share one
    // begin and one end.
    EXPECT_GE (host.changes, 1);
    ASSERT_FALSE (host.order.empty());
    EXPECT_EQ (host.order.front(), 'b');
    EXPECT_EQ (host.order.back(), 'e');
    // The value must arrive in both places: the setting, and the host parameter, whose getValue is
    // normalised to 0..1 and so needs converting first.
    EXPECT_NEAR (processor.settings.live.liveMix.load(), (float) knob.getValue(), 1e-3f);
    EXPECT_NEAR (param->convertFrom0to1 (param->getValue()), (float) knob.getValue(), 1e-3f);
}

TEST_F (EditorFixture, ClicksThatSetAParameterAreGesturesAtTheHost)
{
    const struct
    {
        const char* id;
        std::function<void (FrontPage&)> click;
    } cases[] = {
        { "delay_flavor", [] (FrontPage& p)
            { p.delay.flavorBox.setSelectedId (3, juce::sendNotificationSync); } },
        { "live_mode", [] (FrontPage& p)
            { p.live.liveToggle.triggerClick(); } },
        { "pitch_semis", [] (FrontPage& p)
            { p.live.pitchUp.triggerClick(); } },
    };
    for (auto& c : cases)
    {
        auto* param = processor.parameters.getParameter (c.id);
        ASSERT_NE (param, nullptr);
        HostView host (param->getParameterIndex());
        processor.addListener (&host);
        c.click (page());
        // triggerClick only posts the click, so without the pump the listener would be removed
        // before the toggle and pitch gestures happen. The combo box case notifies synchronously
        // and does not depend on it.
        rvtest::pumpMessages();
        processor.removeListener (&host);
        EXPECT_EQ (host.begins, 1) << c.id;
        EXPECT_EQ (host.ends, 1) << c.id;
        // Three entries are the least a full gesture can have: begin, one value, end.
        ASSERT_GE (host.order.size(), 3u) << c.id;
        EXPECT_EQ (host.order.front(), 'b') << c.id;
        EXPECT_EQ (host.order.back(), 'e') << c.id;
    }
    // Combo box ids start at 1 because JUCE keeps 0 for no selection, while flavors count from 0:
    // id 3 is stored as 2.
    EXPECT_EQ (processor.settings.chain.delayFlavor.load(), 2);
    EXPECT_TRUE (processor.settings.live.liveMode.load());
    EXPECT_EQ (processor.settings.chain.pitchSemitones.load(), 12.0f);
}

TEST_F (EditorFixture, HandlersReachTheProcessor)
{
    // a flavor change pushes the parameter, relabels and stores the layout's defaults
    page().reverb.flavorBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (processor.settings.chain.reverbFlavor.load(), 2);
    const auto layout = reverbKnobLayout (2);
    const auto knobs = processor.settings.knobs.reverbCopy();
    for (int i = 0; i < layout.size(); ++i)
    {
        // Knob positions without a label in this layout are skipped, as no default is expected of
        // them.
        if (layout[i].label.isNotEmpty())
        {
            EXPECT_FLOAT_EQ (knobs[(size_t) i], layout[i].defaultValue) << i;
        }
    }
    EXPECT_EQ (page().reverb.knobs[0]->caption.getText(), layout[0].label.toUpperCase());

    // an engine knob writes its array and raises the flags
    processor.settings.flags.presetDirty = false;
    // Both flags are cleared after the flavor change, so that finding them set below can be put
    // down to the knob alone.
    processor.settings.flags.swellSettingsChanged = false;
    auto& k1 = page().reverb.knobs[1]->slider;
    k1.setValue (k1.getMaximum(), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.settings.knobs.reverbCopy()[1], (float) k1.getMaximum());
    EXPECT_TRUE (processor.settings.flags.presetDirty.load());
    EXPECT_TRUE (processor.settings.flags.swellSettingsChanged.load());

    // the filter target has no parameter: it sets its setting
    page().output.filterTarget.triggerClick();
    rvtest::pumpMessages();
    EXPECT_TRUE (processor.settings.output.outFilterWet.load());
    EXPECT_EQ (page().output.filterTarget.getButtonText(), "WET");

    // SYNC + Time: 250 ms at 120 BPM picks "1/8"
    page().delay.flavorBox.setSelectedId (2, juce::sendNotificationSync);
    page().delay.syncToggle.triggerClick();
    rvtest::pumpMessages();
    EXPECT_TRUE (processor.settings.chain.delaySync.load());
    // The tempo has to be in place before the knob moves, because the division is picked from it:
    // a beat lasts 60000 / 120 = 500 ms, and 250 ms is half of that, an eighth.
    processor.transport.hostBpm = 120.0;
    page().delay.knobs[0]->slider.setValue (250.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.settings.chain.delayDivision.load(), 6);
    EXPECT_EQ (page().delay.divisionBox.getText(), "1/8");

    // the controls come back in line from the processor
    processor.pushParam ("mix", 0.9f);
    // Called directly here, so the result does not depend on a timer tick.
    editor->syncControlsFromProcessor();
    EXPECT_NEAR (page().output.mixKnob.getValue(), 0.9, 1e-3);
}

TEST_F (EditorFixture, VaultPageSwitchesWithoutTouchingSettings)
{
    const auto before = processor.session.getStateVar (false);
    page().output.openVaultButton.triggerClick();
    rvtest::pumpMessages();
    EXPECT_TRUE (editor->isVaultOpen());
    EXPECT_TRUE (editor->getVaultPage().isVisible());
    EXPECT_FALSE (page().isVisible());
    editor->setVaultOpen (false);
    EXPECT_TRUE (page().isVisible());
    // The states are compared as JSON text, because two juce::var objects holding dynamic objects
    // are equal only when they point to the same one.
    EXPECT_EQ (juce::JSON::toString (processor.session.getStateVar (false)), juce::JSON::toString (before));
}

TEST_F (EditorFixture, WindowScreenshotsAtThreeSizes)
{
    for (auto [w, h, tag] : { std::tuple { 660, 376, "0.5x" }, std::tuple { 990, 564, "0.75x" }, std::tuple { 1320, 752, "1x" }, std::tuple { 2640, 1504, "2x" } })
    {
        editor->setSize (w, h);
        auto img = snap::render (*editor, 1.0f);
        snap::writePng (img, juce::String ("editor_window_") + tag + ".png");
        // The image is rendered at window size, so the probes take design coordinates plus this
        // factor: 660 / 1320 = 0.5 for the smallest window.
        const float scale = (float) w / 1320.0f;
        EXPECT_LT (snap::colourDistance (snap::probe (img, 40, 600, scale), NanoUI::kPlate), 30) << tag;
        EXPECT_LT (snap::colourDistance (snap::probe (img, 5, 400, scale), NanoUI::kBackdrop), 6) << tag;
        // the embedded header artwork, not the text fallback: its gold landing sits right of the title
        EXPECT_GT (snap::countNear (img, { 600, 20, 200, 80 }, NanoUI::kGold, 80, scale), (int) (100 * scale * scale)) << tag;
    }
}

TEST (EditorLifetime, ClosingWithTheSaveDialogOpenIsSafe)
{
    RevenantProcessor processor;
    {
        RevenantEditor editor (processor);
        editor.getFrontPage().header.saveAsButton.triggerClick();
        rvtest::pumpMessages();
        // Without an open dialog the close below would test nothing, so the test stops here in
        // that case.
        ASSERT_NE (editor.getFrontPage().header.getSaveDialog(), nullptr);
    }
    // The editor is gone but the processor is not: callbacks still queued from the dialog or the
    // window run now and must cope with that.
    rvtest::pumpMessages();
}
