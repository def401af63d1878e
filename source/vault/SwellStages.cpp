/*
 * Holds the stages that prepare the selection and run the effects over it, and the audition that
 * chains them. The selection is copied to the front of a cleared buffer, pitched in place, then
 * sent through delay and reverb over a longer length, so the silence behind it fills with the
 * tail. The stages share one pitch shifter and one engine chain, so they run one at a time under
 * the render lock. Pitch and effects do not report being cut short, so the caller checks the
 * shutdown flag afterwards.
 */
#include "vault/SwellStudio.h"

#include "vault/SwellMath.h"

#include <cmath>

using swellmath::clampv;

namespace
{
// Frames between looks at whether to stop: a few milliseconds of work.
constexpr int kStopStride = 8192;

float finiteOr0 (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
} // namespace

int SwellStudio::fillSource (juce::AudioBuffer<float>& buffer)
{
    const int in = vault.trimIn.load(), out = vault.trimOut.load();
    // Returns before the clear, so an empty selection leaves the buffer as it was, while the
    // failures further down leave it silent.
    if (in >= out)
        return 0;
    buffer.clear();

    const int idx = vault.activeSource;
    if (idx < 0 || idx >= Vault::kNumSlots || in < 0)
        return 0;
    const auto& slot = vault.sources[(size_t) idx];
    const int channels = slot.audio.getNumChannels();
    const int available = std::min (slot.numSamples, slot.audio.getNumSamples());
    // The shortest of the room, the selection and the audio behind the in point: 1000, 800 and 600
    // give 600.
    const int n = std::min ({ buffer.getNumSamples(), out - in, available - in });
    if (channels < 1 || n <= 0)
        return 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, slot.audio, std::min ({ c, 1, channels - 1 }), in, n);
    return n;
}

void SwellStudio::applyPitch (juce::AudioBuffer<float>& buffer, int numSamples, float semitones, const std::function<bool()>& stop)
{
    numSamples = std::min (numSamples, buffer.getNumSamples());
    if (numSamples <= 0 || ! std::isfinite (semitones) || std::abs (semitones) < 0.01f || ! swellPitchShifter.isPrepared())
        return;

    auto& shifter = swellPitchShifter;
    // Renders share this shifter, so what the last one left in it is dropped first. Twelve
    // semitones give a ratio of 2, and the clamp holds it between 1/16 and 16.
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
        // Stopping here leaves the front of the buffer shifted and the rest not, so the caller
        // must discard it.
        if (i % kStopStride == 0 && i > 0 && (runtime.shuttingDown.load (std::memory_order_relaxed) || (stop != nullptr && stop())))
            return;
        const float r = shifter.advance();
        for (int c = 0; c < channels; ++c)
        {
            const float y = shifter.processSample (c, i < numSamples ? x[c][i] : 0.0f, r);
            // Works in place because the write trails the read by the latency, so no input is
            // overwritten before it is read.
            if (i >= latency)
                x[c][i - latency] = y;
        }
    }
}

void SwellStudio::forgetTail()
{
    std::lock_guard<RenderLock> lock (vault.getRenderLock());
    lastTail.reset();
    tails.clear();
}

void SwellStudio::applySwellFX (juce::AudioBuffer<float>& buffer, int numSamples, int tailType, double swellSeconds, float decayOverride, float diffuseBoost)
{
    // One pass in place: the buffer is its own dry input.
    lastTail.reset(); // the delay layer's buffer receives this pass's delay
    const auto helperDone = juce::ScopeGuard { [this]
        { swellTail.finish(); } };
    swellTail.begin (buffer, delayLayerBuffer, { tailType, std::min (numSamples, buffer.getNumSamples()), swellSeconds, diffuseBoost, false });
    swellTail.pass (buffer, decayOverride, nullptr);
}

// ---------------------------------------------------------------------------
// Tail audition

int SwellStudio::renderForwardTail (juce::AudioBuffer<float>& dest)
{
    const int selLen = vault.trimOut.load() - vault.trimIn.load();
    prepareWorkbench();
    if (selLen <= 0 || dest.getNumSamples() < 1)
        return 0;

    juce::ScopedNoDenormals noDenormals;
    const double rate = runtime.currentRate.load();
    const double swellSec = std::max (1, swellLengthForTempo()) / std::max (rate, 1.0);
    chain.setInputs (chainInputsNow (settings, transport));
    // Adds 1.5 swell lengths of tail, held between 2.5 and 12 s: a 4 s swell at 48000 Hz adds
    // 288000 frames. The 64-bit sum cannot overflow on a long selection, and is then cut to
    // `dest`, which is not resized here.
    const juce::int64 want = (juce::int64) selLen + std::max (1, (int) (clampv (1.5 * swellSec, 2.5, 12.0) * rate));
    const int length = (int) std::min (want, (juce::int64) dest.getNumSamples());
    if (length <= selLen)
        return 0;

    const int n = fillSource (dest);
    if (n <= 0)
        return 0;
    applyPitch (dest, n, finiteOr0 (settings.chain.pitchSemitones.load()));
    applySwellFX (dest, length, settings.chain.routingMode.load(), swellSec, -1.0f, (float) clampv ((swellSec - 1.0) / 6.0, 0.0, 1.0));
    if (runtime.shuttingDown.load())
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

void SwellStudio::auditionForwardTail()
{
    if (audition.auditionPlaying.load() && audition.auditionKind.load() == AuditionPlayer::kindForwardTail)
    {
        audition.auditionStopping.exchange (true); // the button toggles
        return;
    }
    audition.stopAndWait(); // the audio thread may still be reading the clip

    int length = 0;
    {
        std::lock_guard<RenderLock> lock (vault.getRenderLock());
        // The lock ends with this block, before playback starts; a length of 0 starts nothing.
        length = renderForwardTail (audition.getClipBuffer());
    }
    if (length > 0)
        audition.start (AuditionPlayer::kindForwardTail, length);
}
