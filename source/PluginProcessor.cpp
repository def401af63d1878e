#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "core/Parameters.h"
#include "engines/layout/KnobLayouts.h"

#include <cmath>
#include <optional>

// ---------------------------------------------------------------------------
class RevenantProcessor::RenderThread : public juce::Thread
{
public:
    explicit RenderThread (RevenantProcessor& p)
        : juce::Thread ("RevenantRender"), owner (p) {}
    void run() override { owner.renderThreadLoop(); }

private:
    RevenantProcessor& owner;
};

namespace
{
float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }
float clampNf (float v, float lo, float hi, float nf) { return juce::jlimit (lo, hi, finiteOr (v, nf)); }
int roundChoice (float v) { return std::isfinite (v) ? (int) std::lround (v) : 0; }
} // namespace

// ---------------------------------------------------------------------------
RevenantProcessor::RevenantProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", rvparams::createLayout())
{
    outputParam = parameters.getRawParameterValue ("output");
    outputGain.reset (44100.0, 0.02);
    outputGain.setCurrentAndTargetValue (1.0f);

    for (int i = 0; i < rvengine::kNumDelayKnobs; ++i)
        delayKnobs[(size_t) i] = delayKnobLayout (0)[i].defaultValue;
    for (int i = 0; i < rvengine::kNumReverbKnobs; ++i)
        reverbKnobs[(size_t) i] = reverbKnobLayout (0)[i].defaultValue;

    createEngines();

    for (auto& d : rvparams::table())
        if (juce::String (d.id) != "output")
            parameters.addParameterListener (d.id, this);

    loadInitialPreset();

    renderThread = std::make_unique<RenderThread> (*this);
    renderThread->startThread();
}

