/*
 * Times the Vault page drawn in software, without a window on screen. A fixture fills the page
 * with synthetic audio, then each benchmark either paints the page into an image or hands a lane a
 * buffer again to have its peaks rebuilt. The fill benchmark uses an image of the same size as the
 * page paints, so its time is the floor to compare them with.
 */
#include "editor/NanoUI.h"
#include "editor/VaultPage.h"

#include <benchmark/benchmark.h>

#include <cmath>

// Cost of the Vault page: a full paint, the peak building of both lanes on a one-minute stereo
// source, and a playhead tick (two strips repainted). Read each against the same-run baseline.
namespace
{
constexpr double kRate = 48000.0;

juce::AudioBuffer<float> noiseBuffer (int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    juce::Random rng (3);
    // The noise is shaped by a slow sine with a period of about 62,800 samples (1.3 s), so the
    // peaks rise and fall along the lane. The fixed seed keeps the content the same from run to
    // run.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, (rng.nextFloat() * 2.0f - 1.0f) * (float) std::sin (i * 0.0001));
    return b;
}

// Holds the page together with what it points to: the lanes are given the addresses of source and
// swell, so these buffers must stay in place and keep their size while a benchmark paints. Source
// is 2,880,000 samples per channel, swell 192,000 (4 s).
struct VaultFixture
{
    NanoUI::NanoLNF lnf;
    VaultPage page;
    juce::AudioBuffer<float> source = noiseBuffer ((int) (kRate * 60.0));
    juce::AudioBuffer<float> swell = noiseBuffer (192000);

    VaultFixture()
    {
        page.setLookAndFeel (&lnf);
        VaultBanksPlate::SlotList list;
        list.slots[0] = { 1, "Vox Take", source.getNumSamples(), kRate };
        page.banks.setSlotList (list);
        page.swell.sourceLane().setSource (&source, source.getNumSamples(), kRate);
        page.swell.swellLane().setGrid (2.0, 4);
        page.swell.swellLane().setSwell (&swell, swell.getNumSamples(), kRate);
        page.swell.swellLane().setEdit ({ 0, 192000, 24000, 9600 });
        page.swell.setStatus ("Playing swell");
    }
    // Detaches the look and feel while both objects still exist, as the page does not own it.
    ~VaultFixture() { page.setLookAndFeel (nullptr); }
};

void BM_Lanes_Baseline_FillImage (benchmark::State& state)
{
    juce::Image img (juce::Image::ARGB, 1320, 752, false);
    for (auto _ : state)
    {
        juce::Graphics g (img);
        g.fillAll (juce::Colour (0xFF101010));
        benchmark::DoNotOptimize (img.getPixelAt (1, 1));
    }
}
BENCHMARK (BM_Lanes_Baseline_FillImage)->Unit (benchmark::kMillisecond);

void BM_VaultPage_Paint (benchmark::State& state)
{
    VaultFixture f;
    juce::Image img (juce::Image::ARGB, 1320, 752, true);
    for (auto _ : state)
    {
        juce::Graphics g (img);
        f.page.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (img.getPixelAt (500, 400));
    }
}
BENCHMARK (BM_VaultPage_Paint)->Unit (benchmark::kMillisecond);

// The first paint after opening the page or resizing the window also draws the cached backdrop.
void BM_VaultPage_PaintCold (benchmark::State& state)
{
    VaultFixture f;
    juce::Image img (juce::Image::ARGB, 1320, 752, true);
    for (auto _ : state)
    {
        // Reaches the backdrop by index, so this depends on it staying the page's first child.
        // Without the repaint call the loop would time the same warm paint as BM_VaultPage_Paint.
        f.page.getChildComponent (0)->repaint();
        juce::Graphics g (img);
        f.page.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (img.getPixelAt (500, 400));
    }
}
BENCHMARK (BM_VaultPage_PaintCold)->Unit (benchmark::kMillisecond);

void BM_SourceLane_Peaks60sStereo (benchmark::State& state)
{
    VaultFixture f;
    auto& lane = f.page.swell.sourceLane();
    for (auto _ : state)
    {
        // The fixture already set this same buffer, so the loop measures peak building only as
        // long as the setter does not skip a repeated source.
        lane.setSource (&f.source, f.source.getNumSamples(), kRate);
        benchmark::DoNotOptimize (lane.getPeaks().data());
    }
}
BENCHMARK (BM_SourceLane_Peaks60sStereo)->Unit (benchmark::kMillisecond);

void BM_SwellLane_Peaks60sStereo (benchmark::State& state)
{
    VaultFixture f;
    auto& lane = f.page.swell.swellLane();
    for (auto _ : state)
    {
        // Uses the one-minute source instead of the 4 s swell, so the result can be set beside
        // that of the source lane.
        lane.setSwell (&f.source, f.source.getNumSamples(), kRate);
        benchmark::DoNotOptimize (lane.getPeaks().data());
    }
}
BENCHMARK (BM_SwellLane_Peaks60sStereo)->Unit (benchmark::kMillisecond);

// One tick while the swell plays: the playhead moves and the window repaints the strip it left
// and the strip it entered, each through the whole component tree above it.
void BM_SwellPlayhead_Tick (benchmark::State& state)
{
    VaultFixture f;
    auto& lane = f.page.swell.swellLane();
    juce::Image img (juce::Image::ARGB, 1320, 752, true);
    // Strips are computed in the lane's own coordinates; this offset moves them into the page's,
    // where the painting starts.
    const auto laneInPage = f.page.getLocalArea (&lane, lane.getLocalBounds());
    int position = 0;
    for (auto _ : state)
    {
        const int old = position;
        position = (position + 1600) % 192000; // 33 ms at 48 kHz
        lane.setPlayhead (position);
        for (const int p : { old, position })
        {
            // The view spans the whole swell, 0 to 192000. No column comes back for a position
            // with nothing to draw, and that strip is skipped.
            const auto col = lanes::playheadColumn (p, lane.getWidth(), 192000, 0, 192000);
            if (! col)
                continue;
            // Each strip needs its own context: clip regions intersect, so a shared one would
            // leave only the overlap of the two strips.
            juce::Graphics g (img);
            g.reduceClipRegion (lanes::playheadStrip (*col, lane.getWidth(), lane.getHeight()) + laneInPage.getPosition());
            f.page.paintEntireComponent (g, false);
        }
        benchmark::DoNotOptimize (img.getPixelAt (500, 400));
    }
}
BENCHMARK (BM_SwellPlayhead_Tick)->Unit (benchmark::kMicrosecond);
} // namespace
