#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

// Baseline of the same run: a plain copy of one stereo block.
double copyNanosPerBlock()
{
    juce::AudioBuffer<float> a (2, kBlock), b (2, kBlock);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
            a.setSample (c, i, (float) ((i * 7 + c) % 13) * 0.01f);
    constexpr int n = 200000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < n; ++k)
    {
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, a, c, 0, kBlock);
        benchmark::DoNotOptimize (b.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - t0).count() / n;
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
    const auto t0 = std::chrono::steady_clock::now();
    int64_t blocks = 0;
    for (auto _ : state)
    {
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++blocks;
    }
    const double ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - t0).count() / (double) blocks;
    state.counters["ns_per_block"] = ns;
    state.counters["copy_ns_per_block"] = baseline;
    state.counters["ratio_to_copy"] = ns / baseline;
    state.counters["realtime_fraction"] = ns * 1.0e-9 / (kBlock / kRate);
}
} // namespace

BENCHMARK_CAPTURE (processBlockBench, filters_inactive, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlockBench, filters_active, true)->Unit (benchmark::kMicrosecond);
