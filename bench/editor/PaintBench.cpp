/*
 * Times the painting of the front page and its scopes into off-screen images, at scale 1 and, for
 * some, scale 2. The fixture gives the page a fixed state and synthetic envelopes, and paintInto
 * does the drawing for the page and scope benchmarks alike. The scope is measured both with a live
 * feed and with the stored envelopes.
 */
#include "editor/FrontPage.h"

#include <benchmark/benchmark.h>

#include <cmath>

// Paint cost of the front page and the scopes, drawn into software images.
// Each family has a same-run baseline (filling the image) to read ratios against.
namespace
{
struct FrontFixture
{
    NanoUI::NanoLNF lnf;
    FrontPage page;

    FrontFixture()
    {
        FrontPanelState s;
        s.reverbFlavor = 1;
        s.delayFlavor = 2;
        s.delayBlend = 0.3f;
        page.sync (s);
        page.setLookAndFeel (&lnf);
        std::vector<float> env (900);
        // The envelope swings between 0.1 and 0.9, about seven cycles over 900 points, giving the
        // scope a real curve to draw.
        for (size_t i = 0; i < env.size(); ++i)
            env[i] = 0.5f + 0.4f * std::sin ((float) i * 0.05f);
        page.live.scope.inputEnv = page.live.scope.leadEnv = page.live.scope.tailEnv = env;
        page.live.scope.inputSeconds = 2.0;
        page.live.scope.leadSeconds = 1.5;
        page.live.scope.tailSeconds = 0.7;
    }
    ~FrontFixture() { page.setLookAndFeel (nullptr); }
};

// Opens a new context on each call, so the scale does not build up over iterations. The image must
// already have the scaled size: at scale 2 the page needs 2640 by 1504.
void paintInto (juce::Component& c, juce::Image& img, float scale)
{
    juce::Graphics g (img);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, false);
}

// Scale 2 fills four times the pixels of scale 1, so compare equal scales. The image has the
// page's size; the scope benchmarks draw into images of the scope's own size.
void BM_Baseline_FillImage (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    juce::Image img (juce::Image::ARGB, juce::roundToInt (1320 * scale), juce::roundToInt (752 * scale), false);
    for (auto _ : state)
    {
        juce::Graphics g (img);
        g.fillAll (juce::Colour (0xFF101010));
        benchmark::DoNotOptimize (img.getPixelAt (1, 1));
    }
}
BENCHMARK (BM_Baseline_FillImage)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

void BM_FrontPage_Paint (benchmark::State& state)
{
    FrontFixture f;
    const float scale = (float) state.range (0);
    juce::Image img (juce::Image::ARGB, juce::roundToInt (1320 * scale), juce::roundToInt (752 * scale), true);
    for (auto _ : state)
    {
        paintInto (f.page, img, scale);
        benchmark::DoNotOptimize (img.getPixelAt (1, 1));
    }
}
BENCHMARK (BM_FrontPage_Paint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// What the timer repaints 30 times a second while Live Preverb is on.
void BM_LiveScope_Repaint (benchmark::State& state)
{
    FrontFixture f;
    auto& scope = f.page.live.scope;
    scope.showLive = true;
    float phase = 0.0f;
    // Writes exactly kFeedPoints values between 0.05 and 0.95. The phase moves on with each call,
    // so successive repaints get a changed curve instead of the same one.
    scope.feed = [&] (float* v)
    {
        for (int i = 0; i < EvidenceScope::kFeedPoints; ++i)
            v[i] = 0.5f + 0.45f * std::sin (phase + (float) i * 0.07f);
        phase += 0.1f;
    };
    const float scale = (float) state.range (0);
    juce::Image img (juce::Image::ARGB, juce::roundToInt ((float) scope.getWidth() * scale), juce::roundToInt ((float) scope.getHeight() * scale), true);
    for (auto _ : state)
    {
        paintInto (scope, img, scale);
        benchmark::DoNotOptimize (img.getPixelAt (1, 1));
    }
}
BENCHMARK (BM_LiveScope_Repaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

void BM_VaultLiveScope_Repaint (benchmark::State& state)
{
    NanoUI::NanoLNF lnf;
    LiveScope scope;
    scope.setSize (640, 150);
    // A constant level, so the feed itself costs next to nothing and the curve is flat.
    scope.feed = [] (float* v) { std::fill (v, v + EvidenceScope::kFeedPoints, 0.4f); };
    juce::Image img (juce::Image::ARGB, 640, 150, true);
    for (auto _ : state)
    {
        paintInto (scope, img, 1.0f);
        benchmark::DoNotOptimize (img.getPixelAt (1, 1));
    }
}
BENCHMARK (BM_VaultLiveScope_Repaint)->Unit (benchmark::kMicrosecond);

// Paints the fixture's scope as it stands, with no feed installed and showLive left alone, as a
// counterpart to BM_LiveScope_Repaint at scale 1.
void BM_EvidenceScope_ClipView (benchmark::State& state)
{
    FrontFixture f;
    auto& scope = f.page.live.scope;
    juce::Image img (juce::Image::ARGB, scope.getWidth(), scope.getHeight(), true);
    for (auto _ : state)
    {
        paintInto (scope, img, 1.0f);
        benchmark::DoNotOptimize (img.getPixelAt (1, 1));
    }
}
BENCHMARK (BM_EvidenceScope_ClipView)->Unit (benchmark::kMicrosecond);
} // namespace
