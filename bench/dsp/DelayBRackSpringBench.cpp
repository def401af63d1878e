/*
 * Measures how fast three engines process stereo noise, one sample pair per call. Each BM_
 * function hands its engine type and a fixed knob list to runEngine, which prepares the engine and
 * fills the input before the timed loop, so only processing is timed. Engine state carries over
 * from one iteration to the next.
 */
#include "engines/ColdRack.h"
#include "engines/SpringVerb.h"
#include "engines/VaultDelay.h"

#include <benchmark/benchmark.h>

#include <vector>

// Stereo frames at 48 kHz with default knobs and a noise input. The
// "x_realtime" counter is seconds of audio rendered per second of CPU time.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrames = 48000; // one second per iteration

template <class Engine>
void runEngine (benchmark::State& state, const std::vector<float>& knobs)
{
    Engine engine;
    engine.prepare (kRate);
    engine.reset();
    engine.setParams (knobs.data());

    std::vector<float> inL (kFrames), inR (kFrames);
    rvdsp::Lcg noise (99);
    for (int i = 0; i < kFrames; ++i)
    {
        inL[(size_t) i] = 0.5f * noise.next();
        inR[(size_t) i] = 0.5f * noise.next();
    }

    float l = 0.0f, r = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            engine.process (inL[(size_t) i], inR[(size_t) i], l, r);
            // Marks both outputs as used after every sample, so the compiler cannot drop the work
            // that produces them.
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (r);
        }
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * kFrames);
    // One iteration stands for 48000 / 48000 = 1 s of audio, so 100 iterations in 2 s of CPU time
    // give 50.
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * kFrames / kRate, benchmark::Counter::kIsRate);
}

void BM_ColdRack (benchmark::State& state)
{
    runEngine<ColdRack> (state, { 500.0f, 0.3f, 0.6f, 0.3f, 0.2f, 0.6f, 0.2f, 0.25f });
}

void BM_VaultDelay (benchmark::State& state)
{
    runEngine<VaultDelay> (state, { 500.0f, 0.3f, 0.45f, 0.35f, 0.2f, 0.45f, 0.2f, 0.25f });
}

void BM_RustSpring (benchmark::State& state)
{
    runEngine<SpringVerb> (state, { 0.45f, 0.38f, 12.0f, 0.52f, 0.42f, 0.2f, 0.58f, 0.22f, 0.12f, 0.0f });
}
} // namespace

BENCHMARK (BM_ColdRack)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_VaultDelay)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RustSpring)->Unit (benchmark::kMillisecond);
