/*
 * Runs each delay and reverb engine through one shared stress test at the lowest and highest host
 * rates. Templated glue hides the engine types behind std::function members, so one loop can drive
 * them all. For each rate a new set of engines is built, and each is prepared, reset, given its
 * knobs and then fed noise followed by silence. The output must stay finite and below a fixed
 * peak, both while driven and while the tail rings.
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

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Every engine behind its interface, with a knob set that drives it hard.
struct AnyEngine
{
    const char* name;
    std::function<void (double)> prepare;
    std::function<void()> reset;
    // Takes a bare pointer without a length, so hardKnobs must hold as many values as the engine
    // reads: 8 for the delays here, 10 for the reverbs.
    std::function<void (const float*)> setParams;
    std::function<void (float, float, float&, float&)> process;
    std::vector<float> hardKnobs;
};

template <typename E>
AnyEngine wrap (const char* name, std::shared_ptr<E> e, std::vector<float> knobs)
{
    // Each lambda holds its own copy of the shared_ptr, so all four act on one engine, which lives
    // as long as any of them does.
    return { name,
        [e] (double sr)
        { e->prepare (sr); },
        [e]
        { e->reset(); },
        [e] (const float* v)
        { e->setParams (v); },
        [e] (float l, float r, float& ol, float& or_)
        { e->process (l, r, ol, or_); },
        std::move (knobs) };
}

std::vector<AnyEngine> allEngines()
{
    const std::vector<float> delayHard { 2000.0f, 0.95f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f };
    const std::vector<float> reverbHard { 1.0f, 1.0f, 80.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 12.0f };
    return {
        wrap ("Reel Echo", std::make_shared<TapeEcho>(), delayHard),
        wrap ("Digital Pedal", std::make_shared<PedalDigital>(), delayHard),
        wrap ("Magnetic Drum", std::make_shared<MagneticDrum>(), delayHard),
        wrap ("Tape Witness", std::make_shared<TapeWitness>(), delayHard),
        wrap ("Cold Rack", std::make_shared<ColdRack>(), delayHard),
        wrap ("Vault Delay", std::make_shared<VaultDelay>(), delayHard),
        wrap ("Velvet Hall", std::make_shared<VelvetHall>(), reverbHard),
        wrap ("Modern Space", std::make_shared<ModernSpace>(), reverbHard),
        wrap ("Ghost Shimmer", std::make_shared<ShimmerVerb>(), reverbHard),
        wrap ("Phantom Plate", std::make_shared<PlateVerb>(), reverbHard),
        wrap ("Rust Spring", std::make_shared<SpringVerb>(), reverbHard),
    };
}
} // namespace

// The host may run at any rate from 8 kHz to 384 kHz: every engine stays finite
// and bounded at both ends, with hard knobs and full-scale noise.
TEST (EngineRateRange, EveryEngineStaysFiniteFromEightToThreeEightyFourKilohertz)
{
    for (double rate : { 8000.0, 384000.0 })
        for (auto& e : allEngines())
        {
            SCOPED_TRACE (std::string (e.name) + " @ " + std::to_string ((int) rate));
            e.prepare (rate);
            e.reset();
            e.setParams (e.hardKnobs.data());
            std::mt19937 rng (7);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
            // Half a second: 4000 frames at 8 kHz, 192000 at 384 kHz.
            const int n = (int) (rate * 0.5);
            float peak = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                // Noise for the first 125 ms, then 375 ms of silence, so feedback that grows by
                // itself shows up too.
                const float x = i < n / 4 ? noise (rng) : 0.0f;
                float l = 0.0f, r = 0.0f;
                e.process (x, -x, l, r);
                // Checked before the peak is updated, because comparisons with NaN are false and
                // std::max could drop it.
                ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "frame " << i;
                peak = std::max ({ peak, std::abs (l), std::abs (r) });
            }
            EXPECT_LT (peak, 64.0f);
        }
}
