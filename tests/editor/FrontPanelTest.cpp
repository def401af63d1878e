/*
 * Drives a FrontPage without a host window and checks where its controls sit, what they report,
 * what their texts say and how the page looks. Input goes in through control changes, synthetic
 * mouse events or a FrontPanelState handed to page.sync, and the reports come back through
 * page.events, where a Recorder logs them in order. A parameter change is expected to arrive as a
 * begin, one or more values and an end. Tests build their own page, so they share no state, and a
 * Recorder has to be attached before the change it should see. The badge rules are checked as
 * plain functions first and then as pixels in rendered images.
 */
#include "../support/MessagePump.h"
#include "Snapshot.h"
#include "editor/FrontPage.h"
#include "engines/layout/KnobLayouts.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

// Gives bounds relative to the whole page rather than to the section holding the control, so one
// table of page coordinates can cover controls from different sections.
R inPage (const juce::Component& c, const juce::Component& page) { return kit::boundsIn (c, page); }

// One logged callback: begin, value or end of a gesture. The value carries meaning for 'v' alone;
// 'b' and 'e' store 0.
struct Report
{
    char kind; // 'b', 'v', 'e'
    ControlId id;
    float value;
};

// Records the reports a binding would receive.
struct Recorder
{
    // Kept in order of arrival, because tests read the front and back to see that a gesture
    // encloses its values.
    std::vector<Report> log;
    // The handlers capture this, so a Recorder must stay at the same address while ev can still
    // call them. They replace whatever handlers ev had before.
    explicit Recorder (ControlEvents& ev)
    {
        ev.onGestureBegin = [this] (ControlId id)
        { log.push_back ({ 'b', id, 0.0f }); };
        ev.onValue = [this] (ControlId id, float v)
        { log.push_back ({ 'v', id, v }); };
        ev.onGestureEnd = [this] (ControlId id)
        { log.push_back ({ 'e', id, 0.0f }); };
    }
    // Counts matches without regard to order; tests that care about order look into log directly.
    int count (char kind, ControlId id) const
    {
        return (int) std::count_if (log.begin(), log.end(), [&] (const Report& r)
            { return r.kind == kind && r.id == id; });
    }
};

// Builds a left-button event whose positions are local to c, since c is passed both as the event's
// component and as its originator. The last argument marks the event as a drag whenever the
// pointer has left the press point.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, int clicks = 1)
{
    auto src = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (src, pos, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPos, now, clicks, pos != downPos);
}

// A mouse drag upwards over a rotary knob: down, three moves, up.
void dragUp (juce::Slider& s, float pixels)
{
    // The press is at the knob's centre, and that same point is passed as the press position for
    // the later events.
    const juce::Point<float> start ((float) s.getWidth() / 2, (float) s.getHeight() / 2);
    s.mouseDown (mouse (s, start, start));
    // Moves in thirds, with y falling because up is negative: 60 pixels gives offsets of -20, -40
    // and -60.
    for (int i = 1; i <= 3; ++i)
        s.mouseDrag (mouse (s, start.translated (0, -pixels * (float) i / 3), start));
    // The release is at the last drag position, so it adds no further movement.
    s.mouseUp (mouse (s, start.translated (0, -pixels), start));
}
} // namespace

