#include "engines/MagneticDrum.h"
#include "engines/PedalDigital.h"
#include "engines/TapeEcho.h"
#include "engines/TapeWitness.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrames = 48000; // one second of audio per iteration

// One second of stereo noise through the engine at its default knobs; the
// "rtf" counter is seconds of audio per second of CPU (real-time factor).
template <typename Engine>
void runEngine (benchmark::State& state)
{
    std::vector<float> inL (kFrames), inR (kFrames);
    rvdsp::Lcg noise (12345u);
    for (int i = 0; i < kFrames; ++i)
    {
        inL[(size_t) i] = 0.5f * noise.next();
        inR[(size_t) i] = 0.5f * noise.next();
    }

    Engine engine;
    engine.prepare (kRate);
    engine.setParams (Engine::kDefaults);

    float acc = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            float l, r;
            engine.process (inL[(size_t) i], inR[(size_t) i], l, r);
            acc += l + r;
        }
        benchmark::DoNotOptimize (acc);
    }
    state.counters["rtf"] = benchmark::Counter ((double) kFrames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (runEngine<TapeEcho>)->Name ("ReelEcho")->Unit (benchmark::kMillisecond);
BENCHMARK (runEngine<PedalDigital>)->Name ("DigitalPedal")->Unit (benchmark::kMillisecond);
BENCHMARK (runEngine<MagneticDrum>)->Name ("MagneticDrum")->Unit (benchmark::kMillisecond);
BENCHMARK (runEngine<TapeWitness>)->Name ("TapeWitness")->Unit (benchmark::kMillisecond);
