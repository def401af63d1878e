#include "Snapshot.h"
#include "editor/EvidenceScope.h"
#include "editor/NanoUI.h"

#include <gtest/gtest.h>

namespace
{
// A plain planar buffer the views can point at.
struct Audio
{
    std::vector<std::vector<float>> data;
    std::vector<const float*> ptrs;

    Audio (int channels, int samples, float value = 0.0f) : data ((size_t) channels, std::vector<float> ((size_t) samples, value))
    {
        for (auto& ch : data)
            ptrs.push_back (ch.data());
    }
    EnvelopeSource view() const { return { ptrs.data(), (int) ptrs.size(), (int) data.empty() ? 0 : (int) data[0].size() }; }
};

EvidenceSourceView sourceView (const Audio& a, int trimIn, int trimOut, double rate = 48000.0)
{
    EvidenceSourceView v;
    v.buffer = a.view();
    v.identity = &a;
    v.slotSamples = v.buffer.numSamples;
    v.trimIn = trimIn;
    v.trimOut = trimOut;
    v.slotRate = rate;
    v.sessionRate = 44100.0;
    return v;
}

EvidenceSwellView swellView (const Audio& a, int landing, double rate = 48000.0)
{
    EvidenceSwellView v;
    v.printed = true;
    v.buffer = a.view();
    v.length = v.buffer.numSamples;
    v.trimIn = 0;
    v.trimOut = v.length;
    v.landing = landing;
    v.rate = rate;
    return v;
}

// An envelope's fill as it lands on the scope's inset.
juce::Colour fillOf (juce::Colour c) { return NanoUI::kInset.overlaidWith (c.withAlpha ((juce::uint8) 0x33)); }

constexpr int kScopeW = 1112, kScopeH = 100, kPlotW = kScopeW - 16;
} // namespace

TEST (EvidenceScope, FormatTimeEdges)
{
    const struct
    {
        double s;
        const char* text;
    } cases[] = { { 0.0, "0 ms" }, { 0.35, "350 ms" }, { 0.9994, "999 ms" }, { 1.0, "1.00 s" }, { 1.5, "1.50 s" }, { 59.996, "60.00 s" } };
    for (auto& c : cases)
        EXPECT_EQ (EvidenceScope::formatTime (c.s), juce::String (c.text)) << c.s;
}

TEST (EvidenceScope, EnvelopePointsCoverEverySampleAndClip)
{
    Audio a (2, 1000);
    a.data[1][999] = -3.0f; // last sample, second channel, beyond full scale
    a.data[0][0] = 0.25f;
    auto env = measureEnvelope (a.view(), 0, 1000);
    ASSERT_EQ (env.size(), (size_t) kEnvelopePoints);
    EXPECT_FLOAT_EQ (env.front(), 0.25f);
    EXPECT_FLOAT_EQ (env.back(), 1.0f);

    // fewer samples than points: each point still reads one sample
    Audio b (1, 3);
    b.data[0] = { 0.1f, -0.5f, 0.9f };
    auto short3 = measureEnvelope (b.view(), 1, 2);
    ASSERT_EQ (short3.size(), (size_t) kEnvelopePoints);
    EXPECT_FLOAT_EQ (short3.front(), 0.5f);
    EXPECT_FLOAT_EQ (short3.back(), 0.9f);

    EXPECT_TRUE (measureEnvelope (b.view(), 0, 1).empty());
    EXPECT_TRUE (measureEnvelope (b.view(), 2, 2).empty()); // would run past the end
}

