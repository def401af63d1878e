#include "PluginProcessor.h"

#include "core/Parameters.h"
#include "engines/layout/KnobLayouts.h"
#include "lv2/Lv2Announce.h"
#include "paths/Preferences.h"

#include <cmath>
#include <new>

RevenantProcessor::RevenantProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", rvparams::createLayout())
{
    outputParam = parameters.getRawParameterValue ("output");
    output.prepare (44100.0, 0.0f);
    // The Vault works before any audio device runs: at this rate until the
    // host prepares the plug-in, at the last prepared rate after that.
    runtime.currentRate = kWorkingRate;
    vault.currentSampleRate = kWorkingRate;

    for (int i = 0; i < rvengine::kNumDelayKnobs; ++i)
        settings.knobs.delay[(size_t) i] = delayKnobLayout (0)[i].defaultValue;
    for (int i = 0; i < rvengine::kNumReverbKnobs; ++i)
        settings.knobs.reverb[(size_t) i] = reverbKnobLayout (0)[i].defaultValue;

    // Wiring: who wakes the render thread, who posts to the message thread.
    studio.wakeRenderer = [this]
    { renderWorker.wake(); };
    studio.presetLabel = [this]
    { return session.presetLabel(); };
    studio.settingsDocument = [this]
    { return session.getStateVar (false); };
    // The host reads the new kernel's latency as soon as it is installed;
    // the rest of the host's display follows on the message thread.
    liveStage.onLatencyMayHaveChanged = [this]
    {
        if (setLiveLatency())
            postToMessageThread ([this]
                { updateHostDisplay(); });
    };
    liveStage.wakeRenderer = [this]
    { renderWorker.wake(); };
    session.setParameter = [this] (const char* id, float plainValue)
    {
        if (auto* p = parameters.getParameter (id))
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (plainValue)));
    };
    session.outputDb = [this]
    { return outputDb(); };
    session.wakeRenderer = [this]
    { renderWorker.wake(); };
    session.refreshLatency = [this]
    { pushLiveLatencyIfChanged(); };
    dispatch.latencySettingChanged = [this]
    { latencyMayHaveChanged(); };
    session.installLiveKernel = [this]
    { buildLiveKernelNow(); };
    session.postToMessageThread = [this] (std::function<void()> fn)
    { postToMessageThread (std::move (fn)); };

    for (auto& d : rvparams::table())
        if (juce::String (d.id) != "output")
            parameters.addParameterListener (d.id, this);

    settings.ahead.renderAhead = preferences::renderAhead();
    session.loadInitialPreset();
    renderWorker.start();

    if (wrapperType == wrapperType_LV2)
        lv2announce::noteCreated (this, [] (void* p)
            { static_cast<RevenantProcessor*> (p)->announceValues(); });
}

RevenantProcessor::~RevenantProcessor()
{
    for (auto& d : rvparams::table())
        if (juce::String (d.id) != "output")
            parameters.removeParameterListener (d.id, this);

    runtime.shuttingDown = true;
    alive.reset();
    renderWorker.stop();
}

const juce::String RevenantProcessor::getName() const { return "Osmund 12s Revenant"; }

double RevenantProcessor::getTailLengthSeconds() const { return std::numeric_limits<double>::infinity(); }

bool RevenantProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in != out)
        return false;
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* RevenantProcessor::createEditor()
{
    // Without an audio device prepareToPlay may never come: the window shows
    // (and then saves) the Vault the session holds, at the working rate,
    // rather than an empty one.
    if (! runtime.prepared.load())
        session.restorePendingVault();
    return createRevenantEditor (*this);
}

void RevenantProcessor::pushParam (const juce::String& id, float plainValue)
{
    if (auto* p = parameters.getParameter (id))
    {
        const auto norm = p->convertTo0to1 (plainValue);
        p->beginChangeGesture();
        p->setValueNotifyingHost (norm);
        p->endChangeGesture();
    }
}