RevenantProcessor::~RevenantProcessor()
{
    for (auto& d : rvparams::table())
        if (juce::String (d.id) != "output")
            parameters.removeParameterListener (d.id, this);

    if (renderThread != nullptr)
    {
        shuttingDown = true;
        alive.reset();
        renderThread->signalThreadShouldExit();
        renderThread->notify();
        renderThread->stopThread (10000);
        renderThread.reset();
    }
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

juce::AudioProcessorEditor* RevenantProcessor::createEditor() { return new RevenantEditor (*this); }

// ---------------------------------------------------------------------------
// Parameters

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

void RevenantProcessor::markChanged (bool /*unused*/)
{
    if (! suppressDirty.load())
        presetDirty = true;
    swellSettingsChanged = true;
    if (liveMode.load())
    {
        liveKernelDirty = true;
        wakeRenderThread();
    }
}

void RevenantProcessor::applyLiveTimeIndex (int v)
{
    liveTime.exchange (juce::jlimit (0, 7, v));
    markChanged (true);
}
void RevenantProcessor::applyLiveFeel (int v)
{
    liveFeel.exchange (juce::jlimit (0, 2, v));
    markChanged (true);
}
void RevenantProcessor::applyLiveShape (float v)
{
    liveShape.exchange (clampNf (v, 0.0f, 1.0f, 0.5f));
    markChanged (true);
}
void RevenantProcessor::applyPitchSemitones (float v)
{
    pitchSemitones.exchange (clampNf (v, -24.0f, 24.0f, 0.0f));
    markChanged (true);
}
void RevenantProcessor::applyRoutingMode (int v)
{
    routingMode.exchange (v);
    markChanged (true);
}
void RevenantProcessor::applyDelayFlavor (int v)
{
    delayFlavor.exchange (v);
    markChanged (true);
}
void RevenantProcessor::applyDelaySync (bool v)
{
    delaySync.exchange (v);
    markChanged (true);
}
void RevenantProcessor::applyDelayDivision (int v)
{
    delayDivision.exchange (v);
    markChanged (true);
}
void RevenantProcessor::applyDelayBlend (float v)
{
    delayBlend.exchange (clampNf (v, 0.0f, 1.0f, 0.0f));
    markChanged (true);
}
void RevenantProcessor::applyReverbFlavor (int v)
{
    reverbFlavor.exchange (v);
    markChanged (true);
}
void RevenantProcessor::applyReverbBlend (float v)
{
    reverbBlend.exchange (clampNf (v, 0.0f, 1.0f, 1.0f));
    markChanged (true);
}
void RevenantProcessor::applyDelaySwell (float v)
{
    delaySwell.exchange (clampNf (v, 0.0f, 1.0f, 0.5f));
    markChanged (true);
}
void RevenantProcessor::applyDelayDecay (float v)
{
    delayDecay.exchange (clampNf (v, 0.0f, 1.0f, 0.4f));
    markChanged (true);
}
void RevenantProcessor::applyDelayStereoMode (int v)
{
    delayStereo.exchange (juce::jlimit (0, 3, v));
    markChanged (true);
}
void RevenantProcessor::applyMacroTail (float v)
{
    tail.exchange (clampNf (v, 0.0f, 1.0f, 0.35f));
    markChanged (true);
}
void RevenantProcessor::applyMacroGhost (float v)
{
    ghost.exchange (clampNf (v, 0.0f, 1.0f, 0.0f));
    markChanged (true);
}
void RevenantProcessor::applyMacroRingout (float v)
{
    ringout.exchange (clampNf (v, 0.0f, 1.0f, 0.35f));
    markChanged (true);
}

void RevenantProcessor::parameterChanged (const juce::String& id, float v) { dispatchParameter (id, v); }

void RevenantProcessor::dispatchParameter (const juce::String& id, float v)
{
    auto dirty = [this]
    {
        if (! suppressDirty.load())
            presetDirty = true;
    };

    if (id == "mix")
    {
        liveMix.exchange (clampNf (v, 0.0f, 1.0f, 0.25f));
        dirty();
    }
    else if (id == "live_mode")
    {
        liveMode.exchange (v > 0.5f);
        liveKernelDirty = true;
        wakeRenderThread();
    }
    else if (id == "live_wet")
        liveWet.exchange (clampNf (v, 0.0f, 1.5f, 1.0f));
    else if (id == "live_dry")
        liveDry.exchange (clampNf (v, 0.0f, 1.0f, 1.0f));
    else if (id == "live_pitch_blend")
        livePitchBlend.exchange (clampNf (v, 0.0f, 1.0f, 1.0f));
    else if (id == "live_time")
        applyLiveTimeIndex (roundChoice (v));
    else if (id == "live_feel")
        applyLiveFeel (roundChoice (v));
    else if (id == "live_shape")
        applyLiveShape (v);
    else if (id == "pitch_semis")
        applyPitchSemitones (v);
    else if (id == "tail_type")
        applyRoutingMode (roundChoice (v));
    else if (id == "delay_flavor")
        applyDelayFlavor (roundChoice (v));
    else if (id == "delay_sync")
        applyDelaySync (v > 0.5f);
    else if (id == "delay_division")
        applyDelayDivision (roundChoice (v));
    else if (id == "delay_blend")
        applyDelayBlend (v);
    else if (id == "reverb_flavor")
        applyReverbFlavor (roundChoice (v));
    else if (id == "reverb_blend")
        applyReverbBlend (v);
    else if (id == "delay_swell_pos")
        applyDelaySwell (v);
    else if (id == "delay_decay")
        applyDelayDecay (v);
    else if (id == "delay_stereo")
        applyDelayStereoMode (roundChoice (v));
    else if (id == "pull")
    {
        pull.exchange (clampNf (v, 0.0f, 1.0f, 0.5f));
        pullChanged = true;
        dirty();
    }
    else if (id == "tail")
        applyMacroTail (v);
    else if (id == "ghost")
        applyMacroGhost (v);
    else if (id == "damage" || id == "reveal" || id == "width" || id == "swell_level")
    {
        auto& macro = id == "damage" ? damage : id == "reveal" ? reveal
                                            : id == "width"    ? width
                                                               : level;
        const float nf = id == "damage" ? 0.0f : id == "reveal" ? 1.0f
                                             : id == "width"    ? 0.7f
                                                                : 0.8f;
        macro.exchange (clampNf (v, 0.0f, 1.0f, nf));
        editChanged = true;
        dirty();
    }
    else if (id == "ringout")
        applyMacroRingout (v);
    else if (id == "out_hpf")
    {
        outHpf.exchange (clampNf (v, 20.0f, 2000.0f, 20.0f));
        dirty();
    }
    else if (id == "out_lpf")
    {
        outLpf.exchange (clampNf (v, 200.0f, 20000.0f, 20000.0f));
        dirty();
    }
}

// ---------------------------------------------------------------------------
// Engines

DelayMachine* RevenantProcessor::delayEngine (int flavor) const noexcept
{
    return flavor >= 1 && flavor < (int) delayEngines.size() ? delayEngines[(size_t) flavor].get() : nullptr;
}

ReverbSpace* RevenantProcessor::reverbEngine (int flavor) const noexcept
{
    return flavor >= 1 && flavor < (int) reverbEngines.size() ? reverbEngines[(size_t) flavor].get() : nullptr;
}

// ---------------------------------------------------------------------------
// Render thread

void RevenantProcessor::wakeRenderThread()
{
    if (renderThread != nullptr)
        renderThread->notify();
}

bool RevenantProcessor::renderThreadRunning() const { return renderThread != nullptr && renderThread->isThreadRunning(); }

void RevenantProcessor::renderThreadLoop()
{
    auto* self = renderThread.get();
    while (self != nullptr && ! self->threadShouldExit())
    {
        self->wait (liveMode.load() ? 250 : -1);
        if (self->threadShouldExit() || shuttingDown.load())
            break;
        runRenderThreadWork();
    }
    renderBusy.exchange (false);
    swellRendering.exchange (false);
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
    std::lock_guard<std::mutex> lock (renderLock);
    const double newRate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    const int maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    // 1. The Vault follows a real rate change (it ignores changes of 1 Hz or less).
    vault.rescaleVaultForSampleRate (newRate);

    // 2. Store the rate.
    currentRate = newRate;
    vault.currentSampleRate = newRate;
    preparedBlockSize = maxBlock;

    // 3. Host capture buffer.
    capture.prepare (newRate);

    // 4. Offline processors of the swell renderer, then every engine.
    prepareSubsystems (newRate, maxBlock);
    for (auto& e : delayEngines)
        if (e != nullptr)
            e->prepare (newRate);
    for (auto& e : reverbEngines)
        if (e != nullptr)
            e->prepare (newRate);

    // 5. Audition buffer; any audition stops.
    audition.prepare (newRate);

    // 6. Global filters.
    outputFilters.prepare (newRate, outHpf.load(), outLpf.load());

    // 7. Live path.
    prepareLive (newRate, maxBlock);

    // 8. Prepared; a live kernel is requested when Live Preverb is on.
    prepared = true;
    if (liveMode.load())
    {
        liveKernelDirty = true;
        wakeRenderThread();
    }

    // 9. Latency.
    lastReportedLatency = computeLatencySamples();
    setLatencySamples (lastReportedLatency);

    // 10. Output gain, without a ramp.
    outputGain.reset (newRate, 0.02);
    outputDbSeen = outputParam != nullptr ? outputParam->load() : 0.0f;
    outputGain.setCurrentAndTargetValue (gainFromDb (outputDbSeen));

    // 11. A vault restore that waited for preparation.
    postPendingVaultRestore();
}

float RevenantProcessor::gainFromDb (float db) noexcept
{
    if (! std::isfinite (db) || db <= -100.0f)
        return 0.0f;
    return std::pow (10.0f, juce::jlimit (-100.0f, 24.0f, db) / 20.0f);
}

void RevenantProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    // Hosts may send more than they announced: work in chunks the buffers can hold.
    const int chunk = preparedBlockSize > 0 ? preparedBlockSize : numSamples;
    if (numSamples <= chunk)
    {
        processChunk (buffer);
        return;
    }
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = juce::jmin (chunk, numSamples - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, start, n);
        processChunk (view);
    }
}

