#include "core/LiveStage.h"

#include "core/dsp/ConvolverSupport.h"
#include "core/dsp/LiveKernel.h"
#include "engines/layout/KnobLayouts.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr int kLiveExtraLatency = 2047;
// Offline there is no deadline, but a render thread that cannot build must
// not hang the bounce for ever.
constexpr int64_t kOfflineKernelWaitNs = 10'000'000'000;
} // namespace

LiveStage::LiveStage (Context c)
    : settings (c.settings), transport (c.transport), runtime (c.runtime), capture (c.capture), chain (c.chain), output (c.output), renderLock (c.renderLock)
{
}

int LiveStage::liveKernelLengthNow() const
{
    return rvlive::liveKernelLength (transport.hostBpm.load(), capture.getFinishedCapture().bpm, settings.live.liveTime.load(), settings.live.liveFeel.load(), transport.hostNumerator.load(), transport.hostDenominator.load(), runtime.currentRate.load());
}

uint64_t LiveStage::lengthKey() const noexcept
{
    const auto rate = (uint64_t) juce::jlimit (0.0, 16777215.0, std::round (runtime.currentRate.load()));
    const auto time = (uint64_t) juce::jlimit (0, 15, settings.live.liveTime.load());
    const auto feel = (uint64_t) juce::jlimit (0, 3, settings.live.liveFeel.load());
    const auto num = (uint64_t) juce::jlimit (0, 127, transport.hostNumerator.load());
    const auto den = (uint64_t) juce::jlimit (0, 127, transport.hostDenominator.load());
    // Never 0, so the first refresh always decides.
    return (1ull << 63) | (rate << 24) | (time << 20) | (feel << 16) | (num << 8) | den;
}

bool LiveStage::refreshKernelLength() noexcept
{
    const int now = liveKernelLengthNow();
    const uint64_t key = lengthKey();
    const int held = wantedLength.load();
    if (key == wantedKey.load() && held > 0 && std::abs (now - held) <= held / 50)
        return false;
    wantedKey.store (key);
    wantedLength.store (now);
    return now != held;
}

int LiveStage::dryDelayFor (int length) const noexcept
{
    return juce::jlimit (0, juce::jmax (0, live.dryLineCapacity() - 1), pitchLatency.load() + juce::jmax (length, 1) + kLiveExtraLatency);
}

void LiveStage::prepare (double sampleRate, int maxBlock, int numOutputChannels)
{
    livePitch.prepare (sampleRate);
    pitchLatency.store (livePitch.getLatency());
    livePitchTarget = 1.0f;
    live.prepare (sampleRate, maxBlock, juce::jlimit (1, 2, numOutputChannels));
    liveFeed.setSize (2, maxBlock, false, true, false);
    liveTempoWatchCount = 0;
    wantedKey.store (0);
    refreshKernelLength();
    // Until a kernel arrives the dry signal is delayed by the latency the host is told.
    live.setDryDelay (dryDelayFor (wantedLength.load()));
}

void LiveStage::beginHostBlock (int numSamples) noexcept { live.hostPace().beginBlock (convolver::monotonicNs(), numSamples); }

