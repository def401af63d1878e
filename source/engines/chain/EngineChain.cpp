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
} // namespace

EngineChain::EngineChain (EngineRack& e, const std::atomic<bool>& c)
    : engines (e), cancel (c)
{
}

bool EngineChain::delayOn() const noexcept { return engines.delayEngine (inputs.delayFlavor) != nullptr; }
bool EngineChain::reverbOn() const noexcept { return engines.reverbEngine (inputs.reverbFlavor) != nullptr; }

void EngineChain::applySwellFX (juce::AudioBuffer<float>& buffer, int numSamples, int tailType, double swellSeconds, float decayOverride, float diffuseBoost)
{
    const bool dOn = delayOn();
    const bool rOn = reverbOn();
    if (! dOn && ! rOn)
        return;

    const auto delay = [&] (juce::AudioBuffer<float>& b)
    { applyDelay (b, numSamples, swellSeconds, -1.0f, 0.0f); };
    const auto reverb = [&] (juce::AudioBuffer<float>& b)
    { applyReverb (b, numSamples, swellSeconds, decayOverride, diffuseBoost, 1.0f, 1.0f); };

    switch (tailType)
    {
        case 1: // delay swell
            dOn ? delay (buffer) : reverb (buffer);
            break;
        case 2: // delay, then reverb
            if (dOn)
                delay (buffer);
            if (rOn)
                reverb (buffer);
            break;
        case 3: // reverb, then delay
            if (rOn)
                reverb (buffer);
            if (dOn)
                delay (buffer);
            break;
        case 4: // parallel: the average of both
            if (dOn && rOn)
            {
                numSamples = std::min (numSamples, buffer.getNumSamples());
                const int channels = buffer.getNumChannels();
                parallelBuffer.setSize (std::max (2, channels), std::max (numSamples, 1), false, false, true);
                for (int c = 0; c < channels; ++c)
                    parallelBuffer.copyFrom (c, 0, buffer, c, 0, numSamples);
                juce::AudioBuffer<float> copy (parallelBuffer.getArrayOfWritePointers(), channels, numSamples);
                delay (buffer);
                reverb (copy);
                for (int c = 0; c < channels; ++c)
                {
                    buffer.addFrom (c, 0, copy, c, 0, numSamples);
                    buffer.applyGain (c, 0, numSamples, 0.5f);
                }
            }
            else
            {
                dOn ? delay (buffer) : reverb (buffer);
            }
            break;
        default: // reverb swell, post colour
            rOn ? reverb (buffer) : delay (buffer);
            break;
    }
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
    const int flavor = inputs.delayFlavor;
    auto* engine = engines.delayEngine (flavor);
    if (engine == nullptr)
        return nullptr;

    const auto layout = delayKnobLayout (flavor);
    const auto knobs = saneKnobs (layout, inputs.delayKnobs);
    const float tailMacro = macroValue (inputs.tail, 0.35f), ghostMacro = macroValue (inputs.ghost, 0.0f);
    const bool sync = inputs.delaySync;

    startEnginePass (engine, layout, knobs.data(), [&] (const juce::String& label, float& v)
        {
        if (label.equalsIgnoreCase ("Time"))
        {
            if (sync)
            {
                v = rvchain::syncedDelayMs (inputs.delayDivision, inputs.hostBpm);
                syncedDelayMs.exchange (v);
            }
            if (maxTimeMs > 0.0f)
                v = std::min (maxTimeMs, v);
        }
        else if (label.equalsIgnoreCase ("Mix"))
        {
            v = 1.0f; // the wet signal only
        }
        else if (label.equalsIgnoreCase ("Feedback"))
        {
            if (swellSeconds > 0.0)
                v = std::max (v, (float) clampv (0.55 + 0.03 * swellSeconds, 0.0, 0.92));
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
    return engine;
}

ReverbSpace* EngineChain::startReverb (double swellSeconds, float decayOverride, float diffuseBoost, float shimmerScale, float preDelayScale)
{
    const int flavor = inputs.reverbFlavor;
    auto* engine = engines.reverbEngine (flavor);
    if (engine == nullptr)
        return nullptr;

    const auto layout = reverbKnobLayout (flavor);
    const auto knobs = saneKnobs (layout, inputs.reverbKnobs);
    const float tailMacro = macroValue (inputs.tail, 0.35f), ghostMacro = macroValue (inputs.ghost, 0.0f);

    startEnginePass (engine, layout, knobs.data(), [&] (const juce::String& label, float& v)
        {
        if (label.equalsIgnoreCase ("Mix"))
        {
            v = 1.0f;
        }
        else if (label.equalsIgnoreCase ("Decay"))
        {
            if (swellSeconds > 0.0)
                v = std::max (v, (float) (0.5 + 0.05 * swellSeconds));
            v = clampv ((decayOverride >= 0.0f ? decayOverride : v) + 0.3f * tailMacro, 0.0f, 1.0f);
        }
        else if (label.equalsIgnoreCase ("Diffuse"))
        {
            v = clampv (v + 0.45f * ghostMacro + 0.3f * diffuseBoost, 0.0f, 1.0f);
        }
        else if (label.equalsIgnoreCase ("Shimmer"))
        {
            v = clampv ((v + 0.45f * ghostMacro) * shimmerScale, 0.0f, 1.0f);
        }
        else if (label.containsIgnoreCase ("PreD"))
        {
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
    return engine;
}
