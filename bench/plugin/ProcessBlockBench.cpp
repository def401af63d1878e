#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include "core/dsp/OutputFilters.h"

#include <algorithm>
#include <time.h>
#include <vector>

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

void fill (juce::AudioBuffer<float>& a)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            a.setSample (c, i, (float) ((i * 7 + c) % 13) * 0.01f);
}

double minimum (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); }

double median (std::vector<double> v)
{
    std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end());
    return v[v.size() / 2];
}

// CPU nanoseconds per call of f, over n calls.
template <typename F>
double nanosPerCall (int n, F&& f)
{
    const double t0 = threadNanos();
    for (int k = 0; k < n; ++k)
        f();
    return (threadNanos() - t0) / n;
}

// The block and its two baselines (a plain copy of one stereo block, and the
// filter arithmetic alone on one) are timed back to back in many short rounds:
// on a shared machine a ratio within one round compares like with like.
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
    juce::AudioBuffer<float> buffer (2, kBlock), source (2, kBlock), copy (2, kBlock), filtered (2, kBlock);
    juce::MidiBuffer midi;
    fill (buffer);
    fill (source);
    fill (filtered);
    OutputFilters filters;
    filters.prepare (kRate, 120.0f, 8000.0f);

    const int calls = filtersActive ? 100 : 2000;
    constexpr int rounds = 300;
    const auto copyBlock = [&]
    {
        for (int c = 0; c < 2; ++c)
            copy.copyFrom (c, 0, source, c, 0, kBlock);
        benchmark::DoNotOptimize (copy.getReadPointer (0));
        benchmark::ClobberMemory();
    };
    const auto filterBlock = [&]
    {
        filters.process (filtered.getArrayOfWritePointers(), 2, kBlock, 120.0f, 8000.0f);
        benchmark::DoNotOptimize (filtered.getReadPointer (0));
    };
    const auto processOneBlock = [&]
    {
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    };

    std::vector<double> blockNs, copyNs, filterNs, ratio, ratioWithoutFilters;
    for (auto _ : state)
    {
        for (int r = 0; r < rounds; ++r)
        {
            copyNs.push_back (nanosPerCall (2000, copyBlock));
            double f = 0.0;
            if (filtersActive)
            {
                // Denormals flushed as in the block, or decaying data would slow the baseline.
                juce::ScopedNoDenormals noDenormals;
                f = nanosPerCall (calls, filterBlock);
            }
            filterNs.push_back (f);
            blockNs.push_back (nanosPerCall (calls, processOneBlock));
            ratio.push_back (blockNs.back() / copyNs.back());
            ratioWithoutFilters.push_back ((blockNs.back() - f) / copyNs.back());
        }
        state.SetIterationTime (minimum (blockNs) * 1.0e-9);
    }
    state.counters["ns_per_block"] = minimum (blockNs);
    state.counters["copy_ns_per_block"] = minimum (copyNs);
    state.counters["filter_ns_per_block"] = minimum (filterNs);
    // Ratios are taken within each round, where the baselines ran moments before
    // the block on the same machine state, and the median round is reported.
    state.counters["ratio_to_copy"] = median (ratio);
    // What the block costs beyond the filter arithmetic, in copies of the block:
    // the target is at most 2.
    state.counters["ratio_to_copy_without_filters"] = median (ratioWithoutFilters);
    state.counters["realtime_fraction"] = minimum (blockNs) * 1.0e-9 / (kBlock / kRate);
}
} // namespace

BENCHMARK_CAPTURE (processBlockBench, filters_inactive, false)->Unit (benchmark::kNanosecond)->UseManualTime()->Iterations (1);
BENCHMARK_CAPTURE (processBlockBench, filters_active, true)->Unit (benchmark::kNanosecond)->UseManualTime()->Iterations (1);