void RevenantProcessor::postToMessageThread (std::function<void()> fn)
{
    std::weak_ptr<int> token = alive;
    juce::MessageManager::callAsync ([token, fn = std::move (fn)]
        {
        if (token.lock() != nullptr)
            fn(); });
}

// ---------------------------------------------------------------------------
// Render thread: swell renders first, then a debounced live kernel rebuild.

void RevenantProcessor::runRenderJobs()
{
    const auto exitAsked = [this]
    { return runtime.shuttingDown.load() || RenderWorker::shouldExit(); };
    if (exitAsked())
        return;

    transport.swellTempo(); // remembers the host tempo while it is a real one
    // A latency change that arrived where the host could not be told at once.
    if (liveStage.onLatencyMayHaveChanged)
        liveStage.onLatencyMayHaveChanged();
    if (settings.live.liveMode.load() && runtime.prepared.load())
        liveStage.liveTempoWatch();

    bool rendered = false, worked = false;
    while (! exitAsked())
    {
        // Before prepareToPlay the kernel stays dirty: prepareToPlay wakes
        // this thread again, and until then renders must not look busy.
        const bool kernelDue = settings.flags.liveKernelDirty.load() && runtime.prepared.load();
        // A host waiting for the kernel ahead of real time gets it before a swell render.
        if (! (kernelDue && liveStage.kernelUrgent.load()) && studio.runRequestedRender())
        {
            rendered = true;
        }
        else if (kernelDue)
        {
            worked = true;
            // With Live Preverb off there is no kernel to build, only the
            // latency to withdraw: the Vault is not kept waiting for that.
            if (settings.live.liveMode.load())
            {
                studio.renderBusy.exchange (true);
                // A burst of knob moves becomes one rebuild, unless a host
                // ahead of real time is waiting for it.
                renderWorker.pause (100, liveStage.kernelUrgent);
                // A state load may have built it meanwhile.
                if (! settings.flags.liveKernelDirty.load())
                    continue;
            }
            liveStage.beginKernelJob();
            if (! exitAsked())
                liveStage.rebuildLiveIR();
            liveStage.endKernelJob();
        }
        else
        {
            break;
        }
    }

    if (exitAsked())
        return;
    // A wake with nothing to do (the render ahead's look at its inputs)
    // leaves the flags to whoever raised them.
    if (rendered || worked)
    {
        studio.renderBusy.exchange (false);
        studio.swellRendering.exchange (false);
    }
    if (rendered)
        studio.renderDone.exchange (true);

    // Lowest priority: the next tail, made while nothing else waits. A job
    // it gave way to runs at once.
    renderAhead.step();
    if (renderJobWaiting())
        renderWorker.wake();
}

bool RevenantProcessor::liveKernelWaiting() const
{
    return settings.flags.liveKernelDirty.load() && settings.live.liveMode.load() && runtime.prepared.load();
}

bool RevenantProcessor::renderJobWaiting() const { return studio.renderRequested.load() || liveKernelWaiting(); }

int RevenantProcessor::renderIdleWaitMs() const
{
    const int live = settings.live.liveMode.load() ? 250 : -1;
    const int ahead = renderAhead.nextWaitMs();
    return live < 0 ? ahead : (ahead < 0 ? live : std::min (live, ahead));
}

void RevenantProcessor::buildLiveKernelNow()
{
    if (! runtime.prepared.load() || ! settings.live.liveMode.load())
        return;
    liveStage.beginKernelJob();
    liveStage.rebuildLiveIR();
    liveStage.endKernelJob();
}

// ---------------------------------------------------------------------------
// Block processing