TEST (EvidenceScope, LayerWidthsForTheTypicalAndEdgeCases)
{
    const int R = 90;
    const struct
    {
        double s[3];
        int w[3];
    } cases[] = {
        { { 2.0, 0.0, 0.0 }, { kPlotW - 2 * R, R, R } },                  // source, no print
        { { 1.0, 1.0, 0.0 }, { (kPlotW - R) / 2, (kPlotW - R) / 2, R } }, // landing at the very end
        { { 1.0, 0.0, 1.0 }, { (kPlotW - R) / 2, R, (kPlotW - R) / 2 } }, // landing at the start
        { { 1.0, 1.0, 2.0 }, { 274, 274, 548 } },
        { { 100.0, 0.001, 0.001 }, { 1096, 2, 2 } }, // tiny layers never vanish
    };
    for (auto& c : cases)
    {
        int x[3], w[3];
        EvidenceScope::layoutSegments (kPlotW, c.s, x, w);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (w[i], c.w[i]) << c.s[0] << "/" << c.s[1] << "/" << c.s[2] << " layer " << i;
        EXPECT_EQ (x[0], 8);
        EXPECT_EQ (x[1], 8 + w[0]);
        EXPECT_EQ (x[2], 8 + w[0] + w[1]);
    }

    // a narrow scope: the swell layers keep a third of the plot between them
    int x[3], w[3];
    const double s[3] = { 1.0, 0.0, 0.0 };
    EvidenceScope::layoutSegments (40, s, x, w);
    EXPECT_EQ (w[1], 8);
    EXPECT_EQ (w[0], 24);
}

TEST (EvidenceScope, InputLayerIsCachedBySelection)
{
    EvidenceScope scope;
    EvidenceLayers layers;
    Audio src (2, 48000, 0.5f);
    Audio none (0, 0);
    EvidenceSwellView noSwell;

    layers.refresh (sourceView (src, 0, 24000), noSwell, scope);
    EXPECT_EQ (layers.inputMeasurements(), 1);
    EXPECT_DOUBLE_EQ (scope.inputSeconds, 0.5);
    EXPECT_EQ (scope.inputEnv.size(), (size_t) kEnvelopePoints);

    layers.refresh (sourceView (src, 0, 24000, 48000.3), noSwell, scope); // same within half a hertz
    EXPECT_EQ (layers.inputMeasurements(), 1);

    layers.refresh (sourceView (src, 100, 24100), noSwell, scope); // moved selection
    EXPECT_EQ (layers.inputMeasurements(), 2);

    auto reloaded = sourceView (src, 100, 24100);
    reloaded.contentStamp = 7; // new audio in the same slot with the same trims
    layers.refresh (reloaded, noSwell, scope);
    EXPECT_EQ (layers.inputMeasurements(), 3);

    layers.refresh (sourceView (src, 500, 500), noSwell, scope); // empty selection: nothing counts
    EXPECT_TRUE (scope.inputEnv.empty());
    EXPECT_EQ (scope.inputSeconds, 0.0);
    layers.refresh (reloaded, noSwell, scope); // forgotten, so measured again
    EXPECT_EQ (layers.inputMeasurements(), 4);

    // the selection needs more samples than the buffer holds from trim in: measured from what exists
    Audio shortBuf (1, 1000, 0.5f);
    auto beyond = sourceView (shortBuf, 999, 5000);
    beyond.slotSamples = 5000;
    layers.refresh (beyond, noSwell, scope);
    EXPECT_TRUE (scope.inputEnv.empty());
    EXPECT_NEAR (scope.inputSeconds, 4001 / 48000.0, 1e-9);
}

TEST (EvidenceScope, SwellLayersSplitAtTheLanding)
{
    EvidenceScope scope;
    EvidenceLayers layers;
    Audio swell (2, 96000, 0.25f);
    EvidenceSourceView noSource;

    const struct
    {
        int landing;
        double lead, tail;
        bool leadEnv, tailEnv;
    } cases[] = {
        { 72000, 1.5, 0.5, true, true },
        { 96000, 2.0, 0.0, true, false }, // landing at the very end
        { 0, 0.0, 2.0, false, true },     // landing at the start
        { -50, 0.0, 2.0, false, true },
        { 96001, 2.0, 0.0, true, false },
    };
    for (auto& c : cases)
    {
        layers.refresh (noSource, swellView (swell, c.landing), scope);
        EXPECT_DOUBLE_EQ (scope.leadSeconds, c.lead) << c.landing;
        EXPECT_DOUBLE_EQ (scope.tailSeconds, c.tail) << c.landing;
        EXPECT_EQ (! scope.leadEnv.empty(), c.leadEnv) << c.landing;
        EXPECT_EQ (! scope.tailEnv.empty(), c.tailEnv) << c.landing;
    }

    auto busy = swellView (swell, 72000);
    busy.renderBusyOrRequested = true;
    layers.refresh (noSource, busy, scope);
    EXPECT_EQ (scope.leadSeconds + scope.tailSeconds, 0.0);
    EXPECT_TRUE (scope.leadEnv.empty() && scope.tailEnv.empty());

    auto trimmed = swellView (swell, 72000, 0.0); // unknown rate falls back to 48 kHz
    trimmed.trimIn = 48000;
    trimmed.trimOut = 84000;
    layers.refresh (noSource, trimmed, scope);
    EXPECT_DOUBLE_EQ (scope.leadSeconds, 0.5);
    EXPECT_DOUBLE_EQ (scope.tailSeconds, 0.25);

    auto inverted = swellView (swell, 72000);
    inverted.trimIn = 90000;
    inverted.trimOut = 10; // trim out before trim in: runs to the end
    layers.refresh (noSource, inverted, scope);
    EXPECT_DOUBLE_EQ (scope.leadSeconds, 0.0);
    EXPECT_DOUBLE_EQ (scope.tailSeconds, 6000 / 48000.0);
}

