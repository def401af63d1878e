#include "vault/SwellStudio.h"

#include "engines/layout/KnobLayouts.h"
#include "vault/SwellMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

using swellmath::clampv;

namespace
{
// Buffers keep their allocation when a render needs less; every user writes
// what it reads, so nothing is cleared here.
void sizeBuffer (juce::AudioBuffer<float>& b, int numSamples, bool keep = false)
{
    b.setSize (2, numSamples, keep, false, true);
}

float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }

// FNV-1a over the samples' bits. Every step is a bijection of the running
// value, so two selections that differ in one sample never hash alike.
juce::uint64 selectionHash (const juce::AudioBuffer<float>& b, int n)
{
    juce::uint64 h = 14695981039346656037ull;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, x + i, sizeof (bits));
            h = (h ^ bits) * 1099511628211ull;
        }
    }
    return h;
}

float peakOf (const juce::AudioBuffer<float>& b, int start, int end)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer (c);
        for (int i = start; i < end; ++i)
            peak = std::max (peak, std::abs (x[i]));
    }
    return peak;
}
} // namespace

// ---------------------------------------------------------------------------
// Render thread

SwellStudio::SwellStudio (Context c)
    : vault (c.vault), settings (c.settings), transport (c.transport), runtime (c.runtime), audition (c.audition), capture (c.capture), chain (c.engines, c.runtime.shuttingDown), engines (c.engines)
{
}

void SwellStudio::prepareWorkbench()
{
    if (runtime.prepared.load() || workbenchPrepared)
        return;
    const double rate = runtime.currentRate.load();
    engines.prepare (rate);
    prepare (rate);
    audition.prepare (rate);
    workbenchPrepared = true;
}

juce::String SwellStudio::problemText (Problem problem, const juce::File& folder)
{
    switch (problem)
    {
        case Problem::noSource:
            return "Load a source first (drag audio in)";
        case Problem::emptySelection:
            return "Nothing selected - drag A and B apart on the source";
        case Problem::emptyPrint:
            return "This print slot holds no audio";
        case Problem::outOfMemory:
            return "Not enough memory for this swell - try a shorter swell or selection";
        case Problem::writeFailed:
            return "Could not write to " + folder.getFullPathName() + " - check that it is writable and has space";
        case Problem::none:
            break;
    }
    return {};
}

// Short enough for the status line; the place named is the Standalone's
// device settings (a host's own audio settings otherwise).
juce::String SwellStudio::noAudioText()
{
    return "No audio device: Options > Audio/MIDI Settings";
}

// The offline processors, sized for the new rate (renderLock held).
void SwellStudio::prepare (double sampleRate)
{
    lastTail.reset(); // the engines start over at the new rate
    swellPitchShifter.prepare (sampleRate);
    stereoWidener.prepare (sampleRate);
    vault.onRescaleSwellState = [this] (double k)
    { rescaleSwellState (k); };
}

void SwellStudio::requestRender (bool playAfter)
{
    // Busy before requested, so the editor never sees a request the thread has
    // already finished with.
    playAfterRender.exchange (playAfter);
    renderBusy.exchange (true);
    swellRendering.exchange (true);
    renderRequested.exchange (true);
    if (wakeRenderer)
        wakeRenderer();
}

