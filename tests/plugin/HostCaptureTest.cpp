/*
 * Plays a simulated host against HostCapture and checks which input samples end up in a take and
 * where it starts and ends. A test sets the mode and transport, calls requestArmOrStop, then feeds
 * blocks through Host, because the next processBlock carries out the request. Each input value
 * encodes its absolute sample position, so the recorded buffer can be compared with the exact
 * stretch of input it should hold. Expected lengths follow from the transport: at 120 BPM and 48
 * kHz a quarter note is 24000 samples and a 4/4 bar 96000.
 */
#include "core/HostCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kNoBar = std::numeric_limits<double>::quiet_NaN();

// Distinct, exactly representable input values, so a recorded sample tells
// which input sample it was.
float leftAt (long long s) { return (float) (s % 65521) / 65536.0f; }
// Left stays between 0 and just under 1 and right at or below -0.25, so swapped channels cannot
// compare equal. Both are multiples of 1/65536 and exact in float, which is why the tests can use
// plain equality. The period of 65521 is odd, so slipping by a few blocks of 512 still changes the
// values.
float rightAt (long long s) { return -leftAt (s) - 0.25f; }

// Drives a HostCapture like a host would: a transport that advances by the
// block length, optionally wrapping at a loop end, and an input whose values
// identify absolute sample positions.
struct Host
{
    HostCapture capture;
    TransportSnapshot t;
    int blockSize = 512;
    int inputChannels = 2;
    long long clock = 0; // absolute input sample of the block start
    // Takes effect together with t.loopValid. Left false, the transport runs on past the loop end,
    // which shows that a take can end there without a jump.
    bool loopWraps = false;
    double lastBarStart = kNoBar;
    std::vector<float> left, right;

    Host()
    {
        capture.prepare (kRate);
        t.playing = true;
    }

    double ppqPerSample() const { return t.ppqPerSample (kRate); }

    // Feeds one block at the current position and then moves on. The clock counts input samples
    // and advances even while the transport is stopped; t.ppq is the song position and advances
    // during playback. Tests may change t between calls to imitate a stop or a jump.
    void block()
    {
        left.resize ((size_t) blockSize);
        right.resize ((size_t) blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t) i] = leftAt (clock + i);
            right[(size_t) i] = rightAt (clock + i);
        }
        const float* in[] = { left.data(), right.data() };
        capture.processBlock (in, inputChannels, blockSize, t, lastBarStart);
        clock += blockSize;
        if (t.playing)
        {
            t.ppq += blockSize * ppqPerSample();
            // Adding up fractions can leave the position a hair below the loop end, so the
            // tolerance still counts that as a wrap. Any overshoot is carried past the loop start,
            // which keeps the position in step with the samples sent.
            if (loopWraps && t.loopValid && t.ppq >= t.loopEnd - 1e-9)
                t.ppq = t.loopStart + (t.ppq - t.loopEnd);
        }
    }

    // Runs blocks until a capture finishes; returns the absolute sample of the
    // first block after the finish, or -1 when none finished.
    bool runUntilFinished (int maxBlocks)
    {
        for (int b = 0; b < maxBlocks; ++b)
        {
            block();
            // Returns right after the finishing block, so the caller can still see the finished
            // state before another block replaces it. The block limit turns a capture that never
            // ends into a failed test instead of a hang.
            if (capture.captureFinished.load())
                return true;
        }
        return false;
    }

    // The recorded take must be the input from absolute sample `first` on.
    void expectTakeFrom (long long first, int length)
    {
        const auto& buf = capture.getBuffer();
        // The length is checked first so the loop below stays within the take. A failed ASSERT
        // here leaves this helper but not the calling test.
        ASSERT_EQ (capture.getFinishedCapture().length, length);
        for (int i = 0; i < length; ++i)
        {
            ASSERT_EQ (buf.getSample (0, i), leftAt (first + i)) << i;
            ASSERT_EQ (buf.getSample (1, i), rightAt (first + i)) << i;
        }
    }
};
} // namespace