TEST (EvidenceScope, PaintsIdleEvidenceAndLayers)
{
    EvidenceScope scope;
    scope.setSize (kScopeW, kScopeH);

    auto idle = snap::saveAtScales (scope, "evidence_scope_idle");
    // nothing loaded: no layer colour in the plot, the inset fill everywhere else
    EXPECT_EQ (snap::countNear (idle[1], { 8, 30, kPlotW, 40 }, NanoUI::kViolet, 60), 0);
    EXPECT_LT (snap::colourDistance (snap::probe (idle[1], 40, 80), NanoUI::kInset), 12);

    Audio src (1, 48000, 0.6f);
    EvidenceLayers layers;
    layers.refresh (sourceView (src, 0, 48000), {}, scope);
    auto withSource = snap::saveAtScales (scope, "evidence_scope_source_only");
    EXPECT_EQ (scope.segW[0], kPlotW - 180);
    EXPECT_EQ (scope.segW[1], 90);
    // violet envelope fill inside INPUT, none inside the idle PREVERB LEAD column
    const int plotMid = 6 + 16 + (kScopeH - 12 - 32) / 2;
    EXPECT_GT (snap::countNear (withSource[1], { 40, plotMid - 10, 200, 20 }, fillOf (NanoUI::kViolet), 20), 3000);
    EXPECT_GT (snap::countNear (withSource[2], { 40, plotMid - 10, 200, 20 }, fillOf (NanoUI::kViolet), 20, 2.0f), 12000);
    EXPECT_EQ (snap::countNear (withSource[1], { scope.segX[1] + 4, plotMid - 10, 80, 20 }, fillOf (NanoUI::kViolet), 20), 0);

    scope.showLive = true;
    scope.feed = [] (float* v)
    {
        for (int i = 0; i < EvidenceScope::kFeedPoints; ++i)
            v[i] = (float) i / EvidenceScope::kFeedPoints;
    };
    auto live = snap::saveAtScales (scope, "evidence_scope_live");
    // the live envelope grows to the right: cyan near the right edge above the centre line
    EXPECT_GT (snap::countNear (live[1], { kScopeW - 60, 28, 40, 10 }, fillOf (NanoUI::kCyan), 20), 200);
    EXPECT_EQ (snap::countNear (live[1], { 130, 28, 40, 10 }, fillOf (NanoUI::kCyan), 20), 0); // right of the LIVE OUTPUT label
}

TEST (LiveScope, DrawsFrameAlwaysAndEnvelopeOnlyWithAFeed)
{
    LiveScope scope;
    scope.setSize (600, 120);
    auto empty = snap::render (scope, 1.0f);
    EXPECT_EQ (snap::countNear (empty, { 20, 20, 560, 80 }, juce::Colour (0xFF7AD1FF), 60), 0);

    scope.feed = [] (float* v) { std::fill (v, v + EvidenceScope::kFeedPoints, 0.5f); };
    auto full = snap::saveAtScales (scope, "live_scope");
    // half-level envelope: coloured at the centre, frame colour near the top
    EXPECT_GT (snap::colourDistance (snap::probe (full[1], 300, 80), juce::Colour (0xFF0E1218)), 100);
    EXPECT_LT (snap::colourDistance (snap::probe (full[1], 300, 30), juce::Colour (0xFF0E1218)), 12);
}