void RevenantProcessor::processChunk (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    // 3. Transport snapshot.
    double lastBarStart = 0.0;
    const TransportSnapshot t = readTransport (getPlayHead(), &lastBarStart);
    publishTransport (t);

    // 4-6. Capture, transport memory, audition.
    runCaptureStage (buffer, t, lastBarStart);
    const bool auditioning = runAuditionStage (buffer);

    // 7. Live Preverb.
    if (liveMode.load() && ! auditioning)
        runLiveStage (buffer, liveMix.load() * liveWet.load(), (1.0f - liveMix.load()) * liveDry.load());
    else
        abandonLiveCrossfade();

    // 8. Output gain.
    const float db = outputParam != nullptr ? outputParam->load() : 0.0f;
    if (db != outputDbSeen)
    {
        outputDbSeen = db;
        const float target = gainFromDb (db);
        if (std::abs (target - outputGain.getTargetValue()) > 1.0e-6f)
            outputGain.setTargetValue (target);
    }
    if (outputGain.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = outputGain.getNextValue();
            for (int c = 0; c < numChannels; ++c)
                buffer.getWritePointer (c)[i] *= g;
        }
    }
    else
    {
        const float g = outputGain.getCurrentValue();
        if (g != 1.0f)
            buffer.applyGain (g);
    }

    // 9. Global filters on the whole output unless they only colour the wet feed.
    std::optional<uint32_t> filteredPeak;
    if (! outFilterWet.load() || auditioning)
    {
        applyOutputFilterRT (buffer, n);
        filteredPeak = outputFilters.lastFilteredPeakBits();
    }

    // 10. Scope tap, which also keeps non-finite samples from the host whatever came in.
    scope.scrubAndPush (buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr, n, filteredPeak);
    for (int c = 2; c < numChannels; ++c)
        scrubNonFinite (buffer.getWritePointer (c), n);
}