// The page is given no size here, so the layout has to be in place as soon as the constructor
// returns.
TEST (FrontPanel, EveryControlSitsAtItsDesignBounds)
{
    FrontPage page;
    auto& h = page.header;
    auto& l = page.live;
    auto& rv = page.reverb;
    auto& d = page.delay;
    auto& o = page.output;
    // Knob grids are sampled by their first and last cells, which fixes the spacing. The reverb
    // captions go from x 22 to 482, four steps of 115, and one row down from 393 to 505. The delay
    // captions go from 630 to 1131, three steps of 167. A new control needs its own row here to be
    // covered.
    const std::vector<std::pair<const juce::Component*, R>> table = {
        { &h.prevButton, { 838, 18, 24, 27 } },
        { &h.presetBox, { 866, 18, 378, 27 } },
        { &h.nextButton, { 1248, 18, 24, 27 } },
        { &h.menuButton, { 1278, 18, 32, 27 } },
        { &h.statusLine, { 838, 51, 286, 24 } },
        { &h.saveAsButton, { 1134, 51, 66, 24 } },
        { &h.delButton, { 1205, 51, 44, 24 } },
        { &h.resetButton, { 1254, 51, 56, 24 } },
        { &l.timeCaption, { 22, 150, 152, 13 } },
        { &l.timeKnob, { 42, 163, 112, 84 } },
        { &l.feelCaption, { 22, 251, 42, 22 } },
        { &l.feelBox, { 66, 251, 108, 22 } },
        { &l.previewButton, { 22, 277, 152, 23 } },
        { &l.liveToggle, { 22, 303, 152, 22 } },
        { &l.liveViewButton, { 1198, 126, 100, 20 } },
        { &l.scope, { 186, 150, 1112, 100 } },
        { &l.modeLine, { 186, 280, 540, 16 } },
        { &l.wetCaption, { 778, 254, 130, 13 } },
        { &l.wetKnob, { 800, 267, 86, 59 } },
        { &l.shapeCaption, { 908, 254, 130, 13 } },
        { &l.shapeKnob, { 930, 267, 86, 59 } },
        { &l.pitchCaption, { 1038, 254, 130, 13 } },
        { &l.pitchKnob, { 1060, 267, 86, 59 } },
        { &l.pitchDown, { 1038, 284, 22, 18 } },
        { &l.pitchUp, { 1146, 284, 22, 18 } },
        { &l.blendCaption, { 1168, 254, 130, 13 } },
        { &l.blendKnob, { 1190, 267, 86, 59 } },
        { &rv.flavorCaption, { 196, 356, 48, 26 } },
        { &rv.flavorBox, { 244, 358, 130, 22 } },
        { &rv.blendCaption, { 382, 356, 44, 26 } },
        { &rv.blendSlider, { 426, 358, 172, 22 } },
        { &rv.knobs[0]->caption, { 22, 393, 115, 14 } },
        { &rv.knobs[0]->slider, { 30, 407, 98, 88 } },
        { &rv.knobs[9]->caption, { 482, 505, 115, 14 } },
        { &rv.knobs[9]->slider, { 490, 519, 98, 88 } },
        { &d.flavorCaption, { 630, 384, 110, 12 } },
        { &d.flavorBox, { 630, 396, 110, 22 } },
        { &d.syncCaption, { 748, 384, 42, 12 } },
        { &d.syncToggle, { 748, 398, 42, 20 } },
        { &d.divisionCaption, { 796, 384, 86, 12 } },
        { &d.divisionBox, { 796, 396, 86, 22 } },
        { &d.blendCaption, { 890, 384, 64, 12 } },
        { &d.blendKnob, { 892, 396, 60, 44 } },
        { &d.swellCaption, { 958, 384, 64, 12 } },
        { &d.swellKnob, { 960, 396, 60, 44 } },
        { &d.decayCaption, { 1026, 384, 64, 12 } },
        { &d.decayKnob, { 1028, 396, 60, 44 } },
        { &d.stereoCaption, { 1098, 384, 200, 12 } },
        { &d.stereoBox, { 1098, 396, 200, 22 } },
        { &d.knobs[0]->caption, { 630, 450, 167, 13 } },
        { &d.knobs[0]->slider, { 670, 463, 86, 62 } },
        { &d.knobs[7]->caption, { 1131, 533, 167, 13 } },
        { &d.knobs[7]->slider, { 1171, 546, 86, 62 } },
        { o.macroCaptions[0], { 22, 660, 96, 12 } },
        { o.macros[0], { 32, 672, 76, 58 } },
        { o.macroCaptions[5], { 508, 660, 96, 12 } },
        { o.macros[5], { 518, 672, 76, 58 } },
        { o.macros[7], { 710, 672, 76, 58 } },
        { &o.hpfCaption, { 796, 660, 96, 12 } },
        { &o.hpfKnob, { 806, 672, 76, 58 } },
        { &o.lpfCaption, { 892, 660, 96, 12 } },
        { &o.lpfKnob, { 902, 672, 76, 58 } },
        { &o.mixCaption, { 988, 660, 96, 12 } },
        { &o.mixKnob, { 998, 672, 76, 58 } },
        { &o.filterTarget, { 1088, 678, 44, 22 } },
        { &o.openVaultButton, { 1146, 656, 152, 70 } },
    };
    // EXPECT rather than ASSERT, so one run lists all the misplaced controls.
    for (auto& [c, r] : table)
        EXPECT_EQ (inPage (*c, page), r) << c->getName() << " expected " << r.toString();
}

