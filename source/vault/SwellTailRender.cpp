#include "vault/SwellStudio.h"

#include "vault/SwellMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using swellmath::clampv;

namespace
{
void sizeBuffer (juce::AudioBuffer<float>& b, int numSamples) { b.setSize (2, numSamples, false, false, true); }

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

} // namespace

float SwellStudio::peakOf (const juce::AudioBuffer<float>& b, int start, int end)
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

// ---------------------------------------------------------------------------
// The tail's plan: everything up to its render (renderLock held)

bool SwellStudio::planTail (TailPlan& p, bool forSwell)
{
    const auto problem = [&] (Problem what)
    {
        if (forSwell)
            noteProblem (what);
        return false;
    };
    if (keepTails)
        keepLastTail(); // before the buffers are laid out for another tail
    p.rate = runtime.currentRate.load();
    const double rate = p.rate;

    // Selection.
    const int active = vault.activeSource;
    if (active < 0 || active >= Vault::kNumSlots || vault.sources[(size_t) active].numSamples < 1)
        return false;
    p.selLen = vault.trimOut.load() - vault.trimIn.load();
    if (p.selLen <= 0)
        return problem (Problem::emptySelection);
    const int selLen = p.selLen;

    // Swell length from the tempo, capped so a body and the longest ringout
    // fit the edit buffer.
    const int cap = std::max (1, audition.getCapacity() - (int) (6.0 * rate));
    p.swellLen = std::min (swellLengthForTempo(), cap);
    const int swellLen = p.swellLen;
    if (forSwell)
    {
        sizeBuffer (swellBuffer, swellLen);
        swellBuffer.clear();
    }

    // Constants; the chain reads one snapshot of its settings for the whole render.
    chain.setInputs (chainInputsNow (settings, transport));
    p.swellSec = swellLen / std::max (rate, 1.0);
    p.delayOn = chain.delayOn();
    p.reverbOn = chain.reverbOn();
    p.hasFx = p.delayOn || p.reverbOn;
    p.lengthFactor = (float) clampv ((p.swellSec - 1.0) / 6.0, 0.0, 1.0);
    const float ringoutMacro = clampv (finiteOr (settings.macros.ringout.load(), 0.35f), 0.0f, 1.0f);
    p.pitch = finiteOr (settings.chain.pitchSemitones.load(), 0.0f);
    p.routing = settings.chain.routingMode.load();

    // Tail render length.
    int workLen = selLen;
    if (p.hasFx)
    {
        juce::int64 delayTail = 0, reverbTail = 0;
        const auto& dk = chain.getInputs().delayKnobs;
        const auto& rk = chain.getInputs().reverbKnobs;
        if (p.delayOn)
            delayTail = (juce::int64) (swellmath::delayTailSeconds (dk[0], dk[1]) * rate);
        if (p.reverbOn)
            reverbTail = (juce::int64) (swellmath::reverbTailSeconds (rk[1], rk[2]) * rate);
        const juce::int64 ro = ringoutMacro > 0.001f ? (juce::int64) (std::min (1.0f, ringoutMacro) * 3.0 * rate) : 0;
        const juce::int64 totalLen = std::max ((juce::int64) selLen + delayTail + reverbTail + (juce::int64) (0.5 * rate),
            (juce::int64) selLen + swellLen + ro + (juce::int64) (0.7 * rate));
        workLen = totalLen <= selLen ? selLen + 1 : (int) std::min (totalLen, (juce::int64) (30.0 * rate));
    }
    p.workLen = workLen;
    if (lastTail && lastTail->workLen != workLen)
        lastTail.reset(); // the buffer's channels are laid out again, or reallocated
    sizeBuffer (tailBuffer, workLen);

    // Where the tail is taken from.
    p.tailOff = 0;
    if (p.hasFx)
    {
        const int ts = vault.tailStart.load();
        p.tailOff = ts == -1 ? selLen : std::min (std::max (selLen, 0), ts);
    }
    p.tailOffC = clampv (p.tailOff, 0, std::max (0, workLen - 2));
    p.tailAvail = workLen - p.tailOffC;
    p.fullTail = p.tailAvail >= swellLen;

    // What the blends will ask for.
    p.dB = clampv (finiteOr (settings.chain.delayBlend.load(), 0.0f), 0.0f, 1.0f);
    p.rB = clampv (finiteOr (settings.chain.reverbBlend.load(), 1.0f), 0.0f, 1.0f);
    p.bloom = clampv (finiteOr (settings.chain.delaySwell.load(), 0.5f), 0.0f, 1.0f);
    p.wantLayer = p.hasFx && p.delayOn && p.reverbOn && p.fullTail && p.dB > 0.001f;

    // The selection, made once; every pass runs the routing over a copy of it.
    sizeBuffer (dryBuffer, workLen);
    p.dryLen = fillSource (dryBuffer);
    if (p.dryLen <= 0)
        return false;
    p.ro = ringoutMacro > 0.001f ? (int) (std::min (1.0f, ringoutMacro) * 3.0 * rate) : 0;
    if (p.wantLayer)
        p.ro = std::max (p.ro, (int) (ringoutMacro * 6.0 * rate));
    p.fitting = p.routing != 1 && p.reverbOn && p.hasFx;
    p.recipe = { rate, chain.inputsPassesRead(), selectionHash (dryBuffer, p.dryLen), p.dryLen, p.routing, workLen, swellLen, p.tailOff, p.ro, p.pitch, p.fitting, fittingShortcuts, swellTail.useHelper, p.wantLayer };
    return true;
}

