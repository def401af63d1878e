#include "editor/LaneMaths.h"
#include "editor/BarBeat.h"

#include <gtest/gtest.h>

#include <set>

using namespace lanes;

TEST (LaneMaths, SourcePressPicksTheNearerPoint)
{
    // A 1000-pixel lane over 1000 samples: x equals the sample.
    struct Case
    {
        SourceSelection sel;
        float x, y;
        SourceMode want;
    } cases[] = {
        { { 100, 900, 900 }, 105, 50, sourceTrimIn },
        { { 100, 900, 900 }, 895, 50, sourceTrimOut },
        { { 100, 900, 900 }, 895, 150, sourceTail }, // lower half near TAIL
        { { 100, 900, 900 }, 500, 150, sourceTrimOut }, // far from all: tie goes to B
        { { 100, 900, 900 }, 400, 50, sourceTrimIn }, // far from all: nearer is A
        { { 100, 900, 900 }, 620, 50, sourceTrimOut },
        { { 100, 900, 100 }, 100, 150, sourceTail }, // TAIL wins over A in the lower half
        { { 100, 900, 100 }, 100, 50, sourceTrimIn }, // but not in the upper half
        { { 500, 505, 505 }, 502, 50, sourceTrimIn },
        { { 500, 505, 505 }, 502.5f, 50, sourceTrimIn }, // tie within reach goes to A
        { { 500, 505, 505 }, 503, 50, sourceTrimOut },
    };
    for (const auto& c : cases)
        EXPECT_EQ (pickSourceHandle (c.x, c.y, 1000, 200, 1000, c.sel), c.want) << c.x << "," << c.y;
}

