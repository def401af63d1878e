#pragma once

#include "core/Transport.h"
#include "engines/ZeroPages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Records the host's input into a 60-second buffer over a range chosen by the
// capture mode. The editor talks to it only through the request atomics; the
// audio thread runs processBlock, which never allocates or locks.
class HostCapture
{
public:
    enum Mode
    {
        modeManual = 0,
        modeOneBar = 1,
        modeTwoBars = 2,
        modeFourBars = 3,
        modeDawLocators = 4,
        modeNextCycle = 5
    };

    enum State
    {
        stateIdle = 0,
        stateArmed = 1,
        stateRecording = 2,
        stateFinished = 3
    };

    // What a finished capture recorded, copied out of the atomics.
    struct FinishedCapture
    {
        int mode = 0;
        double bpm = 120.0;
        int numerator = 4;
        int denominator = 4;
        bool locatorLock = true;
        double ppqStart = 0.0;
        double ppqEnd = 0.0;
        int length = 0;
        bool limitReached = false;
    };

    // Settings (editor and state loader, any time).
    std::atomic<int> captureMode { modeManual };
    std::atomic<int> fallbackBars { 4 };
    std::atomic<bool> locatorLock { true };

    // Requests, consumed by the next block.
    std::atomic<bool> armRequest { false };
    std::atomic<bool> stopRequest { false };

    // Run state (written by the audio thread).
    std::atomic<int> captureState { stateIdle };
    std::atomic<bool> recording { false };
    std::atomic<bool> limitReached { false };
    std::atomic<int> captureBars { 0 };
    std::atomic<bool> rangeLocked { false };
    std::atomic<bool> cycleMode { false };
    std::atomic<bool> manualRun { false };
    std::atomic<double> rangeStartPpq { 0.0 };
    std::atomic<double> rangeEndPpq { 0.0 };
    std::atomic<double> loopStartSnap { 0.0 };
    std::atomic<double> loopEndSnap { 0.0 };
    std::atomic<double> lastPpq { 0.0 };
    std::atomic<bool> lastPlaying { false };
    std::atomic<int> captureTargetSamples { 0 };

    // One-shot: exchanged with false by the message thread.
    std::atomic<bool> captureFinished { false };

    // Message thread / host thread, audio callback stopped. Maps 2 x
    // (floor(60 x rate) + 8) zeroed samples, in memory only from the first
    // arming on; resets the write position and the recording and limit flags,
    // but not the state. Throws std::bad_alloc when they cannot be mapped.
    void prepare (double sampleRate);

    // The capture button: arm when idle (bringing the buffer into memory
    // first, so the audio thread takes no page fault), otherwise stop or
    // disarm. Message thread.
    void requestArmOrStop() noexcept;

    // Message thread, once the take is in the vault: gives the buffer's
    // memory back (it reads as silence again) unless a capture is armed or
    // under way.
    void releaseTake() noexcept;
    size_t residentBytes() const noexcept { return pages.residentBytes(); }

    // Audio thread, once per block. lastBarStartPpq is NaN when the host gives none.
    void processBlock (const float* const* input, int numInputChannels, int numSamples, const TransportSnapshot& t, double lastBarStartPpq) noexcept;

    // Length the current mode would record, in samples (for display).
    static int computeTargetSamples (int mode, int fallbackBars, const TransportSnapshot& t, double sampleRate) noexcept;

    // The mode needs the host locators and the host gives none.
    static bool locatorMissingFor (int mode, const TransportSnapshot& t) noexcept
    {
        return (mode == modeDawLocators || mode == modeNextCycle) && ! t.loopValid;
    }

    FinishedCapture getFinishedCapture() const noexcept;

    // Read by the message thread only after captureFinished.
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return buffer; }
    int getWritePosition() const noexcept { return writePos.load(); }
    int getCapacity() const noexcept { return buffer.getNumSamples(); }
    double getCaptureRate() const noexcept { return captureRate; }

private:
    ZeroPages pages; // the buffer's samples
    juce::AudioBuffer<float> buffer;
    double captureRate = 44100.0;
    std::atomic<int> writePos { 0 };
    int armedMode = modeManual;

    std::atomic<int> finMode { 0 };
    std::atomic<double> finBpm { 120.0 };
    std::atomic<int> finNumerator { 4 };
    std::atomic<int> finDenominator { 4 };
    std::atomic<bool> finLocatorLock { true };
    std::atomic<double> finPpqStart { 0.0 };
    std::atomic<double> finPpqEnd { 0.0 };
    std::atomic<int> finLength { 0 };
    std::atomic<bool> finLimitReached { false };

    void append (const float* const* input, int numInputChannels, int from, int to) noexcept;
    void startRecording (const float* const* input, int numInputChannels, int offset, int numSamples, double ppqPerSample, double position) noexcept;
    void finish (const TransportSnapshot& t) noexcept;
};
