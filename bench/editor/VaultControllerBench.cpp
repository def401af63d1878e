/*
 * Times keeping the Vault page up to date and drawing it off-screen. BoundVault writes a noise
 * source and a noise swell straight into the processor, then attaches a controller and refreshes
 * it once, so first-time work stays out of the timed loops. The benchmarks other than the
 * image-fill baseline build a BoundVault of their own and drive it through tick, a refresh call or
 * a direct paint of the page into an image.
 */
#include "PluginProcessor.h"
#include "editor/NanoUI.h"
#include "editor/VaultController.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The Vault bound to a real processor: one editor tick while a swell plays (the tick and the two
// playhead strips it repaints), a full page paint, and the two lane refreshes on a one-minute
// stereo source. Read each against the same-run baseline (filling a page-sized image).
namespace
{
constexpr double kRate = 48000.0;

// Uniform noise under a slow sine, so the peaks vary along the lane: the sine repeats about every
// 62832 samples, 1.3 s at 48 kHz. The seed is fixed, so runs see the same audio; one generator
// feeds both channels, so they differ.
void fillNoise (juce::AudioBuffer<float>& b, int samples)
{
    b.setSize (2, samples);
    juce::Random rng (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, (rng.nextFloat() * 2.0f - 1.0f) * (float) std::sin (i * 0.0001));
}

// Member order matters: vault is declared last and so destroyed first, while the processor and
// look-and-feel it was given still exist.
struct BoundVault
{
    RevenantProcessor processor;
    NanoUI::NanoLNF lnf;
    std::unique_ptr<VaultController> vault;

    explicit BoundVault (int swellSamples = 192000)
    {
        processor.prepareToPlay (kRate, 512);
        {
            // Audio, lengths and flags go in under one hold of the lock; the inner scope releases
            // it before the controller is built.
            std::lock_guard<RenderLock> lock (processor.renderLock);
            auto& slot = processor.vault.sources[0];
            fillNoise (slot.audio, (int) (kRate * 60.0));
            slot.numSamples = slot.audio.getNumSamples();
            slot.sampleRate = kRate;
            slot.status = VaultSlot::statusSource;
            slot.name = "Minute";
            processor.vault.activeSource = 0;
            processor.vault.selectWholeActiveSource();

            auto& s = processor.studio;
            fillNoise (s.swellBuffer, swellSamples);
            s.swellLength = swellSamples;
            // The default 192000 samples give a body of 172800, leaving 19200 (0.4 s) after it.
            s.swellBodyLength = swellSamples * 9 / 10;
            s.swellRate = kRate;
            s.swellTrimIn = 0;
            s.swellTrimOut = swellSamples;
            s.fadeIn = 2400;
            s.fadeOut = 4800;
            s.swellValid = true;
        }
        vault = std::make_unique<VaultController> (processor, VaultController::Hooks {});
        vault->getPage().setLookAndFeel (&lnf);
        vault->refreshWaveform();
        vault->refreshSwellCanvas();
        vault->rebuildSlotList();
        vault->tick();
    }
    // This body runs before the members are destroyed, so the page lets go of lnf while it still
    // exists.
    ~BoundVault() { vault->getPage().setLookAndFeel (nullptr); }
};

void BM_VaultController_Baseline_FillImage (benchmark::State& state)
{
    juce::Image img (juce::Image::ARGB, 1320, 752, false);
    for (auto _ : state)
    {
        juce::Graphics g (img);
        g.fillAll (juce::Colour (0xFF101010));
        benchmark::DoNotOptimize (img.getPixelAt (1, 1));
    }
}
BENCHMARK (BM_VaultController_Baseline_FillImage)->Unit (benchmark::kMillisecond);

// A tick while the swell audition plays with the moving filter on: read-outs, play buttons,
// the playhead moved and the filter knobs following; then the two strips painted.
void BM_VaultController_TickWhileSwellPlays (benchmark::State& state)
{
    BoundVault f;
    auto& a = f.processor.audition;
    auto& s = f.processor.studio;
    s.filterOn = true;
    s.filterMotion = true;
    a.auditionKind = AuditionPlayer::kindPrintedSwell;
    a.auditionLength = 192000;
    a.auditionPos = 0;
    a.auditionPlaying = true;
    auto& page = f.vault->getPage();
    auto& lane = page.swell.swellLane();
    // The strips are in lane coordinates but the page is what gets painted, so the clip below adds
    // this position.
    const auto laneInPage = page.getLocalArea (&lane, lane.getLocalBounds());
    juce::Image img (juce::Image::ARGB, 1320, 752, true);
    int position = 0;
    for (auto _ : state)
    {
        const int old = position;
        position = (position + 1600) % 192000; // 33 ms at 48 kHz
        a.auditionPos = position;
        f.vault->tick();
        // The old strip is painted to wipe the playhead, the new one to draw it. Each has its own
        // Graphics because reduceClipRegion can only narrow: with a shared one, the second strip
        // would be cut to its overlap with the first.
        for (const int p : { old, position })
            if (const auto col = lanes::playheadColumn (p, lane.getWidth(), 192000, 0, 192000))
            {
                juce::Graphics g (img);
                g.reduceClipRegion (lanes::playheadStrip (*col, lane.getWidth(), lane.getHeight()) + laneInPage.getPosition());
                page.paintEntireComponent (g, false);
            }
        benchmark::DoNotOptimize (img.getPixelAt (500, 400));
    }
    a.auditionPlaying = false;
}
BENCHMARK (BM_VaultController_TickWhileSwellPlays)->Unit (benchmark::kMicrosecond);

// The tick alone, nothing to repaint: the cost every 33 ms while the window is open.
void BM_VaultController_IdleTick (benchmark::State& state)
{
    BoundVault f;
    for (auto _ : state)
        f.vault->tick();
}
BENCHMARK (BM_VaultController_IdleTick)->Unit (benchmark::kMicrosecond);

void BM_VaultController_PagePaint1x (benchmark::State& state)
{
    // The Graphics below carries no scale, so one logical unit is one image pixel.
    BoundVault f;
    juce::Image img (juce::Image::ARGB, 1320, 752, true);
    for (auto _ : state)
    {
        juce::Graphics g (img);
        f.vault->getPage().paintEntireComponent (g, false);
        benchmark::DoNotOptimize (img.getPixelAt (500, 400));
    }
}
BENCHMARK (BM_VaultController_PagePaint1x)->Unit (benchmark::kMillisecond);

void BM_VaultController_RefreshWaveform60sStereo (benchmark::State& state)
{
    BoundVault f;
    for (auto _ : state)
    {
        f.vault->refreshWaveform();
        benchmark::DoNotOptimize (f.vault->getPage().swell.sourceLane().getPeaks().data());
    }
}
BENCHMARK (BM_VaultController_RefreshWaveform60sStereo)->Unit (benchmark::kMillisecond);

void BM_VaultController_RefreshSwellCanvas60sStereo (benchmark::State& state)
{
    // 60 s is 2880000 samples, the same length as the source, so the two lane refreshes can be
    // compared.
    BoundVault f ((int) (kRate * 60.0));
    for (auto _ : state)
    {
        f.vault->refreshSwellCanvas();
        benchmark::DoNotOptimize (f.vault->getPage().swell.swellLane().getPeaks().data());
    }
}
BENCHMARK (BM_VaultController_RefreshSwellCanvas60sStereo)->Unit (benchmark::kMillisecond);
} // namespace