TransportSnapshot RevenantProcessor::readTransport (juce::AudioPlayHead* playHead, double* lastBarStartPpq)
{
    TransportSnapshot t;
    if (lastBarStartPpq != nullptr)
        *lastBarStartPpq = std::numeric_limits<double>::quiet_NaN();
    if (playHead == nullptr)
        return t;
    const auto pos = playHead->getPosition();
    if (! pos.hasValue())
        return t;

    if (auto bpm = pos->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
    {
        t.bpm = juce::jlimit (1.0, 999.0, *bpm);
        t.tempoReported = true;
    }
    if (auto sig = pos->getTimeSignature(); sig.hasValue())
    {
        t.numerator = juce::jlimit (1, 64, sig->numerator);
        t.denominator = juce::jlimit (1, 64, sig->denominator);
    }
    t.playing = pos->getIsPlaying();
    if (auto ppq = pos->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
        t.ppq = *ppq;
    if (auto loop = pos->getLoopPoints(); loop.hasValue())
    {
        const double s = loop->ppqStart, e = loop->ppqEnd;
        if (std::isfinite (s) && std::isfinite (e))
        {
            t.loopStart = s;
            t.loopEnd = e;
            t.loopValid = e > s + 0.000001;
        }
    }
    if (lastBarStartPpq != nullptr)
        if (auto bar = pos->getPpqPositionOfLastBarStart(); bar.hasValue() && std::isfinite (*bar))
            *lastBarStartPpq = *bar;
    return t;
}

void RevenantProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    prepareSubsystems (sampleRate, maximumExpectedSamplesPerBlock);

    // A host may export straight after preparing, far ahead of real time: a
    // kernel left to the render thread's debounced rebuild would arrive seconds
    // into the export. Built here, it is in before the first block.
    buildLiveKernelNow();
    {
        std::lock_guard<std::recursive_mutex> latency (latencyLock);
        lastReportedLatency = liveStage.computeLatencySamples();
        reportedLatency = lastReportedLatency;
        setLatencySamples (lastReportedLatency);
    }

    // An LV2 host learns a parameter's value only from the plug-in's messages
    // (the data's defaults are a fresh instance's): every current value goes
    // out with the first block, whatever the session or preset set before.
    if (wrapperType == wrapperType_LV2 && ! valuesAnnounced)
    {
        valuesAnnounced = true;
        announceValues();
    }

    // A Vault restore that waited for preparation.
    session.postPendingVaultRestore();
}

void RevenantProcessor::prepareSubsystems (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    std::lock_guard<RenderLock> lock (renderLock);
    const double newRate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    const int maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    // The Vault follows a real rate change (it ignores changes of 1 Hz or less).
    vault.rescaleVaultForSampleRate (newRate);
    runtime.currentRate = newRate;
    vault.currentSampleRate = newRate;
    preparedBlockSize = maxBlock;

    capture.prepare (newRate);
    studio.prepare (newRate);
    engines.prepare (newRate);
    audition.prepare (newRate); // any audition stops
    output.prepare (newRate, outputDb());
    liveStage.prepare (newRate, maxBlock, getTotalNumOutputChannels());

    runtime.prepared = true;
    runtime.audioRunning = true;
}

// The device stopped: nothing can be heard until the next prepareToPlay, but
// every buffer stays, so the Vault keeps working.
void RevenantProcessor::releaseResources() { runtime.audioRunning = false; }

float RevenantProcessor::outputDb() const noexcept { return outputParam != nullptr ? outputParam->load() : 0.0f; }

void RevenantProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    audioThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
    {
        // A host that flushes settings in an empty call (an LV2 host that
        // does not run plug-ins while stopped, before an export) reads the
        // latency right after it: the tempo it sent counts too.
        transport.publish (readTransport (getPlayHead()));
        latencyMayHaveChanged();
        return;
    }
    audition.noteCallback (numSamples, AuditionPlayer::nowNs());
    followKernelLength();
    if (liveStage.computeLatencySamples() != reportedLatency.load())
        latencyMayHaveChanged();

    liveStage.beginHostBlock (numSamples);
    // Hosts may send more than they announced: work in chunks the buffers can hold.
    const int chunk = preparedBlockSize > 0 ? preparedBlockSize : numSamples;
    if (numSamples <= chunk)
    {
        processChunk (buffer, 0);
        return;
    }
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = juce::jmin (chunk, numSamples - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, start, n);
        processChunk (view, start);
    }
}