// ---------------------------------------------------------------------------
// The tail's render (renderLock held)

int SwellStudio::makeTail (const TailPlan& p, const std::function<bool()>& stop, bool& reused)
{
    const TailRecipe& recipe = p.recipe;
    // A tail made from exactly this recipe is still in the buffers, or kept:
    // the render goes straight on to the reversal.
    reused = lastTail == recipe;
    int rendered = reused ? lastTailRendered : -1;
    if (! reused && tails.size() > 0)
    {
        rendered = tails.fetch (recipe, tailBuffer, delayLayerBuffer);
        reused = rendered >= 0;
    }
    lastTail.reset(); // until the caller has this render's tail whole
    if (reused)
        return rendered;

    const int workLen = p.workLen, swellLen = p.swellLen, tailOffC = p.tailOffC, ro = p.ro, tailOff = p.tailOff;
    const bool fullTail = p.fullTail;
    const double rate = p.rate;
    const auto stopped = [&]
    { return stop != nullptr && stop(); };

    applyPitch (dryBuffer, p.dryLen, p.pitch, stop);
    if (runtime.shuttingDown.load() || stopped())
        return -1;
    swellTail.stopAsked = stop;
    const auto noStop = juce::ScopeGuard { [this]
        { swellTail.stopAsked = nullptr; } };
    swellTail.begin (dryBuffer, delayLayerBuffer, { p.routing, workLen, p.swellSec, p.lengthFactor, p.wantLayer, p.fitting && fittingShortcuts });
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

    if (p.fitting)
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

        double decay = swellmath::initialFitDecay (p.swellSec);
        for (int pass = 0; pass < 3; ++pass)
        {
            const bool last = pass == 2;
            runningPeak = 0.0f;
            lastLoud = -1;
            scanned = 0;
            rendered = last ? swellTail.pass (tailBuffer, (float) decay, lastPassHasEnough)
                            : swellTail.pass (tailBuffer, (float) decay, reachSettled, false);
            if (rendered < 0)
                return -1;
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
                    return -1;
                break;
            }
            decay = next;
        }
    }
    else
    {
        rendered = swellTail.pass (tailBuffer, -1.0f, lastPassHasEnough);
        if (rendered < 0)
            return -1;
    }
    return rendered;
}

// ---------------------------------------------------------------------------
// Tails made ahead (render thread, renderLock held)

SwellStudio::AheadResult SwellStudio::renderTailAhead (const std::function<bool()>& stop)
{
    prepareWorkbench();
    if (vault.viewingPrint)
        return AheadResult::nothingToRender;

    juce::ScopedNoDenormals noDenormals; // as in the render itself, or the samples would differ
    TailPlan plan;
    if (! planTail (plan, false))
        return AheadResult::nothingToRender;
    if (lastTail == plan.recipe || tails.contains (plan.recipe))
        return AheadResult::alreadyMade;

    renderingAhead = true;
    const auto done = juce::ScopeGuard { [this]
        {
            swellTail.finish();
            renderingAhead = false;
        } };
    bool reused = false;
    const int rendered = makeTail (plan, stop, reused);
    if (rendered < 0 || (plan.wantLayer && ! swellTail.finishDelayAlone (stop)))
        return AheadResult::gaveWay;
    lastTail = plan.recipe;
    lastTailRendered = rendered;
    tails.store (plan.recipe, tailBuffer, rendered, delayLayerBuffer);
    return AheadResult::rendered;
}

void SwellStudio::setKeepTails (bool keep)
{
    keepTails = keep;
    if (! keep)
        tails.clear();
}

void SwellStudio::keepLastTail()
{
    if (lastTail && ! tails.contains (*lastTail))
        tails.store (*lastTail, tailBuffer, lastTailRendered, delayLayerBuffer);
}

std::unique_lock<RenderLock> SwellStudio::lockForView()
{
    std::unique_lock<RenderLock> lock (vault.getRenderLock(), std::try_to_lock);
    // Not while a render asked for waits on the render ahead: a view would
    // make it start over.
    if (! lock.owns_lock() && renderingAhead.load() && ! renderRequested.load() && ! renderBusy.load())
        lock.lock();
    return lock;
}
