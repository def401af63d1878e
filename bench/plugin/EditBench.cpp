/*
 * Times the edit stage by itself on a swell that is made up here rather than rendered. The
 * processor is first left to finish pending renders, then loadEverything overwrites its swell and
 * settings, and applyEdit runs repeatedly into one output buffer. The same thread clock then times
 * plain copies of that swell, and both results become the reported counters.
 */
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <random>
#include <time.h>

// The edit stage on a 2-bar swell at 120 BPM and 48 kHz (192000 samples) with
// every stage on. Reported as a real-time factor (seconds of swell per second
// of this thread's CPU time) and against a plain copy of the same swell.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kSwellLength = 192000;

// Counts only CPU time spent by the calling thread: sleeping and work on other threads do not
// show. Use differences between two readings.
double threadNanos()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec * 1.0e9 + (double) ts.tv_nsec;
}

juce::AudioBuffer<float> makeSwell()
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    juce::AudioBuffer<float> b (2, kSwellLength);
    // The noise ramps up linearly from silence to a peak of 0.5; halfway, at sample 96000, the
    // limit is 0.25.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSwellLength; ++i)
            b.setSample (c, i, 0.5f * d (rng) * (float) i / kSwellLength);
    return b;
}

void loadEverything (RevenantProcessor& p, const juce::AudioBuffer<float>& swell)
{
    std::lock_guard<RenderLock> lock (p.renderLock);
    p.studio.swellRawBuffer.makeCopyOf (swell);
    p.studio.swellBuffer.makeCopyOf (swell);
    p.studio.swellLength = kSwellLength;
    p.studio.swellBodyLength = kSwellLength - 24000;
    p.studio.swellTrimIn = 0;
    p.studio.swellTrimOut = kSwellLength;
    p.studio.fadeIn = 13440;
    p.studio.fadeOut = 384;
    p.studio.fadeInCurve = 4;
    p.studio.filterOn = true;
    p.studio.filterMotion = true;
    p.studio.filterMotionMode = 1;
    p.studio.filterCurve = 3;
    p.studio.filterSlope = 1;
    p.studio.hpfStart = 20.0f;
    p.studio.hpfEnd = 600.0f;
    p.studio.lpfStart = 3000.0f;
    p.studio.lpfEnd = 18000.0f;
    p.studio.filterDrive = 0.5f;
    p.settings.macros.reveal = 0.6f;
    p.settings.macros.damage = 0.4f;
    p.settings.macros.width = 0.9f;
    p.settings.macros.level = 0.7f;
    p.studio.swellValid = true;
}

void BM_ApplyEditEveryStage (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    RevenantProcessor p;
    p.prepareToPlay (kRate, 512);
    // Waits up to 5 s (500 * 10 ms) for a requested or running render, so that it does not overlap
    // with the swell loaded next.
    for (int i = 0; i < 500 && (p.studio.renderRequested.load() || p.studio.renderBusy.load()); ++i)
        juce::Thread::sleep (10);
    const auto swell = makeSwell();
    loadEverything (p, swell);

    juce::AudioBuffer<float> out (2, kSwellLength);
    double nanos = 0.0;
    int64_t runs = 0;
    for (auto _ : state)
    {
        // Set again on each pass, and before the clock is read, so the write is not timed.
        p.settings.flags.pullChanged = true; // the Pull re-shape runs too
        const double t0 = threadNanos();
        benchmark::DoNotOptimize (p.studio.applyEdit (out));
        nanos += threadNanos() - t0;
        ++runs;
    }

    // Baseline in the same run: copying the swell into the output buffer.
    const double c0 = threadNanos();
    constexpr int copies = 50;
    for (int k = 0; k < copies; ++k)
    {
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, 0, swell, c, 0, kSwellLength);
        // Makes the compiler treat the copied samples as used, so that it cannot drop repeated
        // copies.
        benchmark::ClobberMemory();
    }
    const double copyNanos = (threadNanos() - c0) / copies;

    const double perRun = nanos / (double) runs;
    // Swell seconds over CPU seconds: the swell lasts 4 s, so 20 ms per run would give 200.
    state.counters["realtime_factor"] = (kSwellLength / kRate) / (perRun * 1.0e-9);
    state.counters["ratio_to_copy"] = perRun / copyNanos;
}
} // namespace

BENCHMARK (BM_ApplyEditEveryStage)->Unit (benchmark::kMillisecond)->Iterations (20);
