#include "PluginProcessor.h"

#include "engines/layout/KnobLayouts.h"
#include "engines/layout/RenderPass.h"
#include "vault/SwellMath.h"

#include <cmath>

using swellmath::clampv;

namespace
{
constexpr int kCancelStride = 65536;

float finiteOr0 (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

float macroValue (const std::atomic<float>& m, float fallback) noexcept
{
    const float v = m.load();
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

int RevenantProcessor::fillSource (juce::AudioBuffer<float>& buffer, bool)
{
    const int in = vault.trimIn.load(), out = vault.trimOut.load();
    if (in >= out)
        return 0;
    buffer.clear();

    const int idx = vault.activeSource;
    if (idx < 0 || idx >= Vault::kNumSlots || in < 0)
        return 0;
    const auto& slot = vault.sources[(size_t) idx];
    const int channels = slot.audio.getNumChannels();
    const int available = std::min (slot.numSamples, slot.audio.getNumSamples());
    const int n = std::min ({ buffer.getNumSamples(), out - in, available - in });
    if (channels < 1 || n <= 0)
        return 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, slot.audio, std::min ({ c, 1, channels - 1 }), in, n);
    return n;
}

void RevenantProcessor::applyPitch (juce::AudioBuffer<float>& buffer, int numSamples, float semitones)
{
    numSamples = std::min (numSamples, buffer.getNumSamples());
    if (numSamples <= 0 || ! std::isfinite (semitones) || std::abs (semitones) < 0.01f || ! swellPitchShifter.isPrepared())
        return;

    auto& shifter = swellPitchShifter;
    shifter.reset();
    shifter.setRatio (std::pow (2.0f, clampv (semitones, -48.0f, 48.0f) / 12.0f), false);

    // Run on past the input by the shifter's delay and write each output that
    // far back, so the result lines up with the input.
    const int latency = shifter.getLatency();
    const int channels = std::min (buffer.getNumChannels(), ModernPitchShifter::kNumChannels);
    float* x[ModernPitchShifter::kNumChannels] = {};
    for (int c = 0; c < channels; ++c)
        x[c] = buffer.getWritePointer (c);

    const int frames = numSamples + latency;
    for (int i = 0; i < frames; ++i)
    {
        if (i % kCancelStride == 0 && i > 0 && shuttingDown.load (std::memory_order_relaxed))
            return;
        const float r = shifter.advance();
        for (int c = 0; c < channels; ++c)
        {
            const float y = shifter.processSample (c, i < numSamples ? x[c][i] : 0.0f, r);
            if (i >= latency)
                x[c][i - latency] = y;
        }
    }
}

void RevenantProcessor::applySwellFX (juce::AudioBuffer<float>& buffer, int numSamples, int tailType, double swellSeconds, float decayOverride, float diffuseBoost)
{
    const bool delayOn = delayEngine (delayFlavor.load()) != nullptr;
    const bool reverbOn = reverbEngine (reverbFlavor.load()) != nullptr;
    if (! delayOn && ! reverbOn)
        return;

    const auto delay = [&] (juce::AudioBuffer<float>& b)
    { applyDelay (b, numSamples, false, swellSeconds, -1.0f, 0.0f); };
    const auto reverb = [&] (juce::AudioBuffer<float>& b)
    { applyReverb (b, numSamples, false, swellSeconds, decayOverride, diffuseBoost, 1.0f, 1.0f); };

    switch (tailType)
    {
        case 1: // delay swell
            delayOn ? delay (buffer) : reverb (buffer);
            break;
        case 2: // delay, then reverb
            if (delayOn)
                delay (buffer);
            if (reverbOn)
                reverb (buffer);
            break;
        case 3: // reverb, then delay
            if (reverbOn)
                reverb (buffer);
            if (delayOn)
                delay (buffer);
            break;
        case 4: // parallel: the average of both
            if (delayOn && reverbOn)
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
                delayOn ? delay (buffer) : reverb (buffer);
            }
            break;
        default: // reverb swell, post colour
            reverbOn ? reverb (buffer) : delay (buffer);
            break;
    }
}

void RevenantProcessor::applyDelay (juce::AudioBuffer<float>& buffer, int numSamples, bool, double swellSeconds, float maxTimeMs, float feedbackBoost)
{
    const int flavor = delayFlavor.load();
    auto* engine = delayEngine (flavor);
    if (engine == nullptr)
        return;

    const auto layout = delayKnobLayout (flavor);
    const auto knobs = saneKnobs (layout, delayKnobsCopy());
    const float tailMacro = macroValue (tail, 0.35f), ghostMacro = macroValue (ghost, 0.0f);
    const bool sync = delaySync.load();

    runEnginePass (engine, layout, knobs.data(), buffer, numSamples, &shuttingDown, [&] (const juce::String& label, float& v)
        {
        if (label.equalsIgnoreCase ("Time"))
        {
            if (sync)
            {
                v = swellmath::syncedDelayMs (delayDivision.load(), hostBpm.load());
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
}

void RevenantProcessor::applyReverb (juce::AudioBuffer<float>& buffer, int numSamples, bool, double swellSeconds, float decayOverride, float diffuseBoost, float shimmerScale, float preDelayScale)
{
    const int flavor = reverbFlavor.load();
    auto* engine = reverbEngine (flavor);
    if (engine == nullptr)
        return;

    const auto layout = reverbKnobLayout (flavor);
    const auto knobs = saneKnobs (layout, reverbKnobsCopy());
    const float tailMacro = macroValue (tail, 0.35f), ghostMacro = macroValue (ghost, 0.0f);

    runEnginePass (engine, layout, knobs.data(), buffer, numSamples, &shuttingDown, [&] (const juce::String& label, float& v)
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
}

// ---------------------------------------------------------------------------
// Tail audition

int RevenantProcessor::renderForwardTail (juce::AudioBuffer<float>& dest)
{
    const int selLen = vault.trimOut.load() - vault.trimIn.load();
    if (selLen <= 0 || ! prepared.load() || dest.getNumSamples() < 1)
        return 0;

    juce::ScopedNoDenormals noDenormals;
    const double rate = currentRate.load();
    const double swellSec = std::max (1, swellLengthForTempo()) / std::max (rate, 1.0);
    const juce::int64 want = (juce::int64) selLen + std::max (1, (int) (clampv (1.5 * swellSec, 2.5, 12.0) * rate));
    const int length = (int) std::min (want, (juce::int64) dest.getNumSamples());
    if (length <= selLen)
        return 0;

    dest.clear();
    const int n = fillSource (dest);
    if (n <= 0)
        return 0;
    applyPitch (dest, n, finiteOr0 (pitchSemitones.load()));
    if (delayEngine (delayFlavor.load()) != nullptr || reverbEngine (reverbFlavor.load()) != nullptr)
        applySwellFX (dest, length, routingMode.load(), swellSec, -1.0f, (float) clampv ((swellSec - 1.0) / 6.0, 0.0, 1.0));
    if (shuttingDown.load())
        return 0;

    const int fade = std::min ((int) (0.03 * rate), length / 4);
    for (int c = 0; c < dest.getNumChannels(); ++c)
    {
        float* x = dest.getWritePointer (c);
        for (int k = 0; k < fade; ++k)
            x[length - 1 - k] *= (float) k / (float) fade;
        swellmath::SwellCleaner cleaner;
        for (int j = 0; j < length; ++j)
            x[j] = cleaner.process (x[j]);
    }
    return length;
}

void RevenantProcessor::auditionForwardTail()
{
    if (audition.auditionPlaying.load() && audition.auditionKind.load() == AuditionPlayer::kindForwardTail)
    {
        audition.auditionStopping.exchange (true); // the button toggles
        return;
    }
    audition.stopAndWait(); // the audio thread may still be reading the clip

    int length = 0;
    {
        std::lock_guard<std::mutex> lock (renderLock);
        length = renderForwardTail (audition.getClipBuffer());
    }
    if (length > 0)
        audition.start (AuditionPlayer::kindForwardTail, length);
}
