/*
 * Turns the stored inputs into a delay or reverb pass: the selected engine is looked up, its knobs
 * are made finite, macros and per-call overrides are applied by label, and the engine is reset and
 * given the result. The start methods stop there and hand the engine back for the caller to run;
 * the apply methods also run it over the buffer in pieces. Both read the inputs that were set
 * last, so setInputs has to come before the pass it is meant for.
 */
#include "engines/chain/EngineChain.h"

#include "engines/chain/DelaySync.h"
#include "engines/layout/KnobLayouts.h"
#include "engines/layout/RenderPass.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T clampv (T x, T lo, T hi) noexcept
{
    return std::clamp (x, lo, hi);
}

// Finite values are limited to 0..1, so 1.7 becomes 1; only NaN and the infinities take the
// fallback.
float macroValue (float v, float fallback) noexcept
{
    return std::isfinite (v) ? clampv (v, 0.0f, 1.0f) : fallback;
}

// A copy of the knob values in which a non-finite entry falls back to the
// layout's default.
template <typename Layout, size_t N>
std::array<float, N> saneKnobs (const Layout& layout, const std::array<float, N>& knobs)
{
    std::array<float, N> out {};
    for (size_t i = 0; i < N; ++i)
        out[i] = std::isfinite (knobs[i]) ? knobs[i] : ((int) i < layout.size() ? layout.getReference ((int) i).defaultValue : 0.0f);
    return out;
}
// Starts a pass of the engine (null for "Off") with the stored knobs made sane.
template <typename Engine, typename Layout, size_t N, typename Adjust>
Engine* startWithKnobs (Engine* engine, const Layout& layout, const std::array<float, N>& stored, Adjust&& adjust)
{
    // startEnginePass dereferences the engine, so "Off" has to end here.
    if (engine == nullptr)
        return nullptr;
    const auto knobs = saneKnobs (layout, stored);
    startEnginePass (engine, layout, knobs.data(), adjust);
    return engine;
}
} // namespace

EngineChain::EngineChain (EngineRack& e, const std::atomic<bool>& c)
    : engines (e), cancel (c)
{
}

bool EngineChain::delayOn() const noexcept { return engines.delayEngine (inputs.delayFlavor) != nullptr; }
bool EngineChain::reverbOn() const noexcept { return engines.reverbEngine (inputs.reverbFlavor) != nullptr; }

ChainInputs EngineChain::inputsPassesRead() const
{
    // Works on a copy, so the stored inputs keep their values. Only knobs are zeroed; flavors,
    // macros, sync and tempo are copied unchanged and still count in a comparison.
    ChainInputs in = inputs;
    const auto settle = [] (bool on, const auto& layout, auto& knobs)
    {
        for (int i = 0; i < (int) knobs.size(); ++i)
            if (! on || (i < layout.size() && layout.getReference (i).label.equalsIgnoreCase ("Mix")))
                knobs[(size_t) i] = 0.0f;
    };
    settle (delayOn(), delayKnobLayout (in.delayFlavor), in.delayKnobs);
    settle (reverbOn(), reverbKnobLayout (in.reverbFlavor), in.reverbKnobs);
    return in;
}

void EngineChain::applyDelay (juce::AudioBuffer<float>& buffer, int numSamples, double swellSeconds, float maxTimeMs, float feedbackBoost)
{
    runInPieces (startDelay (swellSeconds, maxTimeMs, feedbackBoost), buffer, numSamples);
}

void EngineChain::applyReverb (juce::AudioBuffer<float>& buffer, int numSamples, double swellSeconds, float decayOverride, float diffuseBoost, float shimmerScale, float preDelayScale)
{
    runInPieces (startReverb (swellSeconds, decayOverride, diffuseBoost, shimmerScale, preDelayScale), buffer, numSamples);
}

template <typename Engine>
void EngineChain::runInPieces (Engine* engine, juce::AudioBuffer<float>& buffer, int numSamples) const
{
    // The flag is read between pieces, not before the first: 150000 frames run as 0..65536,
    // 65536..131072 and 131072..150000. A cancelled pass leaves the remaining frames unprocessed
    // and returns nothing that says so.
    constexpr int kCancelStride = 65536;
    numSamples = std::min (numSamples, buffer.getNumSamples());
    for (int start = 0; engine != nullptr && start < numSamples; start += kCancelStride)
    {
        if (start > 0 && cancel.load (std::memory_order_relaxed))
            return;
        processEngineFrames (engine, buffer, start, std::min (numSamples, start + kCancelStride));
    }
}