TEST (LaneMaths, SourceDragKeepsAOneSampleBeforeBAndTailOnB)
{
    struct Case
    {
        SourceMode mode;
        int sample;
        SourceSelection before, want;
    } cases[] = {
        { sourceTrimIn, 300, { 100, 900, 500 }, { 300, 900, 900 } }, // moving A puts TAIL on B
        { sourceTrimIn, 950, { 100, 900, 500 }, { 899, 900, 900 } },
        { sourceTrimIn, 5, { 0, 0, 0 }, { 0, 0, 0 } },
        { sourceTrimOut, 50, { 100, 900, 500 }, { 100, 101, 101 } },
        { sourceTrimOut, 1000, { 1000, 1000, 1000 }, { 1000, 1000, 1000 } },
        { sourceTail, 50, { 100, 900, 500 }, { 100, 900, 100 } },
        { sourceTail, 950, { 100, 900, 500 }, { 100, 900, 900 } },
        { sourceTail, 640, { 100, 900, 500 }, { 100, 900, 640 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (applySourceDrag (c.mode, c.sample, 1000, c.before), c.want) << c.mode << " to " << c.sample;

    EXPECT_EQ (sourceSampleAt (-20.0f, 636, 48000), 0);
    EXPECT_EQ (sourceSampleAt (700.0f, 636, 48000), 48000);
    EXPECT_EQ (sourceSampleAt (318.0f, 636, 48000), 24000);
    EXPECT_EQ (sourceSampleAt (10.0f, 0, 48000), 0);
    // 60 s at 96 kHz on a 2560-pixel lane: the pixel maths must not overflow.
    EXPECT_EQ (sampleToX (5760000, 2560, 0, 5760000), 2560);
}

TEST (LaneMaths, SwellPressRulesAndTheSilentRuler)
{
    // Trim 100..900, fade-in handle at 150, fade-out handle at 800, x equals the sample.
    const SwellGrid g { 1000, 0, 1000, 2.0, 4, 0 };
    const SwellEdit e { 100, 900, 50, 100 };
    struct Case
    {
        float x, y;
        bool popup;
        SwellMode mode;
        bool armed;
        int menu;
    } cases[] = {
        { 150, 10, true, swellNone, false, -1 }, // ruler strip: no menu, nothing
        { 800, 14, false, swellNone, false, -1 },
        { 790, 30, true, swellNone, false, 1 },
        { 475, 120, true, swellNone, false, 0 }, // equally far: fade-in
        { 700, 30, false, swellFadeOut, false, -1 },
        { 160, 40, false, swellFadeIn, false, -1 },
        { 110, 100, false, swellTrimIn, false, -1 },
        { 884, 100, false, swellTrimOut, false, -1 },
        { 500, 100, false, swellNone, true, -1 }, // away from handles: a drag-out may follow
    };
    for (const auto& c : cases)
    {
        const auto p = pickSwellHandle (c.x, c.y, c.popup, 1000, g, e);
        EXPECT_EQ (p.mode, c.mode) << c.x << "," << c.y;
        EXPECT_EQ (p.armDragOut, c.armed) << c.x << "," << c.y;
        EXPECT_EQ (p.menuFor, c.menu) << c.x << "," << c.y;
    }
}

TEST (LaneMaths, SwellDragsNeverLetFadesOverlapOrTrimsCross)
{
    struct Case
    {
        SwellMode mode;
        int sample;
        SwellEdit want;
    } cases[] = {
        { swellFadeIn, 850, { 100, 900, 700, 100 } },
        { swellFadeIn, 20, { 100, 900, 0, 100 } },
        { swellFadeOut, 50, { 100, 900, 50, 750 } },
        { swellFadeOut, 990, { 100, 900, 50, 0 } },
        { swellTrimIn, 880, { 880, 900, 0, 20 } }, // the fade at the moving edge gives way
        { swellTrimOut, 120, { 100, 120, 20, 0 } },
        { swellTrimIn, 999, { 899, 900, 0, 1 } },
        { swellTrimOut, 0, { 100, 101, 1, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (applySwellDrag (c.mode, c.sample, 1000, { 100, 900, 50, 100 }), c.want) << c.mode << " to " << c.sample;

    // Every handle dragged anywhere, from a range of states: the invariants hold.
    for (int mode = swellTrimIn; mode <= swellFadeOut; ++mode)
        for (const SwellEdit start : { SwellEdit { 0, 1000, 0, 0 }, SwellEdit { 100, 900, 400, 400 }, SwellEdit { 500, 501, 1, 0 }, SwellEdit { 10, 20, 30, 40 } })
            for (int s = -5; s <= 1005; s += 7)
            {
                const auto r = applySwellDrag ((SwellMode) mode, s, 1000, start);
                ASSERT_LT (r.trimIn, r.trimOut);
                ASSERT_GE (r.trimIn, 0);
                ASSERT_LE (r.trimOut, 1000);
                ASSERT_GE (r.fadeIn, 0);
                ASSERT_GE (r.fadeOut, 0);
                ASSERT_LE (r.fadeIn + r.fadeOut, r.trimOut - r.trimIn) << mode << " to " << s;
            }
}

TEST (LaneMaths, SnapToBarsOfATwoBarSwellLandsOnBarLines)
{
    for (const int length : { 96000, 96001, 7 * 44100 })
        for (const auto& view : { std::pair { 0, length }, std::pair { length / 3, length / 2 } })
        {
            const SwellGrid g { length, view.first, view.second, 2.0, 4, 1 };
            std::set<int> landed;
            for (int x = -10; x <= 650; ++x)
                landed.insert (swellSampleAt ((float) x, 636, g));
            const int half = (int) std::llround (length / 2.0);
            for (int s : landed)
                EXPECT_TRUE (s == 0 || s == half || s == length) << s << " of " << length;
            if (view.first == 0)
            {
                EXPECT_EQ (landed, (std::set<int> { 0, half, length }));
            }
        }

    // Quarter-beat snap over 8 bars: the last grid point is the end, not past it.
    const SwellGrid fine { 1000003, 0, 1000003, 8.0, 4, 5 };
    EXPECT_EQ (swellSampleAt (636.0f, 636, fine), 1000003);
    EXPECT_EQ (swellSampleAt (0.0f, 636, fine), 0);
    // Snap off: plain mapping inside the view.
    EXPECT_EQ (swellSampleAt (318.0f, 636, { 1000, 200, 400, 2.0, 4, 0 }), 300);
}

TEST (LaneMaths, DragOutNeedsMoreThanSevenPixels)
{
    const juce::Point<float> p { 100, 100 };
    EXPECT_FALSE (movedFarEnoughToDrag (p, { 107, 100 }));
    EXPECT_FALSE (movedFarEnoughToDrag (p, { 105, 105 })); // 7.07 rounds to 7
    EXPECT_TRUE (movedFarEnoughToDrag (p, { 105, 106 })); // 7.8 rounds to 8
    EXPECT_TRUE (movedFarEnoughToDrag (p, { 107.5f, 100 }));
}

TEST (LaneMaths, GridZoomAndRuler)
{
    const SwellGrid g { 96000, 0, 96000, 2.0, 4, 0 };
    const auto beats = gridBeats (g);
    ASSERT_EQ (beats.size(), 9u);
    EXPECT_EQ (beats[4], 48000);
    EXPECT_EQ (beats[8], 96000);
    EXPECT_EQ (gridLabel (4, 4), "2.1");
    EXPECT_EQ (gridLabel (6, 3), "3.1");
    EXPECT_EQ (gridLabel (7, 4), "2.4");
    EXPECT_TRUE (gridBeats ({ 5, 0, 5, 2.0, 4, 0 }).empty()); // beat below one sample: no grid

    struct GridCase
    {
        double bpm;
        int num, den;
        double setting;
        bool printed;
        int length;
        double rate, bars;
        int bpb;
    } grids[] = {
        { 120.0, 4, 4, 1.0, true, 192000, 48000.0, 2.0, 4 }, // the printed swell's own length
        { 120.0, 4, 4, 1.0, false, 0, 0.0, 1.0, 4 }, // no swell: the setting
        { 0.0, 0, 0, 4.0, true, 96000, 48000.0, 1.0, 4 }, // no host: 120 bpm in 4/4
        { 90.0, 6, 8, 2.0, true, 0, 48000.0, 2.0, 6 }, // empty swell keeps the setting
        { 120.0, 4, 4, 0.001, false, 0, 0.0, 0.0625, 4 }, // never below a sixteenth of a bar
    };
    for (const auto& c : grids)
    {
        const auto gs = swellGridSize (c.bpm, c.num, c.den, c.setting, c.printed, c.length, c.rate);
        EXPECT_DOUBLE_EQ (gs.bars, c.bars) << c.bpm << " " << c.length;
        EXPECT_EQ (gs.beatsPerBar, c.bpb);
    }

    EXPECT_EQ (zoomView (0, 100, 100, 0.66), (std::pair { 17, 83 }));
    EXPECT_EQ (zoomView (17, 83, 100, 0.66), (std::pair { 18, 82 })); // stops at 64
    EXPECT_EQ (zoomView (0, 64, 100, 1.0 / 0.66), (std::pair { 0, 97 }));
    EXPECT_EQ (zoomView (0, 97, 100, 1.0 / 0.66), (std::pair { 0, 100 }));
    EXPECT_EQ (zoomView (900, 1000, 1000, 1.0 / 0.66), (std::pair { 848, 1000 })); // shifted inside
    EXPECT_EQ (zoomView (0, 30, 30, 0.66), (std::pair { 0, 30 })); // shorter than 64
}

TEST (LaneMaths, PeaksOfAKnownBuffer)
{
    juce::AudioBuffer<float> buf (2, 1000);
    buf.clear();
    buf.setSample (0, 250, -0.5f);
    buf.setSample (1, 260, 0.75f);
    buf.setSample (0, 999, 2.0f);
    buf.setSample (1, 10, -0.25f);

    EXPECT_EQ (buildSourcePeaks (buf, 1000, 10), (std::vector<float> { 0.25f, 0, 0.75f, 0, 0, 0, 0, 0, 0, 1.0f }));
    EXPECT_EQ (buildSourcePeaks (buf, 5, 10).size(), 5u); // more columns than samples
    EXPECT_TRUE (buildSourcePeaks (buf, 1001, 10).empty()); // buffer shorter than claimed
    EXPECT_TRUE (buildSourcePeaks (buf, 1000, 0).empty());
    EXPECT_TRUE (buildSourcePeaks (juce::AudioBuffer<float>(), 0, 10).empty());

    // View 250..270 over 4 columns of 5 samples; neighbours share one sample.
    EXPECT_EQ (buildSwellPeaks (buf, 1000, 250, 270, 4), (std::vector<float> { 0.5f, 0.75f, 0.75f, 0.0f }));
    // The view runs past the end: columns stop at the last sample.
    EXPECT_EQ (buildSwellPeaks (buf, 1000, 996, 1004, 4), (std::vector<float> { 0.0f, 1.0f }));
}

TEST (LaneMaths, FadeCurvesAndPlayheadStrips)
{
    const float t = 0.25f;
    const float want[] = { 0.25f, 0.0625f, 0.5f, 0.15625f, 0.3826834f, 0.25f };
    for (int c = 0; c < 6; ++c)
    {
        EXPECT_NEAR (fadeCurve (c, t), want[c], 1e-6f) << c;
        EXPECT_NEAR (fadeCurve (c, 0.0f), 0.0f, 1e-6f);
        EXPECT_NEAR (fadeCurve (c, 1.0f), 1.0f, 1e-6f);
    }

    EXPECT_EQ (playheadColumn (500, 636, 1000, 0, 1000), 318);
    EXPECT_EQ (playheadColumn (-1, 636, 1000, 0, 1000), std::nullopt);
    EXPECT_EQ (playheadColumn (1001, 636, 1000, 0, 1000), std::nullopt);
    EXPECT_EQ (playheadColumn (0, 636, 0, 0, 0), std::nullopt);
    EXPECT_EQ (playheadColumn (500, 636, 3000, 1000, 2000), std::nullopt); // outside the view
    EXPECT_EQ (playheadColumn (1500, 636, 3000, 1000, 2000), 318);
    EXPECT_EQ (playheadStrip (0, 636, 200), juce::Rectangle<int> (0, 0, 3, 200));
    EXPECT_EQ (playheadStrip (318, 636, 200), juce::Rectangle<int> (316, 0, 5, 200));
    EXPECT_EQ (playheadStrip (636, 636, 200), juce::Rectangle<int> (634, 0, 2, 200));
}

TEST (BarBeat, PositionsAndTransportLines)
{
    struct Case
    {
        double ppq;
        int num, den;
        const char* want;
    } cases[] = {
        { 8.0, 4, 4, "3.1" },
        { 4.5, 6, 8, "2.4" },
        { 7.99, 4, 4, "2.4" },
        { -4.0, 4, 4, "0.1" },
        { 3.0, 3, 0, "1.1" }, // a denominator below 2 counts as a whole note
        { 5.0, 0, 4, "1.1" }, // no bar length
        { std::numeric_limits<double>::quiet_NaN(), 4, 4, "1.1" },
        { 1.0e300, 4, 4, "250000000001.1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ppqToBarBeat (c.ppq, c.num, c.den), c.want) << c.ppq;

    EXPECT_EQ (sampleToBarBeat (96000, 48000.0, 120.0, 4, 4), "2.1");
    EXPECT_EQ (sampleToBarBeat (132300, 44100.0, 90.0, 3, 4), "2.2");
    EXPECT_EQ (sampleToBarBeat (96000, 0.0, 120.0, 4, 4), "96000 smp");
    EXPECT_EQ (sampleToBarBeat (96000, 48000.0, 0.0, 4, 4), "96000 smp");

    EXPECT_EQ (transportLine (120.0, 4, 4, false, 8.0), "120.0 BPM   4/4   STOP   3.1");
    EXPECT_EQ (transportLine (97.26, 6, 8, true, 4.5), "97.3 BPM   6/8   PLAY   2.4");
    EXPECT_EQ (locatorLine (true, 8.0, 16.0, 4, 4, 192000, false), "loop 3.1 - 5.1   2.0 bars   192000 smp");
    EXPECT_EQ (locatorLine (false, 0, 0, 4, 4, 0, true), "host locator unavailable");
    EXPECT_EQ (locatorLine (false, 0, 0, 4, 4, 0, false), "");
}
