/*
 * Records a stretch of the host's input into a stereo buffer mapped in advance, starting and
 * ending at musical positions found to the sample. Another thread only raises request flags;
 * processBlock consumes them and moves the state from idle through armed and recording to
 * finished, then back to idle a block later. On the way, append copies the input and finish
 * freezes the take's details in a set of atomics. A reader waits for captureFinished and then
 * collects them with getFinishedCapture.
 */
#include "core/HostCapture.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Both tolerances are in quarter notes and absorb rounding in the positions the host reports.
constexpr double kBarEpsilon = 0.000001;
constexpr double kWrapEpsilon = 0.000000001;

int barsForMode (int mode) noexcept
{
    return mode == HostCapture::modeOneBar ? 1 : mode == HostCapture::modeTwoBars ? 2
                                                                                  : 4;
}
} // namespace

// Must not overlap processBlock, which uses the rate and the buffer without a lock. The capacity
// is a minute plus 8 samples per channel, 2880008 at 48000 Hz; the right channel's samples follow
// the left's in one mapping.
void HostCapture::prepare (double sampleRate)
{
    captureRate = sampleRate;
    const int capacity = (int) std::floor (60.0 * std::max (sampleRate, 0.0)) + 8;
    // Detaches the buffer from the old pages before the mapping is replaced.
    buffer.setSize (0, 0);
    if (! pages.map (2 * (size_t) capacity))
        throw std::bad_alloc();
    float* channels[2] = { pages.data(), pages.data() + capacity };
    buffer.setDataToReferTo (channels, 2, capacity);
    writePos.store (0);
    recording.store (false);
    limitReached.store (false);
}

// One button serves both purposes: idle asks for a take, any other state asks for a stop. Nothing
// changes until the next processBlock picks the flag up.
void HostCapture::requestArmOrStop() noexcept
{
    if (captureState.load() == stateIdle)
    {
        // Comes before the flag, since the audio thread may write into the pages as soon as it
        // sees the request.
        pages.makeResident();
        armRequest.store (true);
    }
    else
    {
        stopRequest.store (true);
    }
}

void HostCapture::releaseTake() noexcept
{
    // Only this thread arms, and the audio thread writes only once armed.
    const int state = captureState.load();
    // A request not yet picked up still shows as idle, so the flag is tested as well as the state.
    if ((state == stateIdle || state == stateFinished) && ! armRequest.load())
        pages.release();
}

// Length in samples of the take the current settings would give; manual mode matches neither
// branch and yields 0. One bar of 4/4 at 120 bpm and 48000 Hz: 1 * 4 * 4 = 16, times 2880000
// samples per minute, over 4 * 120, is 96000.
int HostCapture::computeTargetSamples (int mode, int bars, const TransportSnapshot& t, double sampleRate) noexcept
{
    // Quarter notes over quarter notes per sample, with the divisions gathered into
    // one: this runs every block, and a chain of three divisions was most of an idle
    // block's fixed cost.
    double quarterNotesTimesDenominator = 0.0, denominator = 1.0;
    if (mode >= modeOneBar && mode <= modeFourBars)
    {
        quarterNotesTimesDenominator = barsForMode (mode) * t.numerator * 4.0;
        denominator = t.denominator;
    }
    else if (mode == modeDawLocators || mode == modeNextCycle)
    {
        // Loop bounds are already quarter notes, so the denominator stays 1: a loop from 8 to 16
        // at 120 bpm and 48000 Hz gives 192000.
        if (t.loopValid)
            quarterNotesTimesDenominator = t.loopEnd - t.loopStart;
        else
        {
            quarterNotesTimesDenominator = bars * t.numerator * 4.0;
            denominator = t.denominator;
        }
    }
    const double samplesPerMinute = (sampleRate > 1.0 ? sampleRate : 1.0) * 60.0;
    const double samples = quarterNotesTimesDenominator * samplesPerMinute / (denominator * t.bpm) + 0.5; // rounded by hand
    // Written as a negation so that NaN, for which every comparison is false, also returns 0.
    if (! (samples >= 1.0))
        return 0;
    // Capped before the cast, because converting a double beyond the int range, such as infinity
    // from a zero tempo, is undefined.
    return samples >= 1.0e9 ? 1000000000 : (int) samples;
}

