#include "PluginProcessor.h"

#include "core/dsp/LiveKernel.h"
#include "engines/layout/KnobLayouts.h"

#include <cmath>

namespace
{
constexpr int kLiveExtraLatency = 2047;
}

int RevenantProcessor::liveKernelLengthNow() const
{
    return rvlive::liveKernelLength (hostBpm.load(), capture.getFinishedCapture().bpm, liveTime.load(), liveFeel.load(), hostNumerator.load(), hostDenominator.load(), currentRate.load());
}

int RevenantProcessor::liveKernelLengthForLatency() const
{
    const int installed = live.installedLength();
    return installed > 0 ? installed : liveKernelLengthNow();
}

int RevenantProcessor::livePitchLatency() const { return livePitch.getLatency(); }

void RevenantProcessor::prepareLive (double sampleRate, int maxBlock)
{
    livePitch.prepare (sampleRate);
    livePitchTarget = 1.0f;
    live.prepare (sampleRate, maxBlock, juce::jlimit (1, 2, getTotalNumOutputChannels()));
    liveFeed.setSize (2, maxBlock, false, true, false);
    liveTempoWatchCount = 0;
    // Until a kernel arrives the dry signal is delayed by the latency the host is told.
    live.setDryDelay (juce::jmax (liveKernelLengthNow(), 1) + livePitch.getLatency() + kLiveExtraLatency);
}

void RevenantProcessor::abandonLiveCrossfade() noexcept { live.abandonCrossfade(); }

void RevenantProcessor::runLiveStage (juce::AudioBuffer<float>& buffer, float wetGain, float dryGain) noexcept
{
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const int n = juce::jmin (buffer.getNumSamples(), liveFeed.getNumSamples());
    if (numChannels <= 0 || n <= 0)
        return;

    // Pitch of the wet feed, with its ratio glide.
    const float target = std::pow (2.0f, pitchSemitones.load() / 12.0f);
    if (target != livePitchTarget)
    {
        livePitchTarget = target;
        livePitch.setRatio (target, true);
    }
    const float blend = livePitchBlend.load();
    for (int i = 0; i < n; ++i)
    {
        const float r = livePitch.advance();
        for (int c = 0; c < numChannels; ++c)
        {
            const float x = buffer.getReadPointer (c)[i];
            liveFeed.getWritePointer (c)[i] = livePitch.processSample (c, x, r) * blend + x * (1.0f - blend);
        }
    }

    // With the WET target the global filters colour only the swell.
    if (outFilterWet.load())
    {
        juce::AudioBuffer<float> feedView (liveFeed.getArrayOfWritePointers(), numChannels, 0, n);
        applyOutputFilterRT (feedView, n);
    }

    live.setNonRealtime (isNonRealtime());
    live.process (buffer.getArrayOfWritePointers(), numChannels, n, wetGain, dryGain, liveFeed.getArrayOfReadPointers());
}

// ---------------------------------------------------------------------------
// Render thread side

void RevenantProcessor::liveTempoWatch()
{
    const int installed = live.installedLength();
    if (installed <= 0)
    {
        liveTempoWatchCount = 0;
        return;
    }
    const int wanted = liveKernelLengthNow();
    if (std::abs (installed - wanted) > installed / 50)
    {
        if (++liveTempoWatchCount >= 2)
        {
            liveTempoWatchCount = 0;
            liveKernelDirty = true;
        }
    }
    else
        liveTempoWatchCount = 0;
}

