#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include "core/dsp/OutputFilters.h"

#include <time.h>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

// CPU time of this thread: shared machines make wall time too noisy.
double threadNanos()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec * 1.0e9 + (double) ts.tv_nsec;
}

// Baselines of the same run: a plain copy of one stereo block, and the filter
// arithmetic alone on one stereo block.
double copyNanosPerBlock()
{
    juce::AudioBuffer<float> a (2, kBlock), b (2, kBlock);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
            a.setSample (c, i, (float) ((i * 7 + c) % 13) * 0.01f);
    constexpr int n = 200000;
    const double t0 = threadNanos();
    for (int k = 0; k < n; ++k)
    {
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, a, c, 0, kBlock);
        benchmark::DoNotOptimize (b.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    return (threadNanos() - t0) / n;
}

double filterNanosPerBlock()
{
    OutputFilters f;
    f.prepare (kRate, 120.0f, 8000.0f);
    juce::AudioBuffer<float> a (2, kBlock);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
            a.setSample (c, i, (float) ((i * 7 + c) % 13) * 0.01f);
    constexpr int n = 20000;
    const double t0 = threadNanos();
    for (int k = 0; k < n; ++k)
    {
        f.process (a.getArrayOfWritePointers(), 2, kBlock, 120.0f, 8000.0f);
        benchmark::DoNotOptimize (a.getReadPointer (0));
    }
    return (threadNanos() - t0) / n;
}

void processBlockBench (benchmark::State& state, bool filtersActive)
{
    juce::ScopedJuceInitialiser_GUI juce;
    RevenantProcessor p;
    if (filtersActive)
    {
        for (auto [id, v] : { std::pair { "out_hpf", 120.0f }, std::pair { "out_lpf", 8000.0f } })
        {
            auto* param = p.parameters.getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (v));
        }
    }
    p.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
            buffer.setSample (c, i, (float) ((i * 7 + c) % 13) * 0.01f);

    const double baseline = copyNanosPerBlock();
    const double filters = filtersActive ? filterNanosPerBlock() : 0.0;
    const double t0 = threadNanos();
    int64_t blocks = 0;
    for (auto _ : state)
    {
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++blocks;
    }
    const double ns = (threadNanos() - t0) / (double) blocks;
    state.counters["ns_per_block"] = ns;
    state.counters["copy_ns_per_block"] = baseline;
    state.counters["filter_ns_per_block"] = filters;
    state.counters["ratio_to_copy"] = ns / baseline;
    // What the block costs beyond the filter arithmetic, in copies of the block.
    state.counters["ratio_to_copy_without_filters"] = (ns - filters) / baseline;
    state.counters["realtime_fraction"] = ns * 1.0e-9 / (kBlock / kRate);
}
} // namespace

BENCHMARK_CAPTURE (processBlockBench, filters_inactive, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlockBench, filters_active, true)->Unit (benchmark::kMicrosecond);