// Copies the block's samples from `from` up to but not including `to`. Missing input is written as
// silence so the take keeps its timing, and a mono input feeds both sides.
void HostCapture::append (const float* const* input, int numInputChannels, int from, int to) noexcept
{
    const int wanted = to - from;
    if (wanted <= 0)
        return;

    const int wp = writePos.load();
    const int n = std::min (wanted, std::max (buffer.getNumSamples() - wp, 0));
    if (n > 0)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            if (input == nullptr || numInputChannels < 1)
                buffer.clear (ch, wp, n);
            else
                buffer.copyFrom (ch, wp, input[std::min (ch, numInputChannels - 1)] + from, n);
        }
        // Advanced after the copy, so a thread that reads the position finds the samples before it
        // already written.
        writePos.store (wp + n);
    }
    // The buffer is full. This only raises the flag; the caller has to end the take with finish.
    if (n < wanted)
    {
        recording.store (false);
        limitReached.store (true);
    }
}

// Tempo and time signature are those of the block in which the take ends, while the mode is the
// one it was armed with, so switching modes during a take does not relabel it.
void HostCapture::finish (const TransportSnapshot& t) noexcept
{
    recording.store (false);
    captureState.store (stateFinished);
    finMode.store (armedMode);
    finBpm.store (t.bpm);
    finNumerator.store (t.numerator);
    finDenominator.store (t.denominator);
    finLocatorLock.store (locatorLock.load());
    finPpqStart.store (rangeStartPpq.load());
    finPpqEnd.store (rangeEndPpq.load());
    finLength.store (writePos.load());
    finLimitReached.store (limitReached.load());
    // Stored last: whoever sees this flag finds the fields above complete, which the finished
    // state alone does not promise, as it is set before them.
    captureFinished.store (true);
}

// Loads each field separately, so the result is consistent only if no new take finishes during the
// call.
HostCapture::FinishedCapture HostCapture::getFinishedCapture() const noexcept
{
    FinishedCapture f;
    f.mode = finMode.load();
    f.bpm = finBpm.load();
    f.numerator = finNumerator.load();
    f.denominator = finDenominator.load();
    f.locatorLock = finLocatorLock.load();
    f.ppqStart = finPpqStart.load();
    f.ppqEnd = finPpqEnd.load();
    f.length = finLength.load();
    f.limitReached = finLimitReached.load();
    return f;
}