TEST (HostCapture, OneBarStartsAtTheNextBarAndRecordsItExactly)
{
    Host h;
    h.t.ppq = 3.5;
    h.capture.captureMode = HostCapture::modeOneBar;
    h.capture.requestArmOrStop();

    h.block();
    EXPECT_EQ (h.capture.captureState.load(), HostCapture::stateArmed);
    EXPECT_EQ (h.capture.captureTargetSamples.load(), 96000);

    ASSERT_TRUE (h.runUntilFinished (1000));
    const auto f = h.capture.getFinishedCapture();
    EXPECT_EQ (f.mode, HostCapture::modeOneBar);
    EXPECT_DOUBLE_EQ (f.ppqStart, 4.0);
    EXPECT_DOUBLE_EQ (f.ppqEnd, 8.0);
    EXPECT_EQ (f.bpm, 120.0);
    EXPECT_FALSE (f.limitReached);
    // Quarter note 4 is 0.5 quarter notes = 12000 samples after the start.
    h.expectTakeFrom (12000, 96000);

    // Finished lasts one block, then the capture is idle again.
    EXPECT_EQ (h.capture.captureState.load(), HostCapture::stateFinished);
    h.block();
    EXPECT_EQ (h.capture.captureState.load(), HostCapture::stateIdle);
}