// Walks the delay from off to a flavor and back, checking that the knobs follow and that the new
// defaults are reported although no knob was touched.
TEST (FrontPanel, FlavorRelabelsKnobsAndReportsTheirDefaults)
{
    FrontPage page;
    Recorder rec (page.events);
    auto& d = page.delay;

    // With the delay off the knobs stay visible but disabled, and their captions fade to 115/255,
    // about 0.451. The tolerance of 0.001 is smaller than one 8-bit alpha step, about 0.004.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FALSE (d.knobs[i]->slider.isEnabled());
        EXPECT_TRUE (d.knobs[i]->slider.isVisible());
        EXPECT_NEAR (d.knobs[i]->caption.getAlpha(), 115.0f / 255.0f, 1e-3f);
    }
    // Placeholder captions, used while no flavor supplies its own labels.
    EXPECT_EQ (d.knobs[0]->caption.getText(), "TIME");
    EXPECT_EQ (d.knobs[7]->caption.getText(), "MIX");

    // Item ids are the flavor index plus one, because a ComboBox keeps id 0 for no selection: id 2
    // is flavor 1 and id 1 is off. The synchronous notification runs the handlers before the next
    // line reads the result.
    d.flavorBox.setSelectedId (2, juce::sendNotificationSync); // Reel Echo
    const auto layout = delayKnobLayout (1);
    EXPECT_EQ (d.knobs[0]->caption.getText(), layout[0].label.toUpperCase());
    EXPECT_TRUE (d.knobs[0]->slider.isEnabled());
    EXPECT_EQ (d.knobs[0]->slider.getMaximum(), (double) layout[0].maximum);
    // Must stop the test on failure, since front and back of an empty vector are undefined.
    ASSERT_FALSE (rec.log.empty());
    EXPECT_EQ (rec.log.front().kind, 'b');
    EXPECT_EQ (rec.log.back().kind, 'e');
    // One report for the flavor itself, then one for each of the eight knobs below, so a listener
    // ends up with the full new set without duplicates.
    EXPECT_EQ (rec.count ('v', ControlId::delayFlavor), 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (rec.count ('v', delayKnob (i)), 1) << i;

    // Going back to off has to restore the placeholder captions as well as disable the knobs.
    d.flavorBox.setSelectedId (1, juce::sendNotificationSync); // Off again
    EXPECT_FALSE (d.knobs[3]->slider.isEnabled());
    EXPECT_EQ (d.knobs[3]->caption.getText(), "CHARACTER");
}

// With sync on, turning the time knob selects a note division from the host tempo instead of
// writing a time in milliseconds.
TEST (FrontPanel, SyncedTimeKnobPicksTheDivision)
{
    FrontPage page;
    Recorder rec (page.events);
    // Captured by reference below, so the page asks for the tempo through the callback. At 120 bpm
    // a beat lasts 60000 / 120 = 500 ms.
    double bpm = 120.0;
    page.actions.hostBpm = [&]
    { return bpm; };
    FrontPanelState s;
    // A flavor has to be on, as the knobs are disabled without one.
    s.delayFlavor = 1;
    s.delaySync = true;
    page.sync (s);
    auto& time = page.delay.knobs[0]->slider;

    // In beats of 500 ms, 250 is a half, 750 is one and a half and 500 is one. Neighbouring rows
    // need different divisions, because an unchanged division sends no report. The 500 row comes
    // last to set up the 510 check after the loop.
    const struct
    {
        double ms;
        int division;
    } cases[] = { { 250.0, 6 }, { 750.0, 2 }, { 500.0, 3 } };
    for (auto& c : cases)
    {
        rec.log.clear();
        time.setValue (c.ms, juce::sendNotificationSync);
        EXPECT_EQ (page.delay.divisionBox.getSelectedId(), c.division + 1) << c.ms;
        EXPECT_EQ (rec.count ('v', ControlId::delayDivision), 1) << c.ms;
        // setValue starts no mouse drag, so the begin has to come from the page's own handling of
        // the division change.
        EXPECT_EQ (rec.count ('b', ControlId::delayDivision), 1) << c.ms;
        EXPECT_EQ (rec.count ('v', delayKnob (0)), 0) << c.ms; // the free time is not written in sync
    }
    // 510 ms is 1.02 beats, still closest to the one beat chosen by the last row.
    rec.log.clear();
    time.setValue (510.0, juce::sendNotificationSync); // still "1/4": nothing to report
    EXPECT_TRUE (rec.log.empty());
}

