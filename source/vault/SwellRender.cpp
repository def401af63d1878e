/*
 * Turns the selected source, or a viewed print, into the finished swell. A request sets flags and
 * wakes the render thread, which renders under the render lock: the forward tail is made first,
 * then reversed so that it rises towards the tail's start, blended with the delay layer, continued
 * by a forward ringout, faded and cleaned. That result is kept raw, and Pull is applied from it
 * into the swell buffer, so a Pull change needs no new render. Length and trims are stored before
 * the swell is marked valid, for readers that take no lock.
 */
#include "vault/SwellStudio.h"

#include "engines/layout/KnobLayouts.h"
#include "vault/SwellMath.h"

#include <cmath>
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

} // namespace

// ---------------------------------------------------------------------------
// Render thread

SwellStudio::SwellStudio (Context c)
    : vault (c.vault), settings (c.settings), transport (c.transport), runtime (c.runtime), audition (c.audition), capture (c.capture), chain (c.engines, c.runtime.shuttingDown), engines (c.engines)
{
}

void SwellStudio::prepareWorkbench()
{
    // Returns at once when the host has prepared the plug-in or this has already run, so a render
    // can call it first. Preparing again would drop the tails kept from earlier renders.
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
    tails.clear();
    tails.setBound (TailCache::boundFor (sampleRate));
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
    // Cleared before rendering, not after: a request that arrives while this render runs sets the
    // flag again and is served by the next call.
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
        // The exception may have left the buffers half written, so the swell is withdrawn and the
        // stamp tells views to look again. The render lock was released when the exception left
        // regenerateSwell().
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
    // A bar is measured in quarter notes, the unit of the tempo: 6/8 gives 6 * 4 / 8 = 3. Two bars
    // of 4/4 at 120 bpm and 48000 Hz make 2 * 0.5 * 4 * 48000 = 192000 samples.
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
    std::lock_guard<RenderLock> lock (vault.getRenderLock());
    prepareWorkbench();
    // Cleared first, so that fail() can tell whether a stage has noted a more exact reason and
    // adds a general one otherwise.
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
        // 2.-7. The selection, the swell's length, the tail's render length
        // and where it is taken from.
        noDenormals.emplace(); // for the rest of the render
        TailPlan plan;
        if (! planTail (plan, true))
            return fail();
        const int swellLen = plan.swellLen, workLen = plan.workLen, tailOffC = plan.tailOffC, tailAvail = plan.tailAvail;
        const bool fullTail = plan.fullTail, hasFx = plan.hasFx, wantLayer = plan.wantLayer;
        const float dB = plan.dB, rB = plan.rB, bloom = plan.bloom;
        const int ro = plan.ro;

        // 8. The tail: as the last render left it, kept from an earlier one, or rendered now.
        const auto helperDone = juce::ScopeGuard { [this]
            { swellTail.finish(); } };
        bool reuseTail = false;
        const int rendered = makeTail (plan, nullptr, reuseTail);
        if (rendered < 0)
            return fail();
        const bool delayOn = plan.delayOn, reverbOn = plan.reverbOn;

        // 9. Reversal: the swell rises towards the tail start.
        const bool keepPitchOn = keepPitch.load();
        for (int c = 0; c < 2; ++c)
        {
            const float* src = tailBuffer.getReadPointer (std::min (c, tailBuffer.getNumChannels() - 1));
            float* swell = swellBuffer.getWritePointer (c);
            if (fullTail)
            {
                // With tailOffC 10 and swellLen 4 this reads 13, 12, 11, 10: the loud start of the
                // tail lands on the swell's last sample.
                for (int j = 0; j < swellLen; ++j)
                    swell[j] = src[tailOffC + swellLen - 1 - j];
            }
            else if (keepPitchOn)
            {
                // The tail is shorter than the swell here, so it is set against the end. With
                // swellLen 100 and tailAvail 60, the first 40 samples keep the silence planTail()
                // left there.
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
            // The interpolator reads forwards, so the tail itself is turned round first. After
            // that the buffer no longer matches its recipe, which is why it is not recorded below.
            for (int c = 0; c < tailBuffer.getNumChannels(); ++c)
                std::reverse (tailBuffer.getWritePointer (c) + tailOffC, tailBuffer.getWritePointer (c) + workLen);
            for (int c = 0; c < 2; ++c)
            {
                juce::LagrangeInterpolator interpolator;
                // Input samples per output sample: a tail of 60000 for a swell of 96000 gives
                // 0.625, about eight semitones lower. With a wrap of 0, reads past tailAvail yield
                // silence.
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
            // A reused tail comes with its delay layer, so there is no pass to wait for. Otherwise
            // the layer must be complete before it is read below.
            if ((! reuseTail && ! swellTail.finishDelayAlone()) || runtime.shuttingDown.load())
                return fail();
            {
                const auto layerAt = [&] (int c, int j)
                { return delayLayerBuffer.getReadPointer (c)[tailOffC + swellLen - 1 - j]; };
                // The curve once, not four times per sample: it holds a power.
                bloomCurve.resize ((size_t) swellLen);
                for (int j = 0; j < swellLen; ++j)
                    bloomCurve[(size_t) j] = swellmath::bloomShape (j, swellLen, bloom);
                // Sums the energy of the body and of the bloomed layer. The root of their ratio
                // lifts the layer to the body's level: a layer at a tenth of it gives 10. One
                // factor for both channels keeps the stereo balance. If either is practically
                // silent, match stays 1 and nothing is divided by zero.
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
                // With both blends near zero the sum would be silent, so the body passes at full
                // weight. Otherwise rB alone scales it: dB 0.5 and rB 0.25 give 0.25.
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
            // There is no separate layer to blend here, so a lower rB turns the body down, to 0.05
            // at least. The ringout takes the same weight, which avoids a level step at the join.
            ringWeight = std::max (rB, 0.05f);
            swellBuffer.applyGain (0, swellLen, ringWeight);
        }

        // 11. Ringout: past the landing point the swell turns into the forward
        // tail. A dry selection has no tail to ring out.
        int ringLen = 0;
        if (fullTail && hasFx)
        {
            // The ringout ends where the tail falls 60 dB below the body's peak: a peak of 0.5
            // gives 0.0005. The floor stops a very quiet tail from being followed further down.
            const float thr = std::max (0.001f * peakOf (tailBuffer, tailOffC, tailOffC + swellLen), 0.00001f);
            int last = tailOffC + 1;
            // Only what the last pass rendered: past it, the ringout is already full length.
            const auto scan = [&] (const juce::AudioBuffer<float>& b, int end)
            {
                for (int c = 0; c < b.getNumChannels(); ++c)
                {
                    const float* x = b.getReadPointer (c);
                    // Walks back from the end to the first frame above the threshold. Channels and
                    // buffers share `last`, so a scan can only move it later and the longest one
                    // decides.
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
            lastTail = plan.recipe;
            lastTailRendered = rendered;
        }

        total = swellLen + ringLen;
        if (ringLen > 0)
        {
            sizeBuffer (swellBuffer, total, true);
            for (int c = 0; c < 2; ++c)
            {
                // Starts one past tailOffC because that sample already ended the body; starting on
                // it would play it twice.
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
        // Leaves out the ringout. It has to be set before the reshape below, which spreads the
        // Pull curve over this length.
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
    // Compared before swellLength is overwritten on the next line. An invalid swell does not count
    // as the same, so its trims are not carried over.
    const bool sameLength = ! viewing && swellValid.load() && total == swellLength.load();
    swellLength.exchange (total);
    swellRate.exchange (publishRate);
    if (! viewing)
    {
        sizeBuffer (swellRawBuffer, total);
        for (int c = 0; c < 2; ++c)
            swellRawBuffer.copyFrom (c, 0, swellBuffer, c, 0, total);
        // Cleared before the macro is read, so a change made after the read can raise the flag
        // again. The reshape also relies on swellLength having been stored above.
        settings.flags.pullChanged.exchange (false);
        reshapeSwellMacro();
    }

    // 15. Swell trims and fades: restored ones when they belong to this length,
    // the user's when the length did not change, else the defaults.
    const bool pending = pendingSwellTrims.exchange (false);
    const int pendingLen = pendingSwellLength.load();
    int trimInV = 0, trimOutV = 0;
    bool keepTrims = false;
    // Restored trims get one try, since the flag is already cleared. The length may differ by one
    // percent: 96000 accepts 960 samples either way, and a very short swell still accepts 1.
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
        // An out point of 0 stands for the end of the swell. The next line keeps it from falling
        // before the in point, so the fade limits below are not negative.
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
        // The swell fades in over seven percent of its length and out over about 8 ms, a quarter
        // of it at most: 96000 samples at 48000 Hz give about 6720 and 384.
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
    // Maps Pull from 0..1 to -1..1, so 0.75 becomes 0.5. A non-finite value counts as the centre,
    // which gives 0.
    const float a = (clampv (finiteOr (settings.macros.pull.load(), 0.5f), 0.0f, 1.0f) - 0.5f) * 2.0f;

    if (swellBuffer.getNumSamples() < len || swellBuffer.getNumChannels() < 2)
        sizeBuffer (swellBuffer, len);
    const int last = swellRawBuffer.getNumChannels() - 1;
    const float* rawL = swellRawBuffer.getReadPointer (0);
    const float* rawR = swellRawBuffer.getReadPointer (std::min (1, last));
    float* outL = swellBuffer.getWritePointer (0);
    float* outR = swellBuffer.getWritePointer (1);
    // Reads the raw swell rather than the last result, so repeated calls do not pile one curve on
    // another. Past the body, the ringout is copied unchanged.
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
        // At k = 2 a trim of 1000 becomes 2000. Results below 1 become 0, and the cap still fits
        // an int.
        const double r = std::round (k * v.load());
        v.exchange (r < 1.0 ? 0 : (int) std::min (r, 2.0e9));
    };
    scale (swellBodyLength);
    scale (swellTrimIn);
    scale (swellTrimOut);
    scale (fadeIn);
    scale (fadeOut);

    // Withdraws the swell and learns whether there was one in a single step. Its samples belong to
    // the old rate, so it is rendered again; with nothing to render it stays invalid.
    if (swellValid.exchange (false))
    {
        settings.flags.swellSettingsChanged.exchange (true);
        settings.flags.editChanged.exchange (true);
        if (vault.hasSomethingToRender())
            requestRender (false);
    }
}
