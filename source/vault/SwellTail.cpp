/*
 * Renders the wet signal of a swell in pieces of at most 8192 frames, taking its input from the
 * dry selection or from a kept delay render. begin() picks the routing and starts that delay
 * render, on the helper thread or at once on the caller's. Passes then follow and may stop early,
 * and resume() continues the latest one from the frame it reached. The two threads meet in an
 * atomic frame count: the helper raises it after each piece, and a pass waits on it before
 * reading. finish() has to come before the dry and delayed buffers are reused.
 */
#include "vault/SwellTail.h"

#include "engines/layout/RenderPass.h"

#include <chrono>
#include <climits>
#include <thread>

namespace
{
// Frames per piece: small enough that a pass stops soon after the caller has
// what it needs, large enough that the hand-over costs nothing.
constexpr int kPiece = 8192;

// When `to` has more channels than `from`, the extra ones repeat the last channel of `from`, so a
// mono selection fills both sides. `from` needs at least one channel, or the index becomes -1.
void copyFrames (juce::AudioBuffer<float>& to, const juce::AudioBuffer<float>& from, int a, int b)
{
    if (&to == &from)
        return; // a pass in place
    for (int c = 0; c < to.getNumChannels(); ++c)
        to.copyFrom (c, a, from, std::min (c, from.getNumChannels() - 1), a, b - a);
}
} // namespace

SwellTail::SwellTail (EngineChain& c, RenderHelper& h, const std::atomic<bool>& cancelFlag)
    : chain (c), helper (h), cancel (cancelFlag)
{
}

void SwellTail::begin (const juce::AudioBuffer<float>& dryIn, juce::AudioBuffer<float>& delayedOut, const Plan& p)
{
    // A helper job from the previous render may still be writing through the old pointers and
    // reading `plan`, so it has to end before either changes.
    finish();
    dry = &dryIn;
    delayed = &delayedOut;
    plan = p;

    const bool dOn = chain.delayOn(), rOn = chain.reverbOn();
    const auto single = [&] (bool delayFirst)
    { return delayFirst ? Shape::delayOnly : Shape::reverbOnly; };
    // With both engines on, routing 1 keeps the delay alone, while 0 and 5 reach the last branch
    // and keep the reverb alone. With one engine on, every routing comes down to that engine.
    if (! dOn && ! rOn)
        shape = Shape::dry;
    else if (plan.routing == 1)
        shape = single (dOn);
    else if (plan.routing == 2)
        shape = dOn && rOn ? Shape::delayThenReverb : single (dOn);
    else if (plan.routing == 3)
        shape = dOn && rOn ? Shape::reverbThenDelay : single (dOn);
    else if (plan.routing == 4)
        shape = dOn && rOn ? Shape::parallel : single (dOn);
    else
        shape = single (! rOn);

    plan.wantDelayAlone = plan.wantDelayAlone && dOn;
    // The layer can need the delay even where no pass reads it, as in reverb-then-delay.
    const bool needDelay = shape == Shape::delayOnly || shape == Shape::delayThenReverb || shape == Shape::parallel || plan.wantDelayAlone;
    delayStarted = false;
    delayOnHelper = false;
    delayFailed = false;
    // finish() leaves this true, and a new job would then end before its first piece.
    delayStop = false;
    delayDone = 0;
    passReverb = nullptr;
    useSide = false;
    sideDone = 0;
    if (! needDelay)
        return;

    // The delay alone: the same pass every fitting pass would repeat.
    delayed->setSize (2, plan.workLen, false, false, true);
    // The delay works in place, so its buffer first receives the dry input.
    copyFrames (*delayed, *dry, 0, plan.workLen);
    // The helper writes through these only: the buffer object (its "clear"
    // flag included) stays the render thread's.
    delayedL = delayed->getWritePointer (0);
    delayedR = delayed->getWritePointer (1);
    delayEngine = chain.startDelay (plan.swellSeconds, -1.0f, 0.0f);
    delayStarted = true;
    // Reverb-then-delay passes need the delay engine themselves: its pass
    // for the layer runs first, here.
    if (useHelper && shape != Shape::reverbThenDelay)
        startDelayJob();
    else
        runDelay (0, plan.workLen, false);
}