void RevenantProcessor::rebuildLiveIR()
{
    auto postLatency = [this]
    {
        std::weak_ptr<int> token = alive;
        juce::MessageManager::callAsync ([this, token]
            {
            if (token.lock() != nullptr)
                pushLiveLatencyIfChanged(); });
    };

    // Switched off (automation can do that without an editor): no kernel to
    // build, but the host must stop compensating for one.
    if (! liveMode.load())
    {
        postLatency();
        return;
    }

    LiveSwitcher::InstallResult result;
    {
        std::unique_lock<std::mutex> lock (renderLock);
        if (! prepared.load() || shuttingDown.load())
        {
            liveKernelDirty = true;
            return;
        }
        const int length = liveKernelLengthNow();
        if (length <= 0)
            return;
        juce::AudioBuffer<float> kernel (2, length);
        buildLiveKernel (kernel);
        if (shuttingDown.load())
            return;

        live.waitWhileCrossfading();
        const int dryDelay = juce::jlimit (0, juce::jmax (0, live.dryLineCapacity() - 1), livePitch.getLatency() + juce::jmax (length, 1) + kLiveExtraLatency);
        result = live.install (kernel.getArrayOfReadPointers(), kernel.getNumChannels(), length, dryDelay);
        live.releaseRetired();
    }

    if (result == LiveSwitcher::InstallResult::busy)
        liveKernelDirty = true; // a cross-fade outlasted the wait: try again on the next wake
    else
        postLatency(); // also after a same-length kernel: Live Preverb may just have been switched on
}

void RevenantProcessor::buildLiveKernel (juce::AudioBuffer<float>& kernel)
{
    juce::ScopedNoDenormals noDenormals;
    const int length = kernel.getNumSamples();
    const int numChannels = kernel.getNumChannels();
    if (length <= 0 || numChannels <= 0)
        return;
    const double rate = juce::jmax (1.0, currentRate.load());
    const double seconds = length / rate;
    const float shortness = rvlive::kernelShortness (length, rate);

    kernel.clear();
    for (int c = 0; c < numChannels; ++c)
        kernel.setSample (c, 0, 1.0f);

    // Reverb layer.
    const int rFlavor = reverbFlavor.load();
    if (reverbEngine (rFlavor) != nullptr)
    {
        const float decay = (float) juce::jlimit (0.28, 0.62, 0.3 + 0.05 * seconds);
        const float diffuse = 0.55f + 0.25f * shortness;
        const float preDelay = (float) juce::jlimit (0.05, 0.45, seconds / 0.8);
        applyReverb (kernel, length, false, seconds, decay, diffuse, 0.0f, preDelay);
    }
    auto* const* ch = kernel.getArrayOfWritePointers();
    rvlive::reverseChannels (ch, numChannels, length);
    const float tone = reverbKnobsCopy()[3];
    rvlive::shapeReverbLayer (ch, numChannels, length, rate, tone, liveShape.load());
    rvlive::tamePeaks (ch, numChannels, length);

    // Delay layer.
    const int dFlavor = delayFlavor.load();
    if (delayBlend.load() > 0.001f && delayEngine (dFlavor) != nullptr)
    {
        juce::AudioBuffer<float> delay (numChannels, length);
        delay.clear();
        for (int c = 0; c < numChannels; ++c)
            delay.setSample (c, 0, 1.0f);
        applyDelay (delay, length, false, seconds, (float) (seconds * 1000.0 / 5.0), delayDecay.load());
        auto* const* dch = delay.getArrayOfWritePointers();
        rvlive::reverseChannels (dch, numChannels, length);
        rvlive::shapeDelayLayer (dch, numChannels, length, rate, delaySwell.load(), delayDecay.load());
        const float timeKnob = delayKnobsCopy()[0];
        const double bpm = hostBpm.load() > 1.0 ? hostBpm.load() : 120.0;
        const int spacing = rvlive::delayEchoSpacing (length, rate, delaySync.load(), delayDivision.load(), timeKnob, bpm);
        rvlive::placeDelayStereo (dch, numChannels, length, rate, delayStereo.load(), spacing, bpm, hostNumerator.load(), hostDenominator.load());
        rvlive::mixDelayLayer (ch, delay.getArrayOfReadPointers(), numChannels, length, reverbBlend.load(), delayBlend.load());
    }

    rvlive::bassToMono (ch, numChannels, length, rate);
    rvlive::applyEdgeFades (ch, numChannels, length, rate);
    rvlive::normaliseKernel (ch, numChannels, length);
}