void LiveStage::process (juce::AudioBuffer<float>& buffer, float wetGain, float dryGain, bool nonRealtime, int chunkOffset) noexcept
{
    live.hostPace().setChunkOffset (chunkOffset);
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const int n = juce::jmin (buffer.getNumSamples(), liveFeed.getNumSamples());
    if (numChannels <= 0 || n <= 0)
        return;

    // Pitch of the wet feed, with its ratio glide.
    const float target = std::pow (2.0f, settings.chain.pitchSemitones.load() / 12.0f);
    if (target != livePitchTarget)
    {
        livePitchTarget = target;
        livePitch.setRatio (target, true);
    }
    const float blend = settings.live.livePitchBlend.load();
    if (livePitch.isUnity())
    {
        // At 0 semitones the shifter is a delay: a block at a time.
        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = buffer.getReadPointer (c);
            float* feed = liveFeed.getWritePointer (c);
            livePitch.delayBlock (c, x, feed, n);
            for (int i = 0; i < n; ++i)
                feed[i] = feed[i] * blend + x[i] * (1.0f - blend);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float r = livePitch.advance();
            for (int c = 0; c < numChannels; ++c)
            {
                const float x = buffer.getReadPointer (c)[i];
                liveFeed.getWritePointer (c)[i] = livePitch.processSample (c, x, r) * blend + x * (1.0f - blend);
            }
        }
    }

    // With the WET target the global filters colour only the swell.
    if (settings.output.outFilterWet.load())
    {
        juce::AudioBuffer<float> feedView (liveFeed.getArrayOfWritePointers(), numChannels, 0, n);
        output.applyFilters (feedView, n);
    }

    live.setNonRealtime (nonRealtime);
    awaitDueKernel (nonRealtime);
    // The host compensates for the length the settings ask for from the
    // moment they ask: until a kernel of that length is in, only the dry
    // signal is heard, delayed by that latency.
    const int wanted = wantedLength.load();
    if (live.installedLength() != wanted)
    {
        wetGain = 0.0f;
        const int delay = dryDelayFor (wanted);
        for (int i = 0; i < 2; ++i)
            if (live.instance (i).getDryDelay() != delay)
                live.instance (i).setDryDelay (delay);
    }
    live.process (buffer.getArrayOfWritePointers(), numChannels, n, wetGain, dryGain, liveFeed.getArrayOfReadPointers());
}

bool LiveStage::kernelDue() const noexcept
{
    return settings.flags.liveKernelDirty.load() || kernelJobs.load() > 0;
}

