/*
 * Compares the speed of several reverb engines through one benchmark template, instantiated once
 * per engine type. Input noise and engine set-up are finished before the timed loop, which then
 * does nothing but call process for each sample. The engine is not reset between iterations, so
 * its internal state carries over from one pass to the next.
 */
#include "engines/DspHelpers.h"
#include "engines/ModernSpace.h"
#include "engines/PlateVerb.h"
#include "engines/ShimmerVerb.h"
#include "engines/VelvetHall.h"

#include <benchmark/benchmark.h>

#include <vector>

// One second of stereo noise at 48 kHz through each reverb at its default
// knobs. "x_realtime" is audio seconds processed per second of CPU time.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrames = 48000;

template <typename Engine>
void reverbEngine (benchmark::State& state)
{
    std::vector<float> inL (kFrames), inR (kFrames);
    // The fixed seed gives each engine the same noise, so their figures can be compared.
    rvdsp::Lcg noise (987654321u);
    for (int i = 0; i < kFrames; ++i)
    {
        inL[(size_t) i] = 0.5f * noise.next();
        inR[(size_t) i] = 0.5f * noise.next();
    }

    Engine engine;
    engine.prepare (kRate);
    engine.setParams (Engine::kDefaults);

    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            float l, r;
            engine.process (inL[(size_t) i], inR[(size_t) i], l, r);
            sink += l + r;
        }
        benchmark::DoNotOptimize (sink);
    }

    // With kFrames equal to one second, 10 iterations make 10 audio seconds; if they took 0.5 s of
    // CPU, the rate counter shows 20.
    const double audioSeconds = (double) state.iterations() * kFrames / kRate;
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed (state.iterations() * kFrames);
}
} // namespace

BENCHMARK_TEMPLATE (reverbEngine, VelvetHall)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE (reverbEngine, ModernSpace)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE (reverbEngine, ShimmerVerb)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE (reverbEngine, PlateVerb)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();
