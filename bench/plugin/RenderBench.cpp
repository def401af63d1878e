/*
 * Times whole swell renders for four pairings of delay and reverb, and a memory copy to set them
 * against. makeProcessor fixes tempo, settings, knob defaults and a noise source by writing them
 * directly into the processor, and renderSwell then calls regenerateSwell on that one processor
 * for each pass. The lengths of the swell and its tail are reported too, since render time depends
 * on how much audio is made.
 */
#include "PluginProcessor.h"
#include "engines/layout/KnobLayouts.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstring>

// A 2-bar swell at 120 BPM and 48 kHz from a 4 s source, rendered on the calling
// thread as the render thread would. Compare with CopySource, a plain copy of
// the same source, for a machine-independent ratio.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kSourceLength = 4 * 48000;

juce::AudioBuffer<float> makeSource()
{
    juce::AudioBuffer<float> b (2, kSourceLength);
    juce::Random r (7);
    // Two seconds of noise peaking at 0.3, then two seconds at a fifth of that, 0.06. The fixed
    // seed gives the renders and the copy the same samples.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSourceLength; ++i)
            b.setSample (c, i, 0.3f * (2.0f * r.nextFloat() - 1.0f) * (i < kSourceLength / 2 ? 1.0f : 0.2f));
    return b;
}

std::unique_ptr<RevenantProcessor> makeProcessor (int delayFlavor, int reverbFlavor, int routing)
{
    auto p = std::make_unique<RevenantProcessor>();
    p->prepareToPlay (kRate, 512);
    p->transport.hostBpm = 120.0;
    p->transport.hostNumerator = 4;
    p->transport.hostDenominator = 4;
    p->studio.swellBars = 2.0f;
    p->settings.chain.routingMode = routing;
    p->settings.chain.delayFlavor = delayFlavor;
    p->settings.chain.reverbFlavor = reverbFlavor;
    p->settings.chain.delayBlend = 0.0f;
    p->settings.chain.reverbBlend = 1.0f;
    p->settings.chain.pitchSemitones = 0.0f;
    p->settings.macros.ghost = 0.0f;
    p->settings.macros.tail = 0.35f;
    p->settings.macros.ringout = 0.35f;
    const auto dl = delayKnobLayout (delayFlavor);
    // The knobs start at the defaults of the chosen flavour, so a different flavour also brings
    // different knob values.
    for (int i = 0; i < dl.size(); ++i)
        p->settings.knobs.delay[(size_t) i] = dl[i].defaultValue;
    const auto rl = reverbKnobLayout (reverbFlavor);
    for (int i = 0; i < rl.size(); ++i)
        p->settings.knobs.reverb[(size_t) i] = rl[i].defaultValue;

    // Held until the function returns. Returning p moves the pointer, not the processor, so the
    // lock being released still exists.
    std::lock_guard<RenderLock> lock (p->renderLock);
    auto& slot = p->vault.sources[0];
    slot.audio = makeSource();
    slot.numSamples = kSourceLength;
    slot.status = VaultSlot::statusSource;
    slot.sampleRate = kRate;
    p->vault.activeSource = 0;
    p->vault.viewingPrint = false;
    p->vault.trimIn = 0;
    p->vault.trimOut = kSourceLength;
    p->vault.tailStart = -1;
    return p;
}

void renderSwell (benchmark::State& state, int delayFlavor, int reverbFlavor, int routing)
{
    // Declared before the processor so that JUCE is shut down after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto p = makeProcessor (delayFlavor, reverbFlavor, routing);
    for (auto _ : state)
    {
        p->studio.regenerateSwell();
        benchmark::DoNotOptimize (p->studio.swellBuffer.getReadPointer (0));
    }
    // Checked once after the loop, so it tells how the last render left the swell.
    if (! p->studio.swellValid.load())
        state.SkipWithError ("render failed");
    state.counters["swell_s"] = p->studio.swellLength.load() / kRate;
    state.counters["tail_s"] = p->studio.tailBuffer.getNumSamples() / kRate;
}

// The numbers are delay flavour, reverb flavour and routing. The first three differ only in the
// reverb; the fourth keeps the reverb of the first and changes delay and routing.
void BM_VelvetHallFitted (benchmark::State& s) { renderSwell (s, 0, 1, 0); }
void BM_GhostShimmer (benchmark::State& s) { renderSwell (s, 0, 3, 0); }
void BM_RustSpring (benchmark::State& s) { renderSwell (s, 0, 5, 0); }
void BM_ReelEchoIntoVelvetHall (benchmark::State& s) { renderSwell (s, 1, 1, 2); }

void BM_CopySource (benchmark::State& state)
{
    const auto src = makeSource();
    juce::AudioBuffer<float> dest (2, kSourceLength);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            std::memcpy (dest.getWritePointer (c), src.getReadPointer (c), sizeof (float) * kSourceLength);
        benchmark::ClobberMemory();
    }
}

BENCHMARK (BM_VelvetHallFitted)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_GhostShimmer)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_RustSpring)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ReelEchoIntoVelvetHall)->Unit (benchmark::kMillisecond)->Iterations (3);
// Reported in microseconds, the renders in milliseconds: multiply a render's figure by 1000 before
// dividing by this one.
BENCHMARK (BM_CopySource)->Unit (benchmark::kMicrosecond);
} // namespace