void LiveStage::awaitDueKernel (bool nonRealtime) noexcept
{
    // A kernel in its hand-over must finish it first, which needs this thread.
    if (! kernelDue() || live.kernelPending())
        return;
    const int64_t start = convolver::monotonicNs();
    const int64_t budget = nonRealtime ? kOfflineKernelWaitNs : live.hostPace().waitBudgetNs (start);
    if (budget <= 0)
        return;
    if (! kernelUrgent.exchange (true) && wakeRenderer)
        wakeRenderer();
    int64_t now = start;
    while (kernelDue() && ! runtime.shuttingDown.load() && now - start < budget)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (20));
        now = convolver::monotonicNs();
    }
    kernelWaitCount.fetch_add (1, std::memory_order_relaxed);
    kernelWaitedTotalNs.fetch_add (now - start, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Render thread side

void LiveStage::beginKernelJob() noexcept
{
    // In this order: the audio thread never sees the kernel as not due
    // between the dirty flag and the build.
    kernelJobs.fetch_add (1);
    kernelUrgent.store (false);
    settings.flags.liveKernelDirty.store (false);
}

void LiveStage::liveTempoWatch()
{
    const int installed = live.installedLength();
    if (installed <= 0)
    {
        liveTempoWatchCount = 0;
        return;
    }
    // The audio thread moves the length with the tempo as it publishes it;
    // this catches a length that moved while no kernel job was due.
    refreshKernelLength();
    if (installed != wantedLength.load() && kernelJobs.load() == 0)
    {
        if (++liveTempoWatchCount >= 2)
        {
            liveTempoWatchCount = 0;
            settings.flags.liveKernelDirty = true;
        }
    }
    else
        liveTempoWatchCount = 0;
}

void LiveStage::rebuildLiveIR()
{
    auto postLatency = [this]
    {
        if (onLatencyMayHaveChanged)
            onLatencyMayHaveChanged();
    };

    // Switched off (automation can do that without an editor): no kernel to
    // build, but the host must stop compensating for one.
    if (! settings.live.liveMode.load())
    {
        postLatency();
        return;
    }

    LiveSwitcher::InstallResult result;
    {
        std::unique_lock<RenderLock> lock (renderLock);
        if (! runtime.prepared.load() || runtime.shuttingDown.load())
        {
            settings.flags.liveKernelDirty = true;
            return;
        }
        refreshKernelLength();
        const int length = wantedLength.load();
        if (length <= 0)
            return;
        juce::AudioBuffer<float> kernel (2, length);
        buildLiveKernel (kernel);
        if (runtime.shuttingDown.load())
            return;

        live.waitWhileCrossfading();
        const int dryDelay = dryDelayFor (length);
        result = live.install (kernel.getArrayOfReadPointers(), kernel.getNumChannels(), length, dryDelay);
        live.releaseRetired();
    }

    if (result == LiveSwitcher::InstallResult::busy)
        settings.flags.liveKernelDirty = true; // a cross-fade outlasted the wait: try again on the next wake
    else
        postLatency(); // also after a same-length kernel: Live Preverb may just have been switched on
}

void LiveStage::buildLiveKernel (juce::AudioBuffer<float>& kernel)
{
    juce::ScopedNoDenormals noDenormals;
    chain.setInputs (chainInputsNow (settings, transport));
    const int length = kernel.getNumSamples();
    const int numChannels = kernel.getNumChannels();
    if (length <= 0 || numChannels <= 0)
        return;
    const double rate = juce::jmax (1.0, runtime.currentRate.load());
    const double seconds = length / rate;
    const float shortness = rvlive::kernelShortness (length, rate);

    kernel.clear();
    for (int c = 0; c < numChannels; ++c)
        kernel.setSample (c, 0, 1.0f);

    // Reverb layer.
    if (chain.reverbOn())
    {
        const float decay = (float) juce::jlimit (0.28, 0.62, 0.3 + 0.05 * seconds);
        const float diffuse = 0.55f + 0.25f * shortness;
        const float preDelay = (float) juce::jlimit (0.05, 0.45, seconds / 0.8);
        chain.applyReverb (kernel, length, seconds, decay, diffuse, 0.0f, preDelay);
    }
    auto* const* ch = kernel.getArrayOfWritePointers();
    rvlive::reverseChannels (ch, numChannels, length);
    const float tone = settings.knobs.reverbCopy()[3];
    rvlive::shapeReverbLayer (ch, numChannels, length, rate, tone, settings.live.liveShape.load());
    rvlive::tamePeaks (ch, numChannels, length);

    // Delay layer.
    if (settings.chain.delayBlend.load() > 0.001f && chain.delayOn())
    {
        juce::AudioBuffer<float> delay (numChannels, length);
        delay.clear();
        for (int c = 0; c < numChannels; ++c)
            delay.setSample (c, 0, 1.0f);
        chain.applyDelay (delay, length, seconds, (float) (seconds * 1000.0 / 5.0), settings.chain.delayDecay.load());
        auto* const* dch = delay.getArrayOfWritePointers();
        rvlive::reverseChannels (dch, numChannels, length);
        rvlive::shapeDelayLayer (dch, numChannels, length, rate, settings.chain.delaySwell.load(), settings.chain.delayDecay.load());
        const float timeKnob = settings.knobs.delayCopy()[0];
        const double bpm = transport.hostBpm.load() > 1.0 ? transport.hostBpm.load() : 120.0;
        const int spacing = rvlive::delayEchoSpacing (length, rate, settings.chain.delaySync.load(), settings.chain.delayDivision.load(), timeKnob, bpm);
        rvlive::placeDelayStereo (dch, numChannels, length, rate, settings.chain.delayStereo.load(), spacing, bpm, transport.hostNumerator.load(), transport.hostDenominator.load());
        rvlive::mixDelayLayer (ch, delay.getArrayOfReadPointers(), numChannels, length, settings.chain.reverbBlend.load(), settings.chain.delayBlend.load());
    }

    rvlive::bassToMono (ch, numChannels, length, rate);
    rvlive::applyEdgeFades (ch, numChannels, length, rate);
    rvlive::normaliseKernel (ch, numChannels, length);
}

int LiveStage::computeLatencySamples() const
{
    if (! settings.live.liveMode.load())
        return 0;
    const int wanted = wantedLength.load();
    return juce::jmax (wanted > 0 ? wanted : liveKernelLengthNow(), 1) + pitchLatency.load() + kLiveExtraLatency;
}