// Covers three ways to change a parameter: a knob drag, a toggle and the pitch step buttons. Each
// has to open and close exactly one gesture.
TEST (FrontPanel, KnobDragIsOneGesture)
{
    FrontPage page;
    Recorder rec (page.events);
    page.setBounds (0, 0, FrontPage::kWidth, FrontPage::kHeight);
    dragUp (page.output.mixKnob, 60.0f);

    // Guards the front and back calls below; begin, one value and end are the least a drag can
    // log.
    ASSERT_GE (rec.log.size(), 3u);
    EXPECT_EQ (rec.count ('b', ControlId::mix), 1);
    EXPECT_EQ (rec.count ('e', ControlId::mix), 1);
    // A lower bound, because the three moves may each report a value while begin and end stay
    // single.
    EXPECT_GE (rec.count ('v', ControlId::mix), 1);
    EXPECT_EQ (rec.log.front().kind, 'b');
    EXPECT_EQ (rec.log.back().kind, 'e');
    EXPECT_GT (page.output.mixKnob.getValue(), 0.25);

    // a click on a toggle that sets a parameter is a gesture too
    rec.log.clear();
    // triggerClick only posts a message, so the click happens when the queue is pumped. Reading
    // the log before that would find it empty.
    page.live.liveToggle.triggerClick();
    rvtest::pumpMessages();
    ASSERT_EQ (rec.log.size(), 3u);
    EXPECT_EQ (rec.log[0].kind, 'b');
    EXPECT_EQ (rec.log[1].value, 1.0f);
    EXPECT_EQ (rec.log[2].kind, 'e');

    // Switching the toggle on also brings up the live view, together with its view button.
    EXPECT_TRUE (page.live.isLiveView());
    EXPECT_TRUE (page.live.liveViewButton.isVisible());
    EXPECT_EQ (page.live.liveViewButton.getButtonText(), "CLIP VIEW");

    // "+" at 20 lands on 24, reported inside one gesture
    page.live.pitchKnob.setValue (20.0, juce::dontSendNotification);
    // The knob was set silently, so whatever is logged from here on comes from the button.
    rec.log.clear();
    page.live.pitchUp.triggerClick();
    rvtest::pumpMessages();
    EXPECT_EQ (page.live.pitchKnob.getValue(), 24.0);
    ASSERT_EQ (rec.log.size(), 3u);
    EXPECT_EQ (rec.log[1].value, 24.0f);
    // The mirrored case: from -20 the down button ends at -24, two octaves below zero.
    page.live.pitchKnob.setValue (-20.0, juce::dontSendNotification);
    page.live.pitchDown.triggerClick();
    rvtest::pumpMessages();
    EXPECT_EQ (page.live.pitchKnob.getValue(), -24.0);
}

// Checks the conversion in both directions, including typed text that is not a usable number.
TEST (FrontPanel, KnobTextsShowAndReadBack)
{
    FrontPage page;
    auto& o = page.output;
    auto& level = *o.macros[6];
    // On this knob 0.8 reads as 0 dB, while "+6" and "-40" map to the ends 1.0 and 0.0. Text that
    // does not parse gives 0.8, the value the knob already holds.
    level.setValue (0.8, juce::dontSendNotification);
    EXPECT_EQ (level.getTextFromValue (level.getValue()), "0.0 dB");
    EXPECT_DOUBLE_EQ (level.getValueFromText ("+6"), 1.0);
    EXPECT_DOUBLE_EQ (level.getValueFromText ("-40"), 0.0);
    EXPECT_DOUBLE_EQ (level.getValueFromText ("abc"), 0.8);
    EXPECT_EQ (o.macros[7]->getTextFromValue (0.0), "Off");
    EXPECT_EQ (o.macros[0]->getTextFromValue (0.5), "0.50");
    EXPECT_EQ (o.hpfKnob.getTextFromValue (20.0), "20 Hz");
    EXPECT_EQ (o.lpfKnob.getTextFromValue (20000.0), "20.0 k");
    // Whole octaves are shown as OCT and other steps as semitones, so 12 reads "+1 OCT" and -5
    // reads "-5 st".
    EXPECT_EQ (page.live.pitchKnob.getTextFromValue (12.0), "+1 OCT");
    EXPECT_EQ (page.live.pitchKnob.getTextFromValue (-5.0), "-5 st");
    // The knob value is a position in a list of lengths, not a count of bars: 7 reads "4 bars".
    EXPECT_EQ (page.live.timeKnob.getTextFromValue (7.0), "4 bars");
    EXPECT_EQ (page.delay.swellKnob.getTextFromValue (0.7), "Bloom");
    // "1e309" is beyond the largest double, about 1.8e308, so it can turn into infinity just like
    // "inf".
    for (auto* text : { "", "abc", "nan", "inf", "1e309" })
        for (juce::Slider* s : { &level, &o.lpfKnob, &page.live.wetKnob, &page.reverb.knobs[0]->slider })
        {
            // Comparisons with NaN are false, so the range check below also fails for a NaN
            // result.
            const double v = s->getValueFromText (text);
            EXPECT_TRUE (v >= s->getMinimum() && v <= s->getMaximum()) << text;
        }
    // The function is not told which knob the value belongs to, so its limits of -24 and 20000 are
    // common to all of them. NaN has to come out finite, since clamping by comparison alone can
    // let it through.
    EXPECT_TRUE (std::isfinite (engineKnobValue (std::nan (""))));
    EXPECT_EQ (engineKnobValue (1e9), 20000.0f);
    EXPECT_EQ (engineKnobValue (-100.0), -24.0f);
}