DelayMachine* EngineChain::startDelay (double swellSeconds, float maxTimeMs, float feedbackBoost)
{
    const float tailMacro = macroValue (inputs.tail, 0.35f), ghostMacro = macroValue (inputs.ghost, 0.0f);
    const bool sync = inputs.delaySync;
    return startWithKnobs (engines.delayEngine (inputs.delayFlavor), delayKnobLayout (inputs.delayFlavor), inputs.delayKnobs, [&] (const juce::String& label, float& v)
        {
        if (label.equalsIgnoreCase ("Time"))
        {
            if (sync)
            {
                // The namespace is needed because the member of the same name hides the function.
                // Division 3 at 100 BPM gives one beat, 600 ms.
                v = rvchain::syncedDelayMs (inputs.delayDivision, inputs.hostBpm);
                syncedDelayMs.exchange (v);
            }
            // Applied after the sync, so the cap limits a synced time too.
            if (maxTimeMs > 0.0f)
                v = std::min (maxTimeMs, v);
        }
        else if (label.equalsIgnoreCase ("Mix"))
        {
            v = 1.0f; // the wet signal only
        }
        else if (label.equalsIgnoreCase ("Feedback"))
        {
            // A swell sets a floor, not a value: 5 seconds give 0.55 + 0.15 = 0.70, and from about
            // 12.3 seconds the floor stays at 0.92.
            if (swellSeconds > 0.0)
                v = std::max (v, (float) clampv (0.55 + 0.03 * swellSeconds, 0.0, 0.92));
            // A knob at 0.28 with the tail at 0.35 and no swell or boost becomes 0.385. The
            // ceiling below 1 rises to 0.98 only while a boost is asked for.
            v = clampv (v + 0.3f * tailMacro + 0.3f * feedbackBoost, 0.0f, feedbackBoost > 0.001f ? 0.98f : 0.92f);
        }
        else if (label.equalsIgnoreCase ("Movement"))
        {
            v = clampv (v + 0.4f * ghostMacro, 0.0f, 1.0f);
        }
        else if (label.equalsIgnoreCase ("Character"))
        {
            v = clampv (v + 0.25f * ghostMacro, 0.0f, 1.0f);
        } });
}

ReverbSpace* EngineChain::startReverb (double swellSeconds, float decayOverride, float diffuseBoost, float shimmerScale, float preDelayScale)
{
    const float tailMacro = macroValue (inputs.tail, 0.35f), ghostMacro = macroValue (inputs.ghost, 0.0f);
    return startWithKnobs (engines.reverbEngine (inputs.reverbFlavor), reverbKnobLayout (inputs.reverbFlavor), inputs.reverbKnobs, [&] (const juce::String& label, float& v)
        {
        if (label.equalsIgnoreCase ("Mix"))
        {
            v = 1.0f;
        }
        else if (label.equalsIgnoreCase ("Decay"))
        {
            if (swellSeconds > 0.0)
                v = std::max (v, (float) (0.5 + 0.05 * swellSeconds));
            // An override takes the place of the swell floor as well as the knob, but the tail is
            // still added: 0.4 with a tail of 0.35 gives 0.505.
            v = clampv ((decayOverride >= 0.0f ? decayOverride : v) + 0.3f * tailMacro, 0.0f, 1.0f);
        }
        else if (label.equalsIgnoreCase ("Diffuse"))
        {
            v = clampv (v + 0.45f * ghostMacro + 0.3f * diffuseBoost, 0.0f, 1.0f);
        }
        else if (label.equalsIgnoreCase ("Shimmer"))
        {
            // The ghost lift is added before scaling, so a scale of 0 removes the shimmer whatever
            // the macro says.
            v = clampv ((v + 0.45f * ghostMacro) * shimmerScale, 0.0f, 1.0f);
        }
        else if (label.containsIgnoreCase ("PreD"))
        {
            // Matched by part of the label, since the layouts call this knob "PreDly".
            v *= preDelayScale;
        }
        else if (label.equalsIgnoreCase ("Mod"))
        {
            v = clampv (v + 0.35f * ghostMacro, 0.0f, 1.0f);
        }
        else if (label.equalsIgnoreCase ("Width"))
        {
            v = clampv (v + 0.2f * ghostMacro, 0.0f, 1.0f);
        } });
}