void RevenantProcessor::publishTransport (const TransportSnapshot& t) noexcept
{
    // Each field stands alone for its readers, so plain relaxed stores suffice
    // (and keep the audio thread clear of full fences).
    constexpr auto order = std::memory_order_relaxed;
    hostBpm.store (t.bpm, order);
    if (t.tempoReported && t.bpm > 1.0)
        lastHostBpm.store (t.bpm, order); // remembered for renders while a host reports no tempo
    hostNumerator.store (t.numerator, order);
    hostDenominator.store (t.denominator, order);
    hostPlaying.store (t.playing, order);
    hostPpq.store (t.ppq, order);
    hostLoopValid.store (t.loopValid, order);
    hostLoopStart.store (t.loopValid ? t.loopStart : (std::isfinite (t.loopStart) ? t.loopStart : 0.0), order);
    hostLoopEnd.store (t.loopValid ? t.loopEnd : (std::isfinite (t.loopEnd) ? t.loopEnd : 0.0), order);
}

void RevenantProcessor::applyOutputFilterRT (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    outputFilters.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, outHpf.load(), outLpf.load());
}

std::function<void (float*)> RevenantProcessor::scopeFeed()
{
    return [this] (float* dest)
    { scope.copyOldestFirst (dest); };
}

int RevenantProcessor::computeLatencySamples() const
{
    if (! liveMode.load())
        return 0;
    return juce::jmax (liveKernelLengthForLatency(), 1) + livePitchLatency() + 2047;
}

void RevenantProcessor::pushLiveLatencyIfChanged()
{
    const int latency = computeLatencySamples();
    if (latency != lastReportedLatency)
    {
        lastReportedLatency = latency;
        setLatencySamples (latency);
        updateHostDisplay();
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new RevenantProcessor(); }
