/*
 * Creates reverb engines, drives them one frame at a time and measures the result. A test takes a
 * case from reverbCases, builds its engine through make, and passes knobs and input vectors to
 * render, which returns both output channels as a Stereo. The measuring helpers then work on one
 * channel vector at a time. The helpers hold no state, so anything that carries over between calls
 * lives in the engine.
 */
#pragma once

#include "engines/DspHelpers.h"
#include "engines/ModernSpace.h"
#include "engines/PlateVerb.h"
#include "engines/ShimmerVerb.h"
#include "engines/VelvetHall.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Shared fixtures for the reverb engine tests: a table of the four network
// and plate reverbs with their knob defaults, and render helpers that follow
// the render pass order (reset, setParams, process every frame).
namespace reverbtest
{
using Knobs = std::array<float, 10>;

struct ReverbCase
{
    std::string name;
    std::function<std::unique_ptr<ReverbSpace>()> make;
    Knobs defaults;
    float preDelayMaxMs;
    double (*decaySeconds) (float decayKnob); // the decay time the knob asks for
};

// Reads ten entries from Engine::kDefaults, the size of Knobs, so an engine's table must have at
// least that many.
template <typename Engine>
Knobs defaultsOf()
{
    Knobs k {};
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = Engine::kDefaults[i];
    return k;
}

inline std::vector<ReverbCase> reverbCases()
{
    // Each decay function is an exponential held between limits. VelvetHall goes from 0.71 s at
    // knob 0 to about 17.95 s at knob 1, while ModernSpace reaches about 12.03 s there and is cut
    // to 12. The lambdas capture nothing, which lets them convert to the plain function pointer.
    return {
        { "VelvetHall", []
            { return std::make_unique<VelvetHall>(); },
            defaultsOf<VelvetHall>(),
            VelvetHall::kPreDelayMaxMs,
            [] (float d)
            { return std::clamp (0.71 * std::exp (3.23 * d), 0.3, 18.0); } },
        { "ModernSpace", []
            { return std::make_unique<ModernSpace>(); },
            defaultsOf<ModernSpace>(),
            ModernSpace::kPreDelayMaxMs,
            [] (float d)
            { return std::clamp (0.85 * std::exp (2.65 * d), 0.2, 12.0); } },
        { "ShimmerVerb", []
            { return std::make_unique<ShimmerVerb>(); },
            defaultsOf<ShimmerVerb>(),
            ShimmerVerb::kPreDelayMaxMs,
            [] (float d)
            { return std::clamp (0.5 * std::exp (4.094 * d), 0.5, 30.0); } },
        { "PlateVerb", []
            { return std::make_unique<PlateVerb>(); },
            defaultsOf<PlateVerb>(),
            PlateVerb::kPreDelayMaxMs,
            [] (float d)
            { return std::clamp (0.7 * std::exp (2.43 * d), 0.4, 8.0); } },
    };
}

// Index 8 is "Duck" everywhere except Ghost Shimmer, where it is "Shimmer".
inline bool hasDuck (const ReverbCase& c) { return c.name != "ShimmerVerb"; }

// Wet only, no ducking: what a render pass hears.
inline Knobs wetKnobs (const ReverbCase& c)
{
    Knobs k = c.defaults;
    k[7] = 1.0f;
    // ShimmerVerb keeps its default at index 8, because zeroing it would change the shimmer rather
    // than the ducking.
    if (hasDuck (c))
        k[8] = 0.0f;
    return k;
}

struct Stereo
{
    std::vector<float> l, r;
};

inline std::vector<float> impulse (size_t frames)
{
    std::vector<float> x (frames, 0.0f);
    // A request for zero frames returns an empty vector, so there is no first sample to set.
    if (! x.empty())
        x[0] = 1.0f;
    return x;
}

// Full-scale white noise for noiseFrames, then silence.
inline std::vector<float> noiseBurst (size_t frames, size_t noiseFrames, uint32_t seed = 12345u)
{
    std::vector<float> x (frames, 0.0f);
    rvdsp::Lcg g (seed);
    // The smaller count ends the loop, so a burst longer than the buffer simply fills it.
    for (size_t i = 0; i < std::min (frames, noiseFrames); ++i)
        x[i] = g.next();
    return x;
}

// Does not reset, so a second call carries on from the engine's current state. The left input sets
// the length, and inR must be at least as long.
inline Stereo run (ReverbSpace& e, const std::vector<float>& inL, const std::vector<float>& inR)
{
    Stereo out;
    out.l.resize (inL.size());
    out.r.resize (inL.size());
    for (size_t i = 0; i < inL.size(); ++i)
        e.process (inL[i], inR[i], out.l[i], out.r[i]);
    return out;
}

inline Stereo render (ReverbSpace& e, const Knobs& knobs, const std::vector<float>& inL, const std::vector<float>& inR)
{
    e.reset();
    e.setParams (knobs.data());
    return run (e, inL, inR);
}

inline Stereo render (ReverbSpace& e, const Knobs& knobs, const std::vector<float>& mono)
{
    return render (e, knobs, mono, mono);
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    // The range is half-open and cut to the vector's length; if nothing remains, the result is 0
    // rather than a division by zero.
    to = std::min (to, x.size());
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * (double) x[i];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v)
        { return std::isfinite (v); });
}

// A NaN sample fails the comparison inside std::max and leaves p unchanged, so finiteness needs
// allFinite as well.
inline float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max (p, std::abs (v));
    return p;
}
} // namespace reverbtest
