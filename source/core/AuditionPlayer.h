#pragma once

#include "engines/ZeroPages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// Plays one prepared clip over the output, replacing the host signal with short
// fades. The message thread fills the clip only while nothing plays; the audio
// thread's process() never allocates or locks. The audio thread stamps every
// callback (noteCallback) and marks the span in which it reads the clip, so a
// stop knows whether there is an audio thread to wait for.
class AuditionPlayer
{
public:
    enum Kind
    {
        kindSource = 1,
        kindPrintedSwell = 2,
        kindForwardTail = 3,
        kindLivePreview = 4
    };

    std::atomic<int> auditionLength { 0 };
    std::atomic<int> auditionPos { 0 };
    std::atomic<int> auditionKind { 0 };
    std::atomic<bool> auditionPlaying { false };
    std::atomic<bool> auditionStopping { false };
    std::atomic<float> auditionGain { 0.0f };

    // Audio callback stopped: sizes the clip buffer to 2 x (floor(60 x rate) + 8)
    // of fresh zeroed pages (in memory only once written) and stops any
    // audition. Throws std::bad_alloc when they cannot be mapped.
    void prepare (double sampleRate);

    // Message thread. The clip buffer may be written only while isPlaying() is false.
    bool isPlaying() const noexcept { return auditionPlaying.load(); }
    juce::AudioBuffer<float>& getClipBuffer() noexcept { return clip; }
    int getCapacity() const noexcept { return clip.getNumSamples(); }

    // Message thread: plays the first `length` samples of the clip buffer
    // (clamped to its size). False when a clip is still playing or nothing to play.
    bool start (int kind, int length) noexcept;

    // Message thread: copies numSamples of `source` (a mono source feeds both
    // sides) into the clip buffer and starts it. False when still playing.
    bool play (int kind, const juce::AudioBuffer<float>& source, int numSamples) noexcept;

    // Message thread: fade out and stop.
    void stop() noexcept { auditionStopping.store (true); }

    enum class Stop
    {
        notPlaying, // nothing to stop
        atOnce, // no audio callback for far longer than a block: nobody reads the clip
        fadedOut, // the audio thread ran the fade-out
        cutShort // the fade took longer than the wait allowed
    };

    // Message thread, before refilling the clip: lets a playing clip fade out so
    // the audio thread has stopped reading it, then marks the player stopped.
    // Without audio callbacks (a stopped engine, a host that does not run
    // plug-ins while stopped) it stops at once; with them it waits for the
    // fade and at most two blocks more, never longer than maxMilliseconds.
    Stop stopAndWait (int maxMilliseconds = 200);
    // How the last stop of a playing clip went.
    Stop lastStop() const noexcept { return (Stop) lastStopResult.load(); }

    // Audio thread, at the start of every callback (nowNs: a monotonic clock
    // in nanoseconds, steady_clock's).
    void noteCallback (int numSamples, int64_t nowNs) noexcept;
    static int64_t nowNs() noexcept;

    // Audio thread: cross-fades the clip over the first one or two channels.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    ZeroPages pages; // the clip's samples
    juce::AudioBuffer<float> clip;
    double sampleRate = 44100.0;

    std::atomic<int64_t> lastCallbackNs { 0 }; // 0: no callback since prepare()
    std::atomic<int> lastCallbackSamples { 0 };
    std::atomic<bool> reading { false }; // the audio thread is inside process()
    std::atomic<int> lastStopResult { (int) Stop::notPlaying };

    int64_t blockNs() const noexcept;
    // No callback for far longer than a block (or none since prepare()).
    bool callbacksIdle (int64_t now) const noexcept;
};