TEST (FrontPanel, TooltipsKeepTheirTypography)
{
    FrontPage page;
    const juce::juce_wchar emDash = 0x2014;
    // The casts bring sliders and a button to the one base class that has getTooltip, as an
    // initializer list needs a single element type.
    for (juce::SettableTooltipClient* c : { (juce::SettableTooltipClient*) page.output.macros[6], (juce::SettableTooltipClient*) page.output.macros[7], (juce::SettableTooltipClient*) &page.live.previewButton })
    {
        EXPECT_TRUE (c->getTooltip().containsChar (emDash)) << c->getTooltip();
        // The em dash is E2 80 94 in UTF-8. Decoded one byte at a time, it would show up as a
        // character 0xE2.
        EXPECT_FALSE (c->getTooltip().containsChar (0xE2)) << c->getTooltip(); // no bytes read as Latin-1
    }
    // fromUTF8 is needed because the plain String constructor expects ASCII.
    EXPECT_TRUE (page.output.macros[6]->getTooltip().startsWith (juce::String::fromUTF8 ("Swell Level \xe2\x80\x94 output trim")));
    EXPECT_EQ (page.header.menuButton.getTooltip(), "Utilities - tail type, audition, library folder, plugin info.");
    // Compares the first 26 characters, which is why the expected text ends in the middle of a
    // word.
    EXPECT_EQ (page.delay.flavorBox.getTooltip().substring (0, 26), "FLAVOR is the Delay Machin");
}

TEST (FrontPanel, BadgesFollowTheModuleStates)
{
    // Flavor 0 gives off whatever the blend. A running delay at blend 0 is flagged when Live is on
    // or the reverb runs too. A running reverb at blend 0 is flagged beside an audible delay
    // outside Live, but not in Live.
    const struct
    {
        bool live;
        int delayFlavor;
        float delayBlend;
        int reverbFlavor;
        float reverbBlend;
        Badge delay, reverb;
    } cases[] = {
        { false, 0, 0.0f, 0, 1.0f, Badge::off, Badge::off },
        { false, 1, 0.0f, 1, 1.0f, Badge::noBlend, Badge::none },
        { false, 1, 0.0f, 0, 1.0f, Badge::none, Badge::off }, // delay alone, blend 0: not flagged outside Live
        { true, 1, 0.0f, 0, 1.0f, Badge::noBlend, Badge::off },
        { false, 1, 0.5f, 1, 0.0f, Badge::none, Badge::noBlend },
        { true, 1, 0.5f, 1, 0.0f, Badge::none, Badge::none }, // never NO BLEND on the reverb in Live
        { false, 0, 0.5f, 1, 0.0f, Badge::off, Badge::none },
    };
    for (auto& c : cases)
    {
        // Each badge also depends on the other module: the delay needs the reverb's flavor, the
        // reverb needs both the delay's flavor and its blend.
        EXPECT_EQ (delayBadge (c.live, c.delayFlavor, c.delayBlend, c.reverbFlavor), c.delay);
        EXPECT_EQ (reverbBadge (c.live, c.reverbFlavor, c.reverbBlend, c.delayFlavor, c.delayBlend), c.reverb);
    }
}

