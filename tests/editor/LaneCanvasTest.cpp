#include "editor/DragOutZone.h"
#include "editor/NanoUI.h"
#include "editor/SlotButton.h"
#include "editor/SwellCanvas.h"
#include "editor/WaveformCanvas.h"

#include <gtest/gtest.h>

namespace
{
// Presses, drags and releases as the framework delivers them to a component.
struct Mouse
{
    juce::Component* target;
    juce::Point<float> down;
    juce::ModifierKeys mods;

    juce::MouseEvent event (juce::Point<float> p, bool dragged = false) const
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, target, target, now, down, now, 1, dragged };
    }

    static Mouse press (juce::Component& c, float x, float y, juce::ModifierKeys m = juce::ModifierKeys::leftButtonModifier)
    {
        Mouse mouse { &c, { x, y }, m };
        c.mouseDown (mouse.event ({ x, y }));
        return mouse;
    }
    void dragTo (float x, float y) const { target->mouseDrag (event ({ x, y }, true)); }
    void release (float x, float y) const { target->mouseUp (event ({ x, y })); }
};

juce::AudioBuffer<float> ramp (int n)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, (float) i / (float) n);
        b.setSample (1, i, -0.5f * (float) i / (float) n);
    }
    return b;
}

const juce::ModifierKeys kRight (juce::ModifierKeys::rightButtonModifier);
} // namespace

TEST (LaneCanvas, SourceLaneReportsSelectionAndTail)
{
    WaveformCanvas lane;
    lane.setSize (1000, 200);
    std::vector<std::pair<int, int>> selections;
    std::vector<int> tails;
    lane.onSelectionChanged = [&] (int a, int b)
    { selections.emplace_back (a, b); };
    lane.onTailChanged = [&] (int t)
    { tails.push_back (t); };

    // Empty: presses do nothing.
    Mouse::press (lane, 500, 50).release (500, 50);
    EXPECT_TRUE (selections.empty());

    auto buf = ramp (10000);
    lane.setSource (&buf, 10000, 48000.0);
    EXPECT_EQ (lane.getPeaks().size(), 1000u);
    EXPECT_EQ (lane.getSelection(), (lanes::SourceSelection { 0, 10000, 10000 }));

    // Far from A (0) and B (1000 px): a click at 600 px moves the nearer B there at once.
    auto m = Mouse::press (lane, 600, 50);
    ASSERT_EQ (selections.size(), 1u);
    EXPECT_EQ (selections.back(), std::make_pair (0, 6000));
    m.dragTo (2000, 50); // beyond the lane: clamped to the end
    EXPECT_EQ (selections.back(), std::make_pair (0, 10000));
    m.release (2000, 50);

    Mouse::press (lane, 300, 50).release (300, 50); // A moves to 3000, TAIL onto B
    EXPECT_EQ (selections.back(), std::make_pair (3000, 10000));

    // TAIL sits on B (x 1000); its lower half grabs it and reports relative to A.
    m = Mouse::press (lane, 995, 150);
    m.dragTo (800, 150);
    m.release (800, 150);
    ASSERT_FALSE (tails.empty());
    EXPECT_EQ (tails.back(), 8000 - 3000);
    EXPECT_EQ (lane.getSelection().tail, 8000);
}

TEST (LaneCanvas, SwellLaneEditsMenusAndTheRulerStrip)
{
    SwellCanvas lane;
    lane.setSize (1000, 196);
    auto buf = ramp (1000);
    lane.setSwell (&buf, 1000, 48000.0);
    lane.setEdit ({ 100, 900, 50, 100 });

    std::vector<int> menus;
    std::vector<std::string> calls;
    lane.onFadeMenu = [&] (int which)
    { menus.push_back (which); };
    lane.onTrimChanged = [&] (int a, int b)
    { calls.push_back ("trim " + std::to_string (a) + " " + std::to_string (b)); };
    lane.onFadesChanged = [&] (int fi, int fo)
    { calls.push_back ("fades " + std::to_string (fi) + " " + std::to_string (fo)); };

    Mouse::press (lane, 800, 8, kRight).release (800, 8); // ruler: nothing at all
    EXPECT_TRUE (menus.empty());
    Mouse::press (lane, 780, 100, kRight).release (780, 100);
    EXPECT_EQ (menus, std::vector<int> { 1 });
    EXPECT_TRUE (calls.empty());

    // Trim in dragged past the fade-out: trims first, then fades, never overlapping.
    auto m = Mouse::press (lane, 105, 120);
    m.dragTo (890, 120);
    m.release (890, 120);
    ASSERT_GE (calls.size(), 2u);
    EXPECT_EQ (calls[calls.size() - 2], "trim 890 900");
    EXPECT_EQ (calls.back(), "fades 0 10");

    // Fade handles live in the top strip below the ruler.
    lane.setEdit ({ 0, 1000, 0, 0 });
    calls.clear();
    m = Mouse::press (lane, 2, 25);
    m.dragTo (250, 25);
    EXPECT_EQ (calls.back(), "fades 250 0");
    EXPECT_EQ (lane.getEdit(), (lanes::SwellEdit { 0, 1000, 250, 0 }));
}