void SwellTail::startDelayJob()
{
    delayOnHelper = true;
    helper.run ([this]
        { runDelay (0, plan.workLen, true); });
}

void SwellTail::runDelay (int from, int to, bool publish)
{
    int done = from;
    for (int a = from; a < to && ! delayStop.load() && ! cancel.load (std::memory_order_relaxed); a += kPiece)
    {
        // With `publish` set this runs on the helper, where stopAsked must not be called;
        // delayStop and cancel end the job there.
        if (! publish && stopAsked != nullptr && stopAsked())
            break; // on the calling thread: it may ask
        // For 20000 frames the pieces end at 8192, 16384 and 20000.
        const int b = std::min (to, a + kPiece);
        processEngineFrames (delayEngine, delayedL, delayedR, a, b);
        done = b;
        if (publish)
        {
            // Stored only after the piece is processed, so a reader that sees `b` may read every
            // frame below it.
            delayDone.store (b);
            delayDone.notify_all();
        }
    }
    if (done < to)
        delayFailed = true; // stopped or cancelled: nothing may wait for more
    // INT_MAX releases a waiter whatever frame it wants. delayFailed is set first, so the woken
    // pass sees the failure instead of reading unfinished frames.
    delayDone.store (done < to ? INT_MAX : to);
    delayDone.notify_all();
}

void SwellTail::waitForDelay (int frames)
{
    // Each wait ends on a change of the count, which may still be too small: a pass needing 16384
    // goes round again after 8192. When the delay ran on the calling thread this returns at once.
    for (int seen = delayDone.load(); seen < frames; seen = delayDone.load())
        delayDone.wait (seen);
}

int SwellTail::pass (juce::AudioBuffer<float>& tail, float decayOverride, const std::function<bool (int)>& enough, bool last)
{
    const bool usesReverb = shape == Shape::reverbOnly || shape == Shape::delayThenReverb || shape == Shape::reverbThenDelay || shape == Shape::parallel;
    passReverb = usesReverb ? chain.startReverb (plan.swellSeconds, decayOverride, plan.diffuseBoost, 1.0f, 1.0f) : nullptr;
    passDelayAfter = shape == Shape::reverbThenDelay ? chain.startDelay (plan.swellSeconds, -1.0f, 0.0f) : nullptr;
    passLast = last;
    // sideDone is 0 only until a pass has made some of the side, so later passes keep the buffer
    // and the input-side state instead of resetting them.
    if (plan.shareInputSide && passReverb != nullptr && sideDone == 0 && tail.getNumChannels() == 2)
    {
        const int channels = passReverb->sideChannels();
        useSide = channels > 0 && channels <= ReverbSpace::kMaxSideChannels;
        if (useSide)
        {
            side.setSize (channels, plan.workLen, false, false, true);
            for (int c = 0; c < channels; ++c)
                sideAt[c] = side.getWritePointer (c);
            passReverb->resetInputSide();
        }
    }
    return run (tail, 0, enough);
}

int SwellTail::resume (juce::AudioBuffer<float>& tail, const std::function<bool (int)>& enough)
{
    // A fitting pass that is resumed becomes the final one, so its early end may now stop the
    // delay too.
    passLast = true;
    return run (tail, passDone, enough);
}

