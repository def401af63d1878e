#pragma once

#include "engines/EngineInterfaces.h"
#include "engines/ReverbBlocks.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace rvdsp
{
// What the network reverbs (Velvet Hall, Modern Space, Ghost Shimmer) are
// built the same way from: an input side, Lines modulated lines and the output
// stage; the knob handling, the decay-to-loop-gain rule, and the whole-frame
// and split block loops. The engine gives its numbers (kDefaults,
// kPreDelayMaxMs, kAllpassMs, kStartPhases, kFrontSeconds, kNetworkSeconds)
// and its own parts, reached from here as friend:
//   updateCoefficients()  everything its knobs derive;
//   inputSide (in, inL, inR, side)  one frame's SideChannels side values;
//   fromSide (net, side, inL, inR, outL, outR)  the rest of the frame;
//   prepareExtra(), resetExtra()  its own state, where it has more.
// Threads: only whoever holds the render lock drives it, like every engine.
template <typename Engine, int Lines, int SideChannels>
class NetworkReverb : public ReverbSpace
{
public:
    void prepare (double newSampleRate) override
    {
        sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;

        const int frontLength = (int) (Engine::kFrontSeconds * sampleRate) + 4;
        input.prepare (frontLength, sampleRate, Engine::kAllpassMs);
        sideInput.prepare (frontLength, sampleRate, Engine::kAllpassMs);
        network.prepare ((int) (Engine::kNetworkSeconds * sampleRate) + 8);
        engine().prepareExtra();
        prepared = true;

        updateAll();
        reset();
    }

    void reset() override
    {
        input.reset();
        network.reset (Engine::kStartPhases);
        output.reset();
        engine().resetExtra();
    }

    void setParams (const float* values) override
    {
        sanitiseReverbKnobs (values, Engine::kDefaults, Engine::kPreDelayMaxMs, knobs);
        if (prepared)
            updateAll();
    }

    void process (float inL, float inR, float& outL, float& outR) override
    {
        if (! prepared)
        {
            outL = outR = 0.0f;
            return;
        }
        float side[SideChannels];
        engine().inputSide (input, inL, inR, side);
        auto net = network.begin();
        engine().fromSide (net, side, inL, inR, outL, outR);
        network.end (net);
    }

    int sideChannels() const noexcept override { return SideChannels; }

    void processInputSide (const float* inL, const float* inR, float* const* side, int numFrames) override
    {
        runInputSide<SideChannels> (prepared, inL, inR, side, numFrames, [this] (float l, float r, float* s)
            { engine().inputSide (sideInput, l, r, s); });
    }

    void processFromSide (const float* const* side, float* left, float* right, int numFrames) override
    {
        auto net = network.begin();
        runFromSide<SideChannels> (prepared, side, left, right, numFrames, [&] (const float* s, float& l, float& r)
            { engine().fromSide (net, s, l, r, l, r); });
        network.end (net);
    }

    void resetInputSide() override { sideInput.reset(); }

    // Derived values, for tests and displays.
    float getDecaySeconds() const noexcept { return decaySeconds; }
    float getFeedbackGain() const noexcept { return feedbackGain; }

protected:
    using Network = ModulatedLines<Lines>;

    NetworkReverb() noexcept { std::copy (std::begin (Engine::kDefaults), std::end (Engine::kDefaults), knobs); }

    void prepareExtra() noexcept {}
    void resetExtra() noexcept {}

    // The knobs every layout of these engines shares: "Mod", "Width", "Mix", "Output".
    void takeSharedKnobs() noexcept
    {
        modulation = knobs[5];
        output.width = knobs[6];
        mix = knobs[7];
        output.outputGain = dbToGain (knobs[9]);
    }

    // "PreDly" in samples, kept inside [0, maxSamples].
    void setPreDelay (float maxSamples) noexcept
    {
        input.front.preDelay = clampf ((float) ((double) knobs[2] * 0.001 * sampleRate), 0.0f, maxSamples);
    }

    // The loop gain that takes the mean line 60 dB down in `seconds` (after
    // the line delays are set), capped at maxGain.
    void setDecay (double seconds, double maxGain) noexcept
    {
        const double meanDelay = network.meanDelaySeconds (sampleRate);
        decaySeconds = (float) seconds;
        feedbackGain = (float) std::min (maxGain, std::pow (10.0, -3.0 * meanDelay / seconds));
    }

    double sampleRate = 0.0;
    bool prepared = false;
    float knobs[10] {};

    // process()'s input side, and processInputSide()'s own (which reset() leaves alone)
    ReverbInput input, sideInput;
    Network network;
    ReverbOutputStage output;

    float feedbackGain = 0.0f;
    float decaySeconds = 0.0f;
    float modulation = 0.0f, mix = 0.0f;

private:
    Engine& engine() noexcept { return static_cast<Engine&> (*this); }

    void updateAll() noexcept
    {
        engine().updateCoefficients();
        sideInput.mirrorCoefficients (input);
    }
};
} // namespace rvdsp