TEST (HostCapture, BarLineIsFoundFromTheHostsLastBarStart)
{
    // Bars are counted from lastBar when the host gives one and from quarter note 0 otherwise.
    // With lastBar 1.0 in 4/4 the lines fall at 1, 5 and 9, so position 3.5 leads to 5. A bar of
    // 6/8 is 3 quarter notes long, so position 1.0 leads to 3.
    const struct
    {
        double position;
        double lastBar; // NaN: the host gives none
        int numerator, denominator;
        double expectedStart;
    } cases[] = {
        { 4.0, kNoBar, 4, 4, 8.0 }, // exactly on a bar line: the following bar
        { 3.9999995, kNoBar, 4, 4, 8.0 }, // within 0.000001 of it counts as on it
        { 4.0, 4.0, 4, 4, 8.0 },
        { 3.5, 1.0, 4, 4, 5.0 }, // bars offset by a pickup
        { 2.0, kNoBar, 3, 4, 3.0 },
        { 1.0, kNoBar, 6, 8, 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        Host h;
        h.t.ppq = c.position;
        h.t.numerator = c.numerator;
        h.t.denominator = c.denominator;
        h.lastBarStart = c.lastBar;
        h.capture.captureMode = HostCapture::modeTwoBars;
        h.capture.requestArmOrStop();
        ASSERT_TRUE (h.runUntilFinished (2000));
        const auto f = h.capture.getFinishedCapture();
        EXPECT_NEAR (f.ppqStart, c.expectedStart, 1e-9);
        const double barLength = c.numerator * 4.0 / c.denominator;
        EXPECT_NEAR (f.ppqEnd, c.expectedStart + 2 * barLength, 1e-9);
        // Rounding absorbs the tiny offset of the second case: (8 - 3.9999995) x 24000 is
        // 96000.012, which gives sample 96000.
        const long long startSample = std::llround ((c.expectedStart - c.position) / h.ppqPerSample());
        h.expectTakeFrom (startSample, (int) std::llround (2 * barLength / h.ppqPerSample()));
    }
}

TEST (HostCapture, StoppedTransportNeverStartsABarCapture)
{
    Host h;
    h.t.playing = false;
    h.t.ppq = 3.9;
    h.capture.captureMode = HostCapture::modeOneBar;
    h.capture.requestArmOrStop();
    // The bar line is 0.1 quarter notes or 2400 samples ahead. These blocks send 102400 samples,
    // so a capture that counted input instead of song position would have started.
    for (int b = 0; b < 200; ++b)
        h.block();
    EXPECT_EQ (h.capture.captureState.load(), HostCapture::stateArmed);
    EXPECT_FALSE (h.capture.recording.load());
}

TEST (HostCapture, DawLocatorsStartAtTheWrapAndEndAtTheLoopEndOrTheNextWrap)
{
    constexpr int loopSamples = 192000; // 8 quarter notes at 120 BPM, 48 kHz

    // Host looping 8..16 with blocks that land on the wrap: the capture starts at
    // the wrap and ends when the host wraps again.
    {
        Host h;
        h.t.loopValid = true;
        h.t.loopStart = 8.0;
        h.t.loopEnd = 16.0;
        h.loopWraps = true;
        // The loop is 192000 / 512 = 375 whole blocks, so starting 100 blocks in puts the wrap
        // exactly between two blocks.
        h.t.ppq = 8.0 + 100 * 512 * h.ppqPerSample();
        h.capture.captureMode = HostCapture::modeDawLocators;
        EXPECT_FALSE (HostCapture::locatorMissingFor (HostCapture::modeDawLocators, h.t));
        h.capture.requestArmOrStop();
        h.block();
        // Being inside the loop is not enough to start: the take has to begin at the loop start,
        // so the capture waits for the wrap.
        EXPECT_EQ (h.capture.captureState.load(), HostCapture::stateArmed);
        EXPECT_EQ (h.capture.captureTargetSamples.load(), loopSamples);
        ASSERT_TRUE (h.runUntilFinished (2000));
        const auto f = h.capture.getFinishedCapture();
        EXPECT_EQ (f.ppqStart, 8.0);
        EXPECT_EQ (f.ppqEnd, 16.0);
        EXPECT_EQ (f.mode, HostCapture::modeDawLocators);
        // 275 blocks of 512 from the arming position to the first wrap.
        h.expectTakeFrom (275LL * 512, loopSamples);
    }

    // Playing into the loop from before it, with blocks that straddle both loop
    // points: the capture starts at quarter note 8 inside a block and stops at 16.
    {
        Host h;
        h.blockSize = 500;
        h.t.loopValid = true;
        h.t.loopStart = 8.0;
        h.t.loopEnd = 16.0;
        h.t.ppq = 6.01;
        h.capture.captureMode = HostCapture::modeDawLocators;
        h.capture.requestArmOrStop();
        ASSERT_TRUE (h.runUntilFinished (2000));
        // The start lies 1.99 x 24000 = 47760 samples ahead, which is 260 samples into the 96th
        // block of 500. The part of that block before quarter note 8 must not be recorded.
        h.expectTakeFrom (std::llround (1.99 / h.ppqPerSample()), loopSamples);
    }
}

TEST (HostCapture, NextCycleStartsAtAnyJumpBackButLocatorsWaitForTheLoopStart)
{
    // Both modes get the same transport and the same jump, so the results differ through the mode
    // alone.
    for (const int mode : { HostCapture::modeDawLocators, HostCapture::modeNextCycle })
    {
        SCOPED_TRACE (mode);
        Host h;
        h.t.loopValid = true;
        h.t.loopStart = 8.0;
        h.t.loopEnd = 16.0;
        h.t.ppq = 12.0;
        h.capture.captureMode = mode;
        h.capture.requestArmOrStop();
        h.block();
        h.t.ppq = 4.0; // the user jumps back before the loop
        // The clock already points at the next block, so this is the first input sample played
        // after the jump.
        const long long jumpAt = h.clock;
        h.block();
        if (mode == HostCapture::modeNextCycle)
        {
            EXPECT_EQ (h.capture.captureState.load(), HostCapture::stateRecording);
            ASSERT_TRUE (h.runUntilFinished (2000));
            // The take runs 12 quarter notes, 288000 samples, although the loop is 192000 long: it
            // ends at the loop end and not after one loop length.
            h.expectTakeFrom (jumpAt, (int) std::llround (12.0 / h.ppqPerSample())); // 4 .. 16
        }
        else
        {
            EXPECT_EQ (h.capture.captureState.load(), HostCapture::stateArmed);
            ASSERT_TRUE (h.runUntilFinished (2000));
            // The jump itself is ignored. Recording begins 4 quarter notes, 96000 samples, later,
            // when playback reaches the loop start.
            h.expectTakeFrom (jumpAt + std::llround (4.0 / h.ppqPerSample()), 192000); // 8 .. 16
        }
    }
}

TEST (HostCapture, LocatorModesWithoutALoopFallBackToBars)
{
    Host h;
    h.t.ppq = 0.5;
    h.capture.captureMode = HostCapture::modeNextCycle;
    h.capture.fallbackBars = 2;
    EXPECT_TRUE (HostCapture::locatorMissingFor (HostCapture::modeNextCycle, h.t));
    EXPECT_FALSE (HostCapture::locatorMissingFor (HostCapture::modeOneBar, h.t));
    h.capture.requestArmOrStop();
    h.block();
    // Without a loop, fallbackBars sets the length: 2 bars x 96000 samples. The start is then the
    // next bar line, as in the bar modes.
    EXPECT_EQ (h.capture.captureTargetSamples.load(), 192000);
    EXPECT_FALSE (h.capture.rangeLocked.load());
    EXPECT_EQ (h.capture.captureBars.load(), 2);
    ASSERT_TRUE (h.runUntilFinished (2000));
    EXPECT_DOUBLE_EQ (h.capture.getFinishedCapture().ppqStart, 4.0);
    h.expectTakeFrom (std::llround (3.5 / h.ppqPerSample()), 192000);
}

TEST (HostCapture, ManualRunsUntilTheStopRequestWhateverTheTransportDoes)
{
    Host h;
    h.capture.captureMode = HostCapture::modeManual;
    h.capture.requestArmOrStop();
    h.block(); // arming block is recorded whole
    EXPECT_EQ (h.capture.captureState.load(), HostCapture::stateRecording);
    EXPECT_TRUE (h.capture.manualRun.load());
    // A target of 0 stands for a take without a fixed length.
    EXPECT_EQ (h.capture.captureTargetSamples.load(), 0);
    for (int b = 0; b < 20; ++b)
    {
        // Stops the transport for blocks 0, 3, 6 and so on. Their input still belongs to the take,
        // so the expected length is the arming block plus all 20 blocks here, 10752 samples.
        h.t.playing = (b % 3) != 0;
        if (b == 10)
            h.t.ppq = 0.0; // a jump back does not end a manual take
        h.block();
    }
    EXPECT_FALSE (h.capture.captureFinished.load());
    h.capture.requestArmOrStop(); // stop: the next block finishes without appending
    h.block();
    ASSERT_TRUE (h.capture.captureFinished.load());
    h.expectTakeFrom (0, 21 * 512);
}

TEST (HostCapture, StopWhileArmedDisarmsWithoutACapture)
{
    Host h;
    h.t.playing = false;
    h.capture.captureMode = HostCapture::modeFourBars;
    h.capture.requestArmOrStop();
    h.block();
    ASSERT_EQ (h.capture.captureState.load(), HostCapture::stateArmed);
    // The same call that armed the capture now asks it to stop. The request stays pending until
    // the next block acts on it.
    h.capture.requestArmOrStop();
    EXPECT_TRUE (h.capture.stopRequest.load());
    h.block();
    EXPECT_EQ (h.capture.captureState.load(), HostCapture::stateIdle);
    EXPECT_FALSE (h.capture.captureFinished.load());
    h.t.playing = true;
    // These blocks last 256000 samples, more than two bars, so a capture that was still armed
    // would have met a bar line and started.
    for (int b = 0; b < 500; ++b)
        h.block();
    EXPECT_EQ (h.capture.captureState.load(), HostCapture::stateIdle);
}

TEST (HostCapture, StopWhileRecordingKeepsWhatWasRecorded)
{
    Host h;
    h.t.ppq = 3.9;
    h.capture.captureMode = HostCapture::modeFourBars;
    h.capture.requestArmOrStop();
    for (int b = 0; b < 10; ++b)
        h.block();
    ASSERT_EQ (h.capture.captureState.load(), HostCapture::stateRecording);
    h.capture.requestArmOrStop();
    h.block();
    ASSERT_TRUE (h.capture.captureFinished.load());
    const int first = (int) std::llround (0.1 / h.ppqPerSample());
    // Recording began 2400 samples in, at quarter note 4, so ten blocks leave 5120 - 2400 = 2720
    // samples. The block that handles the stop adds nothing.
    h.expectTakeFrom (first, 10 * 512 - first);
}

TEST (HostCapture, SixtySecondLimitEndsTheTake)
{
    Host h;
    h.capture.captureMode = HostCapture::modeManual;
    // This comes to 2880008 samples, or 5625 full blocks of 512 and 8 samples more. The last block
    // is therefore recorded in part, and the take fills the buffer exactly.
    const int capacity = (int) std::floor (60.0 * kRate) + 8;
    EXPECT_EQ (h.capture.getCapacity(), capacity);
    h.capture.requestArmOrStop();
    ASSERT_TRUE (h.runUntilFinished (capacity / 512 + 3));
    const auto f = h.capture.getFinishedCapture();
    EXPECT_TRUE (f.limitReached);
    EXPECT_TRUE (h.capture.limitReached.load());
    EXPECT_FALSE (h.capture.recording.load());
    h.expectTakeFrom (0, capacity);
}

TEST (HostCapture, MonoInputIsRecordedIntoBothChannels)
{
    Host h;
    // Host still passes a second pointer with different data. Reading it despite the channel count
    // of 1 would put rightAt values into the right channel and fail the comparison.
    h.inputChannels = 1;
    h.capture.captureMode = HostCapture::modeManual;
    h.capture.requestArmOrStop();
    h.block();
    h.block();
    h.capture.requestArmOrStop();
    h.block();
    ASSERT_TRUE (h.capture.captureFinished.load());
    const auto& buf = h.capture.getBuffer();
    ASSERT_EQ (h.capture.getFinishedCapture().length, 1024);
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_EQ (buf.getSample (0, i), leftAt (i));
        ASSERT_EQ (buf.getSample (1, i), leftAt (i));
    }
}