bool SwellStudio::runRequestedRender()
{
    if (! renderRequested.load())
        return false;
    renderBusy.exchange (true);
    swellRendering.exchange (true);
    renderRequested.exchange (false);
    try
    {
        regenerateSwell();
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory must not take the host down with this thread:
        // the render simply failed.
        noteProblem (Problem::outOfMemory);
        swellValid.exchange (false);
        ++swellStamp;
        settings.flags.editChanged.exchange (true);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Tempo

int SwellStudio::swellLengthForTempo()
{
    const double rate = runtime.currentRate.load();
    const double bpm = transport.swellTempo();
    int num = transport.hostNumerator.load(), den = transport.hostDenominator.load();
    num = num < 1 ? 4 : num;
    den = den < 1 ? 4 : den;
    const double beatsPerBar = num * 4.0 / den;
    double bars = swellBars.load();
    bars = std::isfinite (bars) ? clampv (bars, 1.0 / 32.0, 32.0) : 2.0;
    const double len = bars * (60.0 / bpm) * beatsPerBar * rate;
    return (int) clampv (len, 1.0, 1.0e9);
}

// ---------------------------------------------------------------------------
// The render

void SwellStudio::regenerateSwell()
{
    std::lock_guard<std::mutex> lock (vault.getRenderLock());
    prepareWorkbench();
    noteProblem (Problem::none);

    const auto fail = [this]
    {
        if (lastProblem.load() == (int) Problem::none)
            noteProblem (vault.viewingPrint ? Problem::emptyPrint : Problem::noSource);
        swellValid.exchange (false);
        ++swellStamp;
        settings.flags.editChanged.exchange (true);
    };

    const double rate = runtime.currentRate.load();
    std::optional<juce::ScopedNoDenormals> noDenormals;
    int total = 0;
    double publishRate = rate;
    const bool viewing = vault.viewingPrint;

    if (viewing)
    {
        // 1. The viewed print is the swell as it is.
        const int idx = vault.activePrint;
        if (idx < 0 || idx >= Vault::kNumSlots)
            return fail();
        const auto& slot = vault.prints[(size_t) idx];
        const int n = std::min (slot.numSamples, slot.audio.getNumSamples());
        if (n <= 0 || slot.audio.getNumChannels() < 1)
            return fail();
        sizeBuffer (swellBuffer, n);
        for (int c = 0; c < 2; ++c)
            swellBuffer.copyFrom (c, 0, slot.audio, std::min (c, slot.audio.getNumChannels() - 1), 0, n);
        total = n;
        if (slot.sampleRate > 0.0)
            publishRate = slot.sampleRate;
    }
    else
    {
        // 2. Selection.
        const int active = vault.activeSource;
        if (active < 0 || active >= Vault::kNumSlots || vault.sources[(size_t) active].numSamples < 1)
            return fail();
        const int selLen = vault.trimOut.load() - vault.trimIn.load();
        if (selLen <= 0)
        {
            noteProblem (Problem::emptySelection);
            return fail();
        }

        // 3. Swell length from the tempo, capped so a body and the longest
        // ringout fit the edit buffer.
        const int cap = std::max (1, audition.getCapacity() - (int) (6.0 * rate));
        const int swellLen = std::min (swellLengthForTempo(), cap);
        sizeBuffer (swellBuffer, swellLen);
        swellBuffer.clear();

        // 4. Denormals flushed for the rest of the render.
        noDenormals.emplace();

        // 5. Constants; the chain reads one snapshot of its settings for the whole render.
        chain.setInputs (chainInputsNow (settings, transport));
        const double swellSec = swellLen / std::max (rate, 1.0);
        const bool delayOn = chain.delayOn();
        const bool reverbOn = chain.reverbOn();
        const bool hasFx = delayOn || reverbOn;
        const float lengthFactor = (float) clampv ((swellSec - 1.0) / 6.0, 0.0, 1.0);
        const float ringoutMacro = clampv (finiteOr (settings.macros.ringout.load(), 0.35f), 0.0f, 1.0f);
        const float pitch = finiteOr (settings.chain.pitchSemitones.load(), 0.0f);
        const int routing = settings.chain.routingMode.load();

        // 6. Tail render length.
        int workLen = selLen;
        if (hasFx)
        {
            juce::int64 delayTail = 0, reverbTail = 0;
            const auto& dk = chain.getInputs().delayKnobs;
            const auto& rk = chain.getInputs().reverbKnobs;
            if (delayOn)
                delayTail = (juce::int64) (swellmath::delayTailSeconds (dk[0], dk[1]) * rate);
            if (reverbOn)
                reverbTail = (juce::int64) (swellmath::reverbTailSeconds (rk[1], rk[2]) * rate);
            const juce::int64 ro = ringoutMacro > 0.001f ? (juce::int64) (std::min (1.0f, ringoutMacro) * 3.0 * rate) : 0;
            const juce::int64 totalLen = std::max ((juce::int64) selLen + delayTail + reverbTail + (juce::int64) (0.5 * rate),
                (juce::int64) selLen + swellLen + ro + (juce::int64) (0.7 * rate));
            workLen = totalLen <= selLen ? selLen + 1 : (int) std::min (totalLen, (juce::int64) (30.0 * rate));
        }
        if (lastTail && lastTail->workLen != workLen)
            lastTail.reset(); // the buffer's channels are laid out again, or reallocated
        sizeBuffer (tailBuffer, workLen);

        // 7. Where the tail is taken from.
        int tailOff = 0;
        if (hasFx)
        {
            const int ts = vault.tailStart.load();
            tailOff = ts == -1 ? selLen : std::min (std::max (selLen, 0), ts);
        }
        const int tailOffC = clampv (tailOff, 0, std::max (0, workLen - 2));
        const int tailAvail = workLen - tailOffC;
        const bool fullTail = tailAvail >= swellLen;

        // What the blends of step 10 will ask for.
        const float dB = clampv (finiteOr (settings.chain.delayBlend.load(), 0.0f), 0.0f, 1.0f);
        const float rB = clampv (finiteOr (settings.chain.reverbBlend.load(), 1.0f), 0.0f, 1.0f);
        const float bloom = clampv (finiteOr (settings.chain.delaySwell.load(), 0.5f), 0.0f, 1.0f);
        const bool wantLayer = hasFx && delayOn && reverbOn && fullTail && dB > 0.001f;

        // 8. The tail render. The pitched selection is made once; every pass
        // runs the routing over a copy of it.
        sizeBuffer (dryBuffer, workLen);
        const int dryLen = fillSource (dryBuffer);
        if (dryLen <= 0)
            return fail();
        int ro = ringoutMacro > 0.001f ? (int) (std::min (1.0f, ringoutMacro) * 3.0 * rate) : 0;
        if (wantLayer)
            ro = std::max (ro, (int) (ringoutMacro * 6.0 * rate));
        const bool fitting = routing != 1 && reverbOn && hasFx;

        // A tail made from exactly this recipe is still in the buffers: the
        // render goes straight on to the reversal.
        const TailRecipe recipe { rate, chain.inputsPassesRead(), selectionHash (dryBuffer, dryLen), dryLen, routing, workLen, swellLen, tailOff, ro, pitch, fitting, fittingShortcuts, swellTail.useHelper, wantLayer };
        const bool reuseTail = lastTail == recipe;
        lastTail.reset(); // until this render's tail is whole
        const auto helperDone = juce::ScopeGuard { [this]
            { swellTail.finish(); } };
        int rendered = reuseTail ? lastTailRendered : 0;
        if (! reuseTail)
        {
            applyPitch (dryBuffer, dryLen, pitch);
            if (runtime.shuttingDown.load())
                return fail();
            swellTail.begin (dryBuffer, delayLayerBuffer, { routing, workLen, swellSec, lengthFactor, wantLayer, fitting && fittingShortcuts });
            ++tailsRendered;

            // The last pass stops once the body and the ringout decision are
            // settled: the ringout is as long as it can be as soon as one sample
            // past its end stands above the threshold.
            float ringThr = -1.0f;
            int ringScanned = 0;
            const auto lastPassHasEnough = [&] (int done)
            {
                if (! fullTail || done < tailOffC + swellLen)
                    return false;
                if (ringThr < 0.0f)
                {
                    ringThr = std::max (0.001f * peakOf (tailBuffer, tailOffC, tailOffC + swellLen), 0.00001f);
                    ringScanned = tailOffC + 1 + ro;
                }
                if (ro == 0)
                    return true;
                for (; ringScanned < done; ++ringScanned)
                    for (int c = 0; c < tailBuffer.getNumChannels(); ++c)
                        if (std::abs (tailBuffer.getReadPointer (c)[ringScanned]) > ringThr)
                            return true;
                return false;
            };

            if (fitting)
            {
                // Fit the reverb's decay so that the audible tail after the tail
                // start is about as long as the swell.
                // A fitting pass stops once its reach is settled: the input has
                // ended, and for longer than any reverb holds a sound before some
                // of it comes out (the longest pre-delay and reflection, 0.32 s;
                // a network line, 0.15 s) the tail has stayed 20 dB under the
                // reach threshold. Short clips otherwise ran every pass over
                // seconds of a tail sized for the Decay knob.
                const int hold = (int) (0.5 * rate);
                const bool canSettle = fittingShortcuts && swellTail.outputEndsWithItsInput();
                int inputEnd = -1; // asked for once the tail is quiet
                // Each piece is read once: its peak, then its last sample above
                // the quiet level. The level only rises with the peak, so a
                // sample judged loud earlier stays judged so: never too early.
                float runningPeak = 0.0f;
                int lastLoud = -1, scanned = 0;
                const auto reachSettled = [&] (int done)
                {
                    const int from = scanned;
                    scanned = done;
                    runningPeak = std::max (runningPeak, peakOf (tailBuffer, from, done));
                    const float quiet = 0.1f * std::max (0.01f * runningPeak, 0.00001f);
                    for (int c = 0; c < tailBuffer.getNumChannels(); ++c)
                    {
                        const float* x = tailBuffer.getReadPointer (c);
                        for (int i = done - 1; i >= from && i > lastLoud; --i)
                            if (std::abs (x[i]) > quiet)
                            {
                                lastLoud = i;
                                break;
                            }
                    }
                    if (! canSettle || done - (lastLoud + 1) < hold)
                        return false;
                    if (inputEnd < 0)
                        inputEnd = swellTail.inputEnd (1.0e-6f);
                    return inputEnd >= 0 && done - inputEnd >= hold;
                };

                double decay = swellmath::initialFitDecay (swellSec);
                for (int pass = 0; pass < 3; ++pass)
                {
                    const bool last = pass == 2;
                    runningPeak = 0.0f;
                    lastLoud = -1;
                    scanned = 0;
                    rendered = last ? swellTail.pass (tailBuffer, (float) decay, lastPassHasEnough)
                                    : swellTail.pass (tailBuffer, (float) decay, reachSettled, false);
                    if (rendered < 0)
                        return fail();
                    if (last)
                        break; // nothing reads its reach
                    // Past `rendered` the tail stays under the threshold.
                    const float thr = std::max (0.01f * peakOf (tailBuffer, 0, rendered), 0.00001f);
                    int reachIndex = -1;
                    for (int c = 0; c < tailBuffer.getNumChannels(); ++c)
                    {
                        const float* x = tailBuffer.getReadPointer (c);
                        for (int i = rendered - 1; i > reachIndex; --i)
                            if (std::abs (x[i]) > thr)
                            {
                                reachIndex = i;
                                break;
                            }
                    }
                    const int reach = clampv (reachIndex + 1, 2, std::max (2, workLen));
                    const double s = (double) (reach - tailOff) / swellLen;
                    double next = decay;
                    if (! swellmath::nextFitDecay (decay, s, next))
                    {
                        // This pass is the tail: it goes on as the last one would.
                        if (rendered < workLen)
                            rendered = swellTail.resume (tailBuffer, lastPassHasEnough);
                        if (rendered < 0)
                            return fail();
                        break;
                    }
                    decay = next;
                }
            }
            else
            {
                rendered = swellTail.pass (tailBuffer, -1.0f, lastPassHasEnough);
                if (rendered < 0)
                    return fail();
            }
        }

        // 9. Reversal: the swell rises towards the tail start.
        const bool keepPitchOn = keepPitch.load();
        for (int c = 0; c < 2; ++c)
        {
            const float* src = tailBuffer.getReadPointer (std::min (c, tailBuffer.getNumChannels() - 1));
            float* swell = swellBuffer.getWritePointer (c);
            if (fullTail)
            {
                for (int j = 0; j < swellLen; ++j)
                    swell[j] = src[tailOffC + swellLen - 1 - j];
            }
            else if (keepPitchOn)
            {
                const int pad = swellLen - tailAvail;
                for (int j = 0; j < tailAvail; ++j)
                    swell[pad + j] = src[workLen - 1 - j];
            }
        }
        bool tailIntact = true;
        if (! fullTail && ! keepPitchOn)
        {
            // Slow the reversed tail down to the swell's length (its pitch drops).
            tailIntact = false; // reversed in place
            for (int c = 0; c < tailBuffer.getNumChannels(); ++c)
                std::reverse (tailBuffer.getWritePointer (c) + tailOffC, tailBuffer.getWritePointer (c) + workLen);
            for (int c = 0; c < 2; ++c)
            {
                juce::LagrangeInterpolator interpolator;
                interpolator.process ((double) tailAvail / swellLen,
                    tailBuffer.getReadPointer (std::min (c, tailBuffer.getNumChannels() - 1)) + tailOffC,
                    swellBuffer.getWritePointer (c),
                    swellLen,
                    tailAvail,
                    0);
            }
        }

        // 10. Delay layer (the selection through the delay alone, rendered
        // beside the tail) and blends.
        float ringWeight = 1.0f;
        bool layerMixed = false;
        float match = 1.0f;
        if (wantLayer)
        {
            if ((! reuseTail && ! swellTail.finishDelayAlone()) || runtime.shuttingDown.load())
                return fail();
            {
                const auto layerAt = [&] (int c, int j)
                { return delayLayerBuffer.getReadPointer (c)[tailOffC + swellLen - 1 - j]; };
                // The curve once, not four times per sample: it holds a power.
                bloomCurve.resize ((size_t) swellLen);
                for (int j = 0; j < swellLen; ++j)
                    bloomCurve[(size_t) j] = swellmath::bloomShape (j, swellLen, bloom);
                double es = 0.0, ed = 0.0;
                for (int c = 0; c < 2; ++c)
                {
                    const float* swell = swellBuffer.getReadPointer (c);
                    for (int j = 0; j < swellLen; ++j)
                    {
                        const double l = (double) bloomCurve[(size_t) j] * layerAt (c, j);
                        es += (double) swell[j] * swell[j];
                        ed += l * l;
                    }
                }
                if (es > 1.0e-12 && ed > 1.0e-12)
                    match = (float) clampv (std::sqrt (es / ed), 0.25, 16.0);
                const float wR = dB < 0.01f && rB < 0.01f ? 1.0f : std::max (rB, 0.0f);
                for (int c = 0; c < 2; ++c)
                {
                    float* swell = swellBuffer.getWritePointer (c);
                    for (int j = 0; j < swellLen; ++j)
                        swell[j] = bloomCurve[(size_t) j] * layerAt (c, j) * dB * match + swell[j] * wR;
                }
                layerMixed = true;
                ringWeight = wR;
            }
        }
        else if (rB < 0.999f && delayOn && reverbOn && dB > 0.001f)
        {
            ringWeight = std::max (rB, 0.05f);
            swellBuffer.applyGain (0, swellLen, ringWeight);
        }

        // 11. Ringout: past the landing point the swell turns into the forward
        // tail. A dry selection has no tail to ring out.
        int ringLen = 0;
        if (fullTail && hasFx)
        {
            const float thr = std::max (0.001f * peakOf (tailBuffer, tailOffC, tailOffC + swellLen), 0.00001f);
            int last = tailOffC + 1;
            // Only what the last pass rendered: past it, the ringout is already full length.
            const auto scan = [&] (const juce::AudioBuffer<float>& b, int end)
            {
                for (int c = 0; c < b.getNumChannels(); ++c)
                {
                    const float* x = b.getReadPointer (c);
                    for (int i = end - 1; i > last; --i)
                        if (std::abs (x[i]) > thr)
                        {
                            last = i;
                            break;
                        }
                }
            };
            scan (tailBuffer, rendered);
            if (layerMixed)
                scan (delayLayerBuffer, workLen);
            ringLen = std::min (ro, std::max (0, last - tailOffC - 1));
        }
        if (tailIntact)
        {
            lastTail = recipe;
            lastTailRendered = rendered;
        }

        total = swellLen + ringLen;
        if (ringLen > 0)
        {
            sizeBuffer (swellBuffer, total, true);
            for (int c = 0; c < 2; ++c)
            {
                const float* src = tailBuffer.getReadPointer (std::min (c, tailBuffer.getNumChannels() - 1)) + tailOffC + 1;
                float* out = swellBuffer.getWritePointer (c) + swellLen;
                for (int k = 0; k < ringLen; ++k)
                    out[k] = src[k] * ringWeight;
                if (layerMixed)
                {
                    const float* layer = delayLayerBuffer.getReadPointer (c) + tailOffC + 1;
                    for (int k = 0; k < ringLen; ++k)
                        out[k] += layer[k] * dB * match;
                }
            }
        }

        // 12. Edge fades.
        const int fadeInLen = std::min ((int) (0.01 * rate), swellLen / 2);
        const int fadeOutLen = std::min (ringLen > 0 ? (int) (rate * 0.04) : (int) (rate * 0.055), total / 2);
        for (int c = 0; c < 2; ++c)
        {
            float* x = swellBuffer.getWritePointer (c);
            for (int j = 0; j < fadeInLen; ++j)
                x[j] *= (float) j / (float) fadeInLen;
            for (int k = 0; k < fadeOutLen; ++k)
                x[total - 1 - k] *= (float) k / (float) fadeOutLen;
        }
        swellBodyLength.exchange (swellLen);

        // 13. DC blocker and soft knee.
        for (int c = 0; c < 2; ++c)
        {
            swellmath::SwellCleaner cleaner;
            float* x = swellBuffer.getWritePointer (c);
            for (int j = 0; j < total; ++j)
                x[j] = cleaner.process (x[j]);
        }
    }

    // 14. Publish, with the caller's floating-point mode back.
    noDenormals.reset();
    const bool sameLength = ! viewing && swellValid.load() && total == swellLength.load();
    swellLength.exchange (total);
    swellRate.exchange (publishRate);
    if (! viewing)
    {
        sizeBuffer (swellRawBuffer, total);
        for (int c = 0; c < 2; ++c)
            swellRawBuffer.copyFrom (c, 0, swellBuffer, c, 0, total);
        settings.flags.pullChanged.exchange (false);
        reshapeSwellMacro();
    }

    // 15. Swell trims and fades: restored ones when they belong to this length,
    // the user's when the length did not change, else the defaults.
    const bool pending = pendingSwellTrims.exchange (false);
    const int pendingLen = pendingSwellLength.load();
    int trimInV = 0, trimOutV = 0;
    bool keepTrims = false;
    if (pending && pendingLen > 0 && std::abs (total - pendingLen) <= std::max (1, pendingLen / 100))
    {
        trimInV = pendingSwellTrimIn.load();
        trimOutV = pendingSwellTrimOut.load();
        keepTrims = true;
    }
    else if (sameLength)
    {
        trimInV = swellTrimIn.load();
        trimOutV = swellTrimOut.load();
        keepTrims = true;
    }
    if (keepTrims)
    {
        trimInV = clampv (trimInV, 0, total);
        trimOutV = trimOutV > 0 ? trimOutV : total;
        trimOutV = std::max (std::min (trimOutV, total), trimInV);
        swellTrimIn.exchange (trimInV);
        swellTrimOut.exchange (trimOutV);
        fadeIn.exchange (clampv (fadeIn.load(), 0, trimOutV - trimInV));
        fadeOut.exchange (clampv (fadeOut.load(), 0, trimOutV - trimInV));
    }
    else
    {
        swellTrimIn.exchange (0);
        swellTrimOut.exchange (total);
        fadeIn.exchange (std::min (total / 2, (int) (total * 0.07)));
        fadeOut.exchange (std::min (total / 4, (int) (publishRate * 0.008)));
    }

    // 16. Done.
    swellValid.exchange (true);
    ++swellStamp;
    settings.flags.swellSettingsChanged.exchange (false);
    settings.flags.editChanged.exchange (true);
}

// ---------------------------------------------------------------------------
// Pull

void SwellStudio::reshapeSwellMacro()
{
    const int len = swellLength.load();
    if (vault.viewingPrint || len < 2 || swellRawBuffer.getNumSamples() < len || swellRawBuffer.getNumChannels() < 1)
        return;

    int body = swellBodyLength.load();
    body = body < 2 ? len : body;
    const int d = clampv (body, 2, len);
    const float a = (clampv (finiteOr (settings.macros.pull.load(), 0.5f), 0.0f, 1.0f) - 0.5f) * 2.0f;

    if (swellBuffer.getNumSamples() < len || swellBuffer.getNumChannels() < 2)
        sizeBuffer (swellBuffer, len);
    const int last = swellRawBuffer.getNumChannels() - 1;
    const float* rawL = swellRawBuffer.getReadPointer (0);
    const float* rawR = swellRawBuffer.getReadPointer (std::min (1, last));
    float* outL = swellBuffer.getWritePointer (0);
    float* outR = swellBuffer.getWritePointer (1);
    for (int j = 0; j < d; ++j)
    {
        const float g = swellmath::pullGain (j, d, a); // two powers: once for both channels
        outL[j] = g * rawL[j];
        outR[j] = g * rawR[j];
    }
    for (int j = d; j < len; ++j)
    {
        outL[j] = rawL[j];
        outR[j] = rawR[j];
    }
    ++swellStamp;
    settings.flags.editChanged.exchange (true);
}

// ---------------------------------------------------------------------------
// Rate change

void SwellStudio::rescaleSwellState (double k)
{
    const auto scale = [k] (std::atomic<int>& v)
    {
        const double r = std::round (k * v.load());
        v.exchange (r < 1.0 ? 0 : (int) std::min (r, 2.0e9));
    };
    scale (swellBodyLength);
    scale (swellTrimIn);
    scale (swellTrimOut);
    scale (fadeIn);
    scale (fadeOut);

    if (swellValid.exchange (false))
    {
        settings.flags.swellSettingsChanged.exchange (true);
        settings.flags.editChanged.exchange (true);
        if (vault.hasSomethingToRender())
            requestRender (false);
    }
}