int SwellTail::run (juce::AudioBuffer<float>& tail, int from, const std::function<bool (int)>& enough)
{
    const int n = plan.workLen;
    passDone = from;
    // What is already written may satisfy the new condition, so it is asked before more is
    // rendered.
    if (from > 0 && from < n && enough != nullptr && enough (from))
        return from;
    for (int a = from; a < n;)
    {
        if (cancel.load (std::memory_order_relaxed) || (stopAsked != nullptr && stopAsked()))
            return -1;
        const int b = std::min (n, a + kPiece);
        if (shape == Shape::delayOnly || shape == Shape::delayThenReverb)
        {
            waitForDelay (b);
            if (delayFailed.load())
                return -1;
            for (int c = 0; c < tail.getNumChannels(); ++c)
                juce::FloatVectorOperations::copy (tail.getWritePointer (c) + a, (c == 0 ? delayedL : delayedR) + a, b - a);
        }
        else
        {
            copyFrames (tail, *dry, a, b);
        }
        if (useSide)
        {
            float* l = tail.getWritePointer (0) + a;
            float* r = tail.getWritePointer (1) + a;
            float* at[ReverbSpace::kMaxSideChannels] {};
            for (int c = 0; c < side.getNumChannels(); ++c)
                at[c] = sideAt[c] + a;
            // If the first pass stopped at 16384 and the next goes on to 24576, only the third
            // piece is processed here; the first two are read back. This relies on all passes
            // cutting pieces at the same frames.
            if (b > sideDone) // made as far as a pass first goes
            {
                passReverb->processInputSide (l, r, at, b - a);
                sideDone = b;
            }
            passReverb->processFromSide (at, l, r, b - a);
        }
        else
        {
            processEngineFrames (passReverb, tail, a, b);
        }
        processEngineFrames (passDelayAfter, tail, a, b);
        if (shape == Shape::parallel)
        {
            // The average of the delay and the reverb, summed in the delay's order.
            waitForDelay (b);
            if (delayFailed.load())
                return -1;
            for (int c = 0; c < tail.getNumChannels(); ++c)
            {
                float* t = tail.getWritePointer (c);
                const float* d = c == 0 ? delayedL : delayedR;
                for (int i = a; i < b; ++i)
                    t[i] = (d[i] + t[i]) * 0.5f;
            }
        }
        a = b;
        passDone = a;
        // Not asked after the final piece, where the pass is complete anyway.
        if (a < n && enough != nullptr && enough (a))
        {
            if (passLast && ! plan.wantDelayAlone)
                delayStop = true; // the last pass needs no more of it
            return a;
        }
    }
    return n;
}

bool SwellTail::outputEndsWithItsInput() const noexcept
{
    return shape != Shape::reverbThenDelay;
}

int SwellTail::inputEnd (float relative)
{
    const int n = plan.workLen;
    const bool hearsDelay = shape == Shape::delayThenReverb || shape == Shape::parallel;
    // With `n` as the end, a caller wanting some frames beyond it never gets them, so its pass
    // runs on instead of settling early.
    if (hearsDelay && delayFailed.load())
        return n;
    if (hearsDelay && delayDone.load() < n)
        return -1; // never waited for: the last pass may still stop the delay early
    // Both scans share `end`, so the later of the two inputs decides. With a peak of 0.5 and
    // `relative` 0.000001, the last sample above 0.0000005 counts. Pure silence leaves 0, since
    // nothing is above a level of zero.
    int end = 0;
    const auto scan = [&] (const float* const* x, int channels)
    {
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (x[c][i]));
        const float level = relative * peak;
        for (int c = 0; c < channels; ++c)
            for (int i = n - 1; i >= end; --i)
                if (std::abs (x[c][i]) > level)
                {
                    end = i + 1;
                    break;
                }
    };
    // In delay-then-reverb the reverb is fed from the delayed buffer alone, so the dry one has no
    // say.
    if (shape != Shape::delayThenReverb)
        scan (dry->getArrayOfReadPointers(), std::min (2, dry->getNumChannels()));
    if (hearsDelay)
    {
        const float* const d[2] { delayedL, delayedR };
        scan (d, 2);
    }
    return end;
}

bool SwellTail::finishDelayAlone()
{
    if (delayOnHelper)
        helper.wait();
    // A job that was cut short stored INT_MAX, so it fails the length test as well.
    return delayStarted && ! delayFailed.load() && delayDone.load() == plan.workLen;
}

bool SwellTail::finishDelayAlone (const std::function<bool()>& stop)
{
    if (delayOnHelper && stop != nullptr)
        while (delayDone.load() < plan.workLen) // INT_MAX once it stopped
        {
            // Polled each millisecond, because a blocking wait on the helper could not ask `stop`.
            if (stop())
            {
                finish();
                return false;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    return finishDelayAlone();
}

void SwellTail::finish()
{
    if (! delayOnHelper)
        return;
    // The helper reads this between pieces, so the wait lasts at most about one piece. A delay cut
    // short here counts as failed, so a layer that is wanted needs finishDelayAlone() first.
    delayStop = true;
    helper.wait();
    delayOnHelper = false;
}
