/*
 * Times a set of audio engines on the same noise input, registering them from code instead of
 * through the BENCHMARK macro. Initialising the constant at the end calls add for each engine,
 * which stores a knob list in a lambda; when the library runs that benchmark, the lambda calls
 * runEngine. Set-up stays outside the timed loop, and the engine is not reset between iterations.
 */
#include "engines/ColdRack.h"
#include "engines/MagneticDrum.h"
#include "engines/ModernSpace.h"
#include "engines/PedalDigital.h"
#include "engines/PlateVerb.h"
#include "engines/ShimmerVerb.h"
#include "engines/SpringVerb.h"
#include "engines/TapeEcho.h"
#include "engines/TapeWitness.h"
#include "engines/VaultDelay.h"
#include "engines/VelvetHall.h"

#include <benchmark/benchmark.h>

#include <vector>

// One second of stereo noise at 48 kHz through each engine at its default
// knobs. "x_realtime" is seconds of audio per second of CPU time.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrames = 48000;

template <typename Engine>
void runEngine (benchmark::State& state, const std::vector<float>& knobs)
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
    engine.reset();
    engine.setParams (knobs.data());

    float acc = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            float l, r;
            engine.process (inL[(size_t) i], inR[(size_t) i], l, r);
            acc += l + r;
        }
        // The sum depends on every output sample, so marking it once per iteration keeps the whole
        // loop alive.
        benchmark::DoNotOptimize (acc);
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * kFrames);
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * kFrames / kRate, benchmark::Counter::kIsRate);
}

template <typename Engine>
void add (const char* name, std::vector<float> knobs)
{
    // Captures the knobs by value because the lambda runs after add has returned.
    benchmark::RegisterBenchmark (name, [knobs] (benchmark::State& state)
        { runEngine<Engine> (state, knobs); })
        ->Unit (benchmark::kMillisecond);
}

template <typename Engine>
void add (const char* name)
{
    // The iterator pair copies the whole kDefaults array, so the list length follows the engine.
    add<Engine> (name, { std::begin (Engine::kDefaults), std::end (Engine::kDefaults) });
}

[[maybe_unused]] const bool registered = []
{
    add<TapeEcho> ("ReelEcho");
    add<PedalDigital> ("DigitalPedal");
    add<MagneticDrum> ("MagneticDrum");
    add<TapeWitness> ("TapeWitness");
    add<ColdRack> ("ColdRack");
    add<VaultDelay> ("VaultDelay");
    add<VelvetHall> ("VelvetHall");
    add<ModernSpace> ("ModernSpace");
    add<ShimmerVerb> ("GhostShimmer");
    add<PlateVerb> ("PhantomPlate");
    // Passing the knob values here selects the two-argument overload, so kDefaults is not read for
    // this engine.
    add<SpringVerb> ("RustSpring", { 0.45f, 0.38f, 12.0f, 0.52f, 0.42f, 0.2f, 0.58f, 0.22f, 0.12f, 0.0f });
    return true;
}();
} // namespace