void HostCapture::processBlock (const float* const* input, int numInputChannels, int numSamples, const TransportSnapshot& t, double lastBarStartPpq) noexcept
{
    // Quarter notes per sample: dividing a distance in quarter notes by it gives samples, for
    // instance 12000 for half a quarter at 120 bpm and 48000 Hz.
    const double qps = t.ppqPerSample (captureRate);
    const double position = t.ppq;
    const double beatsPerBar = t.beatsPerBar();
    const int n = std::max (numSamples, 0);

    // Relaxed where only this thread writes: a locked store per block is most of
    // what an idle block would cost here.
    captureTargetSamples.store (computeTargetSamples (captureMode.load(), fallbackBars.load(), t, captureRate),
        std::memory_order_relaxed);

    // 1. Requests.
    if (captureState.load() == stateFinished)
        captureState.store (stateIdle);

    // The plain load spares the costlier exchange in blocks without a request; the exchange clears
    // the flag so one press acts once.
    if (stopRequest.load (std::memory_order_relaxed) && stopRequest.exchange (false))
    {
        recording.store (false);
        const int state = captureState.load();
        // The take ends with the previous block's last sample, as nothing of this block is
        // appended. Stopping while merely armed produces no take.
        if (state == stateRecording)
            finish (t);
        else if (state == stateArmed)
            captureState.store (stateIdle);
    }
    // Consumed even if the state is not idle, so an old request cannot start a take later.
    const bool arm = armRequest.load (std::memory_order_relaxed) && armRequest.exchange (false);

    // A jump back while playing is a loop wrap.
    const bool wrapped = lastPlaying.load (std::memory_order_relaxed) && t.playing
                         && position < lastPpq.load (std::memory_order_relaxed) - kWrapEpsilon;

    // Starting appends from the start offset to the block's end, or, for a range
    // shorter than what is left of the block, to the range end.
    auto start = [&] (int offset, bool isRange)
    {
        writePos.store (0);
        limitReached.store (false);
        recording.store (true);
        captureState.store (stateRecording);

        int end = n;
        bool reachesEnd = false;
        if (isRange)
        {
            // Measured from the block's first sample, not from the offset, so it is directly the
            // end index. With 240 samples left in a block of 512, the take covers offset to 240.
            const double remaining = (rangeEndPpq.load() - position) / qps;
            if (remaining < (double) n)
            {
                end = std::max (offset, (int) std::round (remaining));
                reachesEnd = true;
            }
        }
        append (input, numInputChannels, offset, end);
        if (reachesEnd || limitReached.load())
            finish (t);
    };

    // Manual mode starts in step 2 and would reach step 4 in the same block, which would append
    // these samples a second time.
    bool startedThisBlock = false;

    // 2. Arming.
    if (arm && captureState.load() == stateIdle)
    {
        captureBars.store (0);
        rangeLocked.store (false);
        cycleMode.store (false);
        manualRun.store (false);

        const int mode = std::clamp (captureMode.load(), (int) modeManual, (int) modeNextCycle);
        armedMode = mode;

        // Manual takes start at once, even with the transport stopped. Start and end of the range
        // both stay at this position, so only the sample count tells their length.
        if (mode == modeManual)
        {
            manualRun.store (true);
            rangeStartPpq.store (position);
            rangeEndPpq.store (position);
            start (0, false);
            startedThisBlock = true;
        }
        else if (mode == modeDawLocators || mode == modeNextCycle)
        {
            // The loop is copied now, so moving it while armed or recording does not change the
            // take.
            if (t.loopValid)
            {
                rangeLocked.store (true);
                cycleMode.store (mode == modeNextCycle);
                loopStartSnap.store (t.loopStart);
                loopEndSnap.store (t.loopEnd);
                rangeStartPpq.store (t.loopStart);
                rangeEndPpq.store (t.loopEnd);
            }
            else
            {
                // Without a loop the range stays unlocked, and the take waits for a bar line like
                // the fixed bar modes.
                captureBars.store (fallbackBars.load());
            }
            captureState.store (stateArmed);
        }
        else
        {
            captureBars.store (barsForMode (mode));
            captureState.store (stateArmed);
        }
    }

    // 3. Armed: wait for the start point.
    if (captureState.load() == stateArmed)
    {
        if (rangeLocked.load())
        {
            const double loopStart = loopStartSnap.load();
            rangeStartPpq.store (loopStart);
            rangeEndPpq.store (loopEndSnap.load());

            // Next-cycle mode accepts any wrap, while locator mode also needs the landing point to
            // be at or past the loop start. Either way the take begins with the block's first
            // sample.
            const bool wrapStarts = wrapped && (cycleMode.load() || position + kBarEpsilon >= loopStart);
            if (wrapStarts)
            {
                start (0, true);
                startedThisBlock = true;
            }
            else if (t.playing)
            {
                const double offset = (loopStart - position) / qps;
                if (offset >= 0.0 && offset < (double) n)
                {
                    // An offset of 511.6 in a block of 512 rounds to 512: append then gets an
                    // empty span and the next block supplies the first samples.
                    start ((int) std::round (offset), true);
                    startedThisBlock = true;
                }
            }
        }
        else if (t.playing)
        {
            // Finds the bar line ahead, counted from the host's last bar start when that is known,
            // else from position 0. At position 9.5 with a bar start of 8 and 4 quarters per bar,
            // it is 12.
            const double p = position + kBarEpsilon;
            double barLine;
            if (std::isfinite (lastBarStartPpq))
                barLine = lastBarStartPpq
                          + beatsPerBar * std::max (std::floor ((p - lastBarStartPpq) / beatsPerBar) + 1.0, 1.0);
            else
                barLine = beatsPerBar * (std::floor (p / beatsPerBar) + 1.0);

            const double offset = (barLine - position) / qps;
            if (offset >= 0.0 && offset < (double) n)
            {
                rangeStartPpq.store (barLine);
                rangeEndPpq.store (barLine + beatsPerBar * captureBars.load());
                start ((int) std::round (offset), true);
                startedThisBlock = true;
            }
        }
    }
    // 4. Recording, a block after the start.
    else if (captureState.load() == stateRecording && ! startedThisBlock)
    {
        if (manualRun.load())
        {
            if (recording.load())
                append (input, numInputChannels, 0, n);
            if (limitReached.load())
                finish (t);
        }
        else
        {
            // Worked out afresh from the host position each block, so rounding errors do not add
            // up over a long take.
            const double remaining = (rangeEndPpq.load() - position) / qps;
            // After a wrap, or past the end, this block lies outside the range and none of it is
            // appended.
            if (wrapped || remaining <= 0.0)
            {
                finish (t);
            }
            else if (remaining < (double) n)
            {
                append (input, numInputChannels, 0, (int) std::round (remaining));
                finish (t);
            }
            else
            {
                append (input, numInputChannels, 0, n);
                if (limitReached.load())
                    finish (t);
            }
        }
    }

    // 7. Remember where this block was for the next block's wrap test.
    if (t.playing)
        lastPpq.store (position, std::memory_order_relaxed);
    // Kept for stopped blocks too: a wrap needs two playing blocks in a row, so moving the
    // playhead while stopped does not count as one.
    lastPlaying.store (t.playing, std::memory_order_relaxed);
}
