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
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSwellLength; ++i)
            b.setSample (c, i, 0.5f * d (rng) * (float) i / kSwellLength);
    return b;
}

void loadEverything (RevenantProcessor& p, const juce::AudioBuffer<float>& swell)
{
    std::lock_guard<std::mutex> lock (p.renderLock);
    p.swellRawBuffer.makeCopyOf (swell);
    p.swellBuffer.makeCopyOf (swell);
    p.swellLength = kSwellLength;
    p.swellBodyLength = kSwellLength - 24000;
    p.swellTrimIn = 0;
    p.swellTrimOut = kSwellLength;
    p.fadeIn = 13440;
    p.fadeOut = 384;
    p.fadeInCurve = 4;
    p.filterOn = true;
    p.filterMotion = true;
    p.filterMotionMode = 1;
    p.filterCurve = 3;
    p.filterSlope = 1;
    p.hpfStart = 20.0f;
    p.hpfEnd = 600.0f;
    p.lpfStart = 3000.0f;
    p.lpfEnd = 18000.0f;
    p.filterDrive = 0.5f;
    p.reveal = 0.6f;
    p.damage = 0.4f;
    p.width = 0.9f;
    p.level = 0.7f;
    p.swellValid = true;
}

void BM_ApplyEditEveryStage (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    RevenantProcessor p;
    p.prepareToPlay (kRate, 512);
    for (int i = 0; i < 500 && (p.renderRequested.load() || p.renderBusy.load()); ++i)
        juce::Thread::sleep (10);
    const auto swell = makeSwell();
    loadEverything (p, swell);

    juce::AudioBuffer<float> out (2, kSwellLength);
    double nanos = 0.0;
    int64_t runs = 0;
    for (auto _ : state)
    {
        p.pullChanged = true; // the Pull re-shape runs too
        const double t0 = threadNanos();
        benchmark::DoNotOptimize (p.applyEdit (out));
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
        benchmark::ClobberMemory();
    }
    const double copyNanos = (threadNanos() - c0) / copies;

    const double perRun = nanos / (double) runs;
    state.counters["realtime_factor"] = (kSwellLength / kRate) / (perRun * 1.0e-9);
    state.counters["ratio_to_copy"] = perRun / copyNanos;
}
} // namespace

BENCHMARK (BM_ApplyEditEveryStage)->Unit (benchmark::kMillisecond)->Iterations (20);