TEST (LaneCanvas, SwellViewSurvivesRefreshesOfTheSameSwell)
{
    SwellCanvas lane;
    lane.setSize (636, 196);
    auto buf = ramp (48000);
    lane.setSwell (&buf, 48000, 48000.0);
    lane.zoom (0.66);
    const auto zoomed = lane.getView();
    EXPECT_LT (zoomed.second - zoomed.first, 48000);

    lane.setSwell (&buf, 48000, 48000.0); // same buffer and length: the view stays
    EXPECT_EQ (lane.getView(), zoomed);
    lane.setSwell (&buf, 24000, 48000.0); // a new length: whole swell again
    EXPECT_EQ (lane.getView(), (std::pair { 0, 24000 }));

    // Peaks are made on change, never while painting: a changed buffer shows only after a refresh.
    NanoUI::NanoLNF lnf;
    lane.setLookAndFeel (&lnf);
    const auto before = lane.getPeaks();
    buf.clear();
    juce::Image img (juce::Image::ARGB, 636, 196, true);
    juce::Graphics g (img);
    lane.paintEntireComponent (g, false);
    EXPECT_EQ (lane.getPeaks(), before);
    lane.setSwell (&buf, 24000, 48000.0);
    EXPECT_EQ (lane.getPeaks(), std::vector<float> (636, 0.0f));
    lane.setLookAndFeel (nullptr);

    // While a render owns the buffer, a resize stretches the old peaks instead of reading it.
    buf = ramp (48000);
    lane.setSwell (&buf, 48000, 48000.0);
    lane.setBufferReadable (false);
    buf.setSize (2, 10, false, true); // the render thread shrinks and rewrites it
    lane.setSize (318, 196);
    ASSERT_EQ (lane.getPeaks().size(), 318u);
    EXPECT_NEAR (lane.getPeaks().back(), 1.0f, 0.01f);
    lane.setBufferReadable (true);
}

TEST (LaneCanvas, DragOutAsksForAFileOncePerPressAndOnlyPastSevenPixels)
{
    int asked = 0;
    juce::File answer;

    SwellCanvas lane;
    lane.setSize (1000, 196);
    auto buf = ramp (1000);
    lane.setSwell (&buf, 1000, 48000.0);
    lane.setEdit ({ 0, 1000, 0, 0 });
    lane.getDragFile = [&]
    { ++asked; return answer; };

    auto m = Mouse::press (lane, 500, 120);
    m.dragTo (505, 124); // 6.4 px
    EXPECT_EQ (asked, 0);
    m.dragTo (510, 120);
    m.dragTo (530, 120);
    EXPECT_EQ (asked, 1); // nothing to drag: no second render-and-write on the next move
    EXPECT_FALSE (lane.isDraggingOut());
    m.release (530, 120);

    SlotButton slot;
    slot.setSize (276, 25);
    slot.setVisible (true);
    int clicks = 0;
    slot.onClick = [&]
    { ++clicks; };
    slot.getDragFile = [&]
    { ++asked; return answer; };
    Mouse::press (slot, 10, 10).release (10, 10);
    EXPECT_EQ (clicks, 1);
    asked = 0;
    auto s = Mouse::press (slot, 10, 10);
    s.dragTo (15, 10);
    EXPECT_EQ (asked, 0);
    s.dragTo (30, 10);
    s.dragTo (40, 10);
    s.release (40, 10);
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (clicks, 1); // a drag is not a click

    // A pop-up click opens the menu and does not press the button.
    int popups = 0;
    slot.onPopupClick = [&]
    { ++popups; };
    Mouse::press (slot, 10, 10, kRight).release (10, 10);
    EXPECT_EQ (popups, 1);
    EXPECT_EQ (clicks, 1);

    DragOutZone zone;
    zone.setSize (208, 26);
    zone.getDragFile = [&]
    { ++asked; return answer; };
    asked = 0;
    auto z = Mouse::press (zone, 10, 10);
    z.dragTo (12, 10);
    z.dragTo (20, 10);
    EXPECT_EQ (asked, 1);
    EXPECT_FALSE (zone.isDraggingOut());
}

TEST (LaneCanvas, DropTargetsTakeAudioFilesOnly)
{
    WaveformCanvas lane;
    juce::StringArray dropped;
    lane.onFilesDropped = [&] (const juce::StringArray& f)
    { dropped = f; };
    EXPECT_FALSE (lane.isInterestedInFileDrag ({ "/tmp/notes.txt", "/tmp/folder" }));
    EXPECT_TRUE (lane.isInterestedInFileDrag ({ "/tmp/notes.txt", "/tmp/take.AIFF" }));
    lane.fileDragEnter ({ "/tmp/take.wav" }, 1, 1);
    EXPECT_TRUE (lane.isDragHovering());
    lane.filesDropped ({ "/tmp/take.wav" }, 1, 1);
    EXPECT_FALSE (lane.isDragHovering());
    EXPECT_EQ (dropped, juce::StringArray (juce::String ("/tmp/take.wav")));

    SlotButton slot;
    EXPECT_FALSE (slot.isInterestedInFileDrag ({ "/tmp/a.mid" }));
    slot.fileDragEnter ({ "/tmp/take.wav" }, 1, 1);
    EXPECT_EQ (slot.getState(), juce::Button::buttonOver);
    slot.fileDragExit ({});
    EXPECT_EQ (slot.getState(), juce::Button::buttonNormal);
}