// Renders the page in two badge states and probes colours at design coordinates, leaving the
// scaling to the helpers.
TEST (FrontPanel, FrontPageScreenshotsShowThePlates)
{
    FrontPage page;
    FrontPanelState s;
    // Both modules run and the delay blend is 0, the combination that flags the delay and leaves
    // the reverb unmarked.
    s.reverbFlavor = 1;
    s.delayFlavor = 2;
    s.delayBlend = 0.0f;
    s.reverbKnobs = { 1.0f, 3.0f, 20.0f, 0.5f, 0.6f, 0.3f, 0.8f, 0.3f, 0.0f, 0.0f };
    page.sync (s);
    NanoUI::NanoLNF lnf;
    page.setLookAndFeel (&lnf);
    auto shots = snap::saveAtScales (page, "front_page");
    // lnf is declared after page and so is destroyed first; the page must let go of it before that
    // happens.
    page.setLookAndFeel (nullptr);

    for (int i = 0; i < 3; ++i)
    {
        // Indices 0, 1 and 2 stand for scales 0.5, 1 and 2, giving widths of 660, 1320 and 2640.
        // The title's pixel threshold follows the area instead: 15, 60 and 240.
        const float scale = i == 0 ? 0.5f : (float) i;
        const auto& img = shots[(size_t) i];
        // Stops here on a wrong size, because probes into such an image would say nothing useful.
        ASSERT_EQ (img.getWidth(), juce::roundToInt (1320 * scale));
        // backdrop between plates, plate bodies inside them
        EXPECT_LT (snap::colourDistance (snap::probe (img, 5, 400, scale), NanoUI::kBackdrop), 6);
        // Plates get a looser colour tolerance than the backdrop, 30 against 6.
        for (auto p : { juce::Point<int> (300, 330), juce::Point<int> (40, 600), juce::Point<int> (640, 600), juce::Point<int> (400, 738) })
            EXPECT_LT (snap::colourDistance (snap::probe (img, (float) p.x, (float) p.y, scale), NanoUI::kPlate), 30) << p.toString();
        // the macro knobs' gold value arcs and the scope's inset
        EXPECT_GT (snap::countNear (img, { 32, 672, 76, 44 }, NanoUI::kGold, 90, scale), 5);
        // This point lies inside the scope, near its lower left corner.
        EXPECT_LT (snap::colourDistance (snap::probe (img, 200, 240, scale), NanoUI::kInset), 10);
        // without artwork the header falls back to its cyan title
        EXPECT_GT (snap::countNear (img, { 18, 40, 160, 40 }, NanoUI::kBackdrop.overlaidWith (NanoUI::kCyan.withAlpha ((juce::uint8) 0xB2)), 40, scale), (int) (60 * scale * scale));
        // the delay plate carries a gold NO BLEND badge
        EXPECT_GT (snap::countNear (img, { 630, 350, 300, 30 }, NanoUI::kGold, 60, scale), 10);
    }

    // the other badge: reverb armed but silent while the delay carries the swell
    s.delayBlend = 0.5f;
    s.reverbBlend = 0.0f;
    // Changing s alone does not touch the page; the new blends reach it through this call.
    page.sync (s);
    page.setLookAndFeel (&lnf);
    auto badges = snap::render (page, 1.0f);
    page.setLookAndFeel (nullptr);
    snap::writePng (badges, "front_page_reverb_no_blend_1x.png");
    // The area is the BLEND slider's bounds grown by a few pixels on each side, so that a ring
    // drawn around it is counted.
    EXPECT_GT (snap::countNear (badges, { 420, 352, 185, 32 }, NanoUI::kGold, 90), 25); // ring around the BLEND slider
    // The same area had to contain gold in the first state, so this shows that the delay badge
    // goes away again.
    EXPECT_EQ (snap::countNear (badges, { 630, 350, 300, 30 }, NanoUI::kGold, 60), 0);
    // Exactly the caption's bounds, so a single gold pixel over the text fails the test.
    EXPECT_EQ (snap::countNear (badges, { 196, 356, 48, 26 }, NanoUI::kGold, 60), 0); // clear of the FLAVOR caption
    // This strip ends at y 393, where the first row of knob captions begins.
    EXPECT_GT (snap::countNear (badges, { 22, 378, 68, 15 }, NanoUI::kGold, 60), 10); // below the title instead
}