TEST (HostCapture, TargetLengthFollowsModeAndTransport)
{
    TransportSnapshot t;
    t.bpm = 90.0;
    t.numerator = 7;
    t.denominator = 8;
    // At 90 BPM and 44.1 kHz a quarter note is 29400 samples, and a 7/8 bar is 3.5 of them. Two
    // bars therefore give 205800 samples, whatever the fallback count passed in.
    const double qps = t.ppqPerSample (44100.0);
    EXPECT_EQ (HostCapture::computeTargetSamples (HostCapture::modeManual, 4, t, 44100.0), 0);
    EXPECT_EQ (HostCapture::computeTargetSamples (HostCapture::modeTwoBars, 4, t, 44100.0),
        (int) std::llround (2 * 3.5 / qps));
    EXPECT_EQ (HostCapture::computeTargetSamples (HostCapture::modeFourBars, 4, t, 44100.0),
        (int) std::llround (4 * 3.5 / qps));
    EXPECT_EQ (HostCapture::computeTargetSamples (HostCapture::modeDawLocators, 8, t, 44100.0),
        (int) std::llround (8 * 3.5 / qps));
    // A valid loop overrides the fallback of 8 bars: 3 quarter notes from 2 to 5 give 88200
    // samples.
    t.loopValid = true;
    t.loopStart = 2.0;
    t.loopEnd = 5.0;
    EXPECT_EQ (HostCapture::computeTargetSamples (HostCapture::modeNextCycle, 8, t, 44100.0),
        (int) std::llround (3.0 / qps));
    // A loop this long at this tempo has far more samples than an int can hold, so the result is
    // capped before the conversion.
    t.bpm = 1.0;
    t.loopEnd = 1.0e12;
    EXPECT_EQ (HostCapture::computeTargetSamples (HostCapture::modeNextCycle, 8, t, 44100.0), 1000000000);
}

TEST (HostCapture, RemembersTheLastPlayingPosition)
{
    Host h;
    h.t.ppq = 2.0;
    h.block();
    EXPECT_TRUE (h.capture.lastPlaying.load());
    // The remembered position is where the block started, not where it ended. The stopped block at
    // 7.0 then leaves it alone and clears just the playing flag.
    EXPECT_EQ (h.capture.lastPpq.load(), 2.0);
    h.t.playing = false;
    h.t.ppq = 7.0;
    h.block();
    EXPECT_FALSE (h.capture.lastPlaying.load());
    EXPECT_EQ (h.capture.lastPpq.load(), 2.0);
}
