/*
 * Renders the live effect offline into the audition player's clip buffer and plays it. The trimmed
 * part of the active source is pitched, blended and convolved with the live kernel, then summed
 * with a delayed dry signal and soft-limited. The same call stops a preview that is already
 * playing. Any other audition has to be silent before the buffer is filled, and the render lock is
 * held from reading the source until playback starts.
 */
#include "LivePreview.h"

#include "../PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace livepreview
{
namespace
{
// Linear convolution of the first n samples of x with the first L samples of h,
// by one FFT of size >= n + L; the result holds the full n + L - 1 samples.
std::vector<float> convolve (const float* x, int n, const float* h, int L)
{
    // Finds the smallest power of two that holds n + L samples, so the circular FFT product cannot
    // wrap its tail onto the start. With n = 1000 and L = 500 the order is 11 and the size 2048.
    int order = 1;
    while ((1 << order) < n + L)
        ++order;
    const int size = 1 << order;
    juce::dsp::FFT fft (order);

    // JUCE's real-only transform works in place and needs twice the FFT size for its interleaved
    // complex output. The zeros after the copied samples are the padding.
    std::vector<float> a ((size_t) size * 2, 0.0f), b ((size_t) size * 2, 0.0f);
    std::copy (x, x + n, a.begin());
    std::copy (h, h + L, b.begin());
    fft.performRealOnlyForwardTransform (a.data());
    fft.performRealOnlyForwardTransform (b.data());
    // The spectrum of a real signal mirrors itself, so the bins from 0 to size / 2 are enough for
    // the inverse transform.
    for (int k = 0; k <= size / 2; ++k)
    {
        const std::complex<float> p (a[(size_t) (2 * k)], a[(size_t) (2 * k + 1)]);
        const std::complex<float> q (b[(size_t) (2 * k)], b[(size_t) (2 * k + 1)]);
        const auto r = p * q;
        a[(size_t) (2 * k)] = r.real();
        a[(size_t) (2 * k + 1)] = r.imag();
    }
    b.clear();
    b.shrink_to_fit();
    fft.performRealOnlyInverseTransform (a.data());
    a.resize ((size_t) size);
    return a;
}

// Leaves levels up to 0.8 untouched and squeezes the rest into the last 0.2, so the output never
// passes 1. The factor 5 makes the slope 1 at the join, which avoids a kink; an input of 1.0 comes
// out near 0.952.
float softLimit (float x) noexcept
{
    if (x > 0.8f)
        return 0.8f + 0.2f * std::tanh ((x - 0.8f) * 5.0f);
    if (x < -0.8f)
        return -0.8f - 0.2f * std::tanh ((-0.8f - x) * 5.0f);
    return x;
}
} // namespace

Outcome toggle (RevenantProcessor& p)
{
    auto& audition = p.audition;
    // Both tests are needed: an audition of another kind must be replaced, not treated as a press
    // on stop.
    if (audition.auditionPlaying.load() && audition.auditionKind.load() == AuditionPlayer::kindLivePreview)
    {
        audition.stop();
        return Outcome::stopped;
    }
    if (! p.runtime.audioRunning.load())
        return Outcome::noAudio;

    // Another audition fades out before its clip is overwritten.
    audition.stopAndWait();

    std::lock_guard<RenderLock> lock (p.renderLock);
    const int trimIn = p.vault.trimIn.load(), trimOut = p.vault.trimOut.load();
    const int active = p.vault.activeSource;
    if (active < 0 || active >= Vault::kNumSlots)
        return Outcome::nothingToPreview;
    const auto& slot = p.vault.sources[(size_t) active];
    const int sourceChannels = slot.audio.getNumChannels();
    // The smaller of the stored count and the real buffer length bounds every later read.
    const int available = juce::jmin (slot.numSamples, slot.audio.getNumSamples());
    auto& clip = audition.getClipBuffer();
    if (trimIn < 0 || trimIn >= trimOut || trimOut > available || sourceChannels < 1 || clip.getNumChannels() < 2)
        return Outcome::nothingToPreview;

    const int L = p.liveStage.liveKernelLengthNow();
    // A selection longer than the clip buffer is shortened, not refused.
    const int n = juce::jmin (trimOut - trimIn, clip.getNumSamples());
    if (L < 1 || n < 1)
        return Outcome::nothingToPreview;

    juce::AudioBuffer<float> kernel (2, L);
    p.liveStage.buildLiveKernel (kernel);

    // The wet feed as Live Preverb builds it: the pitched source, mixed with
    // the unpitched one by the pitch blend.
    juce::AudioBuffer<float> work (2, n);
    // A mono source feeds both sides from channel 0; channels after the second are not used.
    for (int c = 0; c < 2; ++c)
        work.copyFrom (c, 0, slot.audio, juce::jmin (c, sourceChannels - 1), trimIn, n);
    const float semitones = p.settings.chain.pitchSemitones.load();
    const float blend = juce::jlimit (0.0f, 1.0f, p.settings.live.livePitchBlend.load());
    if (blend < 1.0f)
    {
        juce::AudioBuffer<float> pitched (work);
        p.studio.applyPitch (pitched, n, semitones);
        for (int c = 0; c < 2; ++c)
        {
            // A linear crossfade: a blend of 0.25 keeps 0.75 of the original and adds 0.25 of the
            // pitched copy.
            work.applyGain (c, 0, n, 1.0f - blend);
            work.addFrom (c, 0, pitched, c, 0, n, blend);
        }
    }
    else
        p.studio.applyPitch (work, n, semitones);

    // Leaves room for the full convolution tail unless the clip buffer is shorter.
    const int M = juce::jmin (n + L, clip.getNumSamples());
    const float wetGain = p.settings.live.liveWet.load() * p.settings.live.liveMix.load();
    const float dryGain = (1.0f - p.settings.live.liveMix.load()) * p.settings.live.liveDry.load();
    for (int c = 0; c < 2; ++c)
    {
        const auto wet = convolve (work.getReadPointer (c), n, kernel.getReadPointer (c), L);
        const float* dry = slot.audio.getReadPointer (juce::jmin (c, sourceChannels - 1));
        float* out = clip.getWritePointer (c);
        for (int m = 0; m < M; ++m)
        {
            const float w = m < (int) wet.size() ? wet[(size_t) m] : 0.0f;
            // The dry signal lands where the swell peaks, as the host's delay compensation places it.
            const int d = trimIn + m - (L - 1);
            // The dry signal may come from outside the selection: with trimIn = 5000 and L = 1000,
            // m = 0 reads sample 4001. Positions outside the source count as silence.
            const float drySample = d >= 0 && d < available ? dry[d] : 0.0f;
            out[m] = softLimit (w * wetGain + drySample * dryGain);
        }
    }
    return audition.start (AuditionPlayer::kindLivePreview, M) ? Outcome::playing : Outcome::nothingToPreview;
}

juce::String statusFor (Outcome o)
{
    switch (o)
    {
        case Outcome::playing:
            return "Previewing Live Preverb on the source";
        case Outcome::stopped:
            return "Preview stopped";
        case Outcome::noAudio:
            return SwellStudio::noAudioText();
        case Outcome::nothingToPreview:
            break;
    }
    return "Load/select a source first, then Preview Live";
}
} // namespace livepreview