void RevenantProcessor::processChunk (juce::AudioBuffer<float>& buffer, int chunkOffset)
{
    double lastBarStart = 0.0;
    const TransportSnapshot t = readTransport (getPlayHead(), &lastBarStart);
    transport.publish (t);

    // Capture hears the host's input; an audition replaces it.
    const int mode = capture.captureMode.load();
    transport.locatorMissing.store (HostCapture::locatorMissingFor (mode, t), std::memory_order_relaxed);
    capture.processBlock (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples(), t, lastBarStart);
    const bool auditioning = audition.isPlaying();
    if (auditioning)
        audition.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());

    const auto& live = settings.live;
    if (live.liveMode.load() && ! auditioning)
        liveStage.process (buffer, live.liveMix.load() * live.liveWet.load(), (1.0f - live.liveMix.load()) * live.liveDry.load(), isNonRealtime(), chunkOffset);
    else
        liveStage.abandonCrossfade();

    output.applyGain (buffer, outputDb());
    // The global filters colour the whole output unless they only colour the live wet feed.
    const bool filterWhole = ! settings.output.outFilterWet.load() || auditioning;
    if (filterWhole)
        output.applyFilters (buffer, buffer.getNumSamples());
    output.finish (buffer, filterWhole);
}

std::function<void (float*)> RevenantProcessor::scopeFeed()
{
    return [this] (float* dest)
    { output.scope.copyOldestFirst (dest); };
}

void RevenantProcessor::announceValues()
{
    for (auto* p : getParameters())
        p->sendValueChangedMessageToListeners (p->getValue());
}

void RevenantProcessor::followKernelLength() noexcept
{
    if (liveStage.refreshKernelLength() && settings.live.liveMode.load())
    {
        settings.flags.liveKernelDirty = true;
        renderWorker.wake();
    }
}

bool RevenantProcessor::onAudioThread() const noexcept
{
    return audioThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

void RevenantProcessor::latencyMayHaveChanged()
{
    followKernelLength();
    if (liveStage.computeLatencySamples() == reportedLatency.load())
        return;
    if (! onAudioThread())
    {
        if (setLiveLatency())
            postToMessageThread ([this]
                { updateHostDisplay(); });
        return;
    }
    // On the audio thread the LV2 client only raises flags when told (and it
    // takes the same listener lock for every parameter it delivers here); the
    // VST3 client would post to the message thread, so the render thread
    // tells the host instead, woken now. The audio thread never waits: when
    // another thread is reporting, the render thread reports after it.
    if (wrapperType == wrapperType_LV2)
    {
        std::unique_lock<std::recursive_mutex> lock (latencyLock, std::try_to_lock);
        if (lock.owns_lock())
        {
            setLiveLatency(); // takes the held (recursive) lock again without waiting
            return;
        }
    }
    renderWorker.wake();
}

bool RevenantProcessor::setLiveLatency()
{
    std::lock_guard<std::recursive_mutex> lock (latencyLock);
    const int latency = liveStage.computeLatencySamples();
    if (latency == lastReportedLatency)
        return false;
    lastReportedLatency = latency;
    reportedLatency = latency;
    setLatencySamples (latency);
    return true;
}

void RevenantProcessor::pushLiveLatencyIfChanged()
{
    if (setLiveLatency())
        updateHostDisplay();
}

// ---------------------------------------------------------------------------
// State

void RevenantProcessor::getStateInformation (juce::MemoryBlock& destData) { session.writeState (destData); }

void RevenantProcessor::setStateInformation (const void* data, int sizeInBytes) { session.readState (data, sizeInBytes); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new RevenantProcessor(); }
