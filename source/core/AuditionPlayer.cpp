#include "core/AuditionPlayer.h"

#include <chrono>
#include <thread>

#include <algorithm>
#include <cmath>
#include <new>

void AuditionPlayer::prepare (double newSampleRate)
{
    auditionPlaying.store (false);
    auditionStopping.store (false);
    auditionGain.store (0.0f);
    auditionPos.store (0);
    auditionLength.store (0);
    lastCallbackNs.store (0);
    lastCallbackSamples.store (0);
    sampleRate = newSampleRate;
    const int capacity = (int) std::floor (60.0 * std::max (newSampleRate, 0.0)) + 8;
    // Pages no clip was written to stay out of memory (a minute of stereo per
    // instance) until the message thread fills them.
    clip.setSize (0, 0);
    if (! pages.map (2 * (size_t) capacity))
        throw std::bad_alloc();
    float* channels[2] = { pages.data(), pages.data() + capacity };
    clip.setDataToReferTo (channels, 2, capacity);
}

bool AuditionPlayer::start (int kind, int length) noexcept
{
    if (auditionPlaying.load())
        return false;
    length = std::min (length, clip.getNumSamples());
    if (length < 1 || clip.getNumChannels() < 2)
        return false;

    auditionKind.store (kind);
    auditionLength.store (length);
    auditionPos.store (0);
    auditionStopping.store (false);
    auditionGain.store (0.0f);
    auditionPlaying.store (true); // last: publishes the clip to the audio thread
    return true;
}

bool AuditionPlayer::play (int kind, const juce::AudioBuffer<float>& source, int numSamples) noexcept
{
    if (auditionPlaying.load() || source.getNumChannels() < 1 || clip.getNumChannels() < 2)
        return false;
    const int n = std::min ({ numSamples, source.getNumSamples(), clip.getNumSamples() });
    if (n < 1)
        return false;
    for (int ch = 0; ch < 2; ++ch)
        clip.copyFrom (ch, 0, source, std::min (ch, source.getNumChannels() - 1), 0, n);
    return start (kind, n);
}

void AuditionPlayer::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Marked before the playing flag is read: a stop that clears the flag
    // then sees whether this thread may still be reading the clip.
    reading.store (true);
    struct Done
    {
        std::atomic<bool>& flag;
        ~Done() { flag.store (false); }
    } done { reading };
    if (! auditionPlaying.load() || numChannels < 1 || numSamples < 1)
        return;

    const double sr = sampleRate;
    const float fadeInStep = (float) (1.0 / std::max (0.005 * sr, 1.0));
    const float fadeOutStep = (float) (1.0 / std::max (0.015 * sr, 1.0));
    const float endFade = (float) std::max (0.01 * sr, 1.0);

    const int length = std::min (auditionLength.load(), clip.getNumSamples());
    const bool stopping = auditionStopping.load();
    const int pos = auditionPos.load();
    float gain = auditionGain.load();

    const float* clipL = clip.getReadPointer (0);
    const float* clipR = clip.getReadPointer (1);
    float* outL = channels[0];
    float* outR = numChannels > 1 ? channels[1] : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const int p = pos + i;
        if (p >= length || (stopping && gain <= 0.0f))
        {
            auditionGain.store (0.0f);
            auditionPos.store (p);
            auditionStopping.store (false);
            auditionPlaying.store (false); // last: hands the clip back to the message thread
            return;
        }

        gain = stopping ? std::max (gain - fadeOutStep, 0.0f) : std::min (gain + fadeInStep, 1.0f);
        const float w = std::min ((float) (length - p) / endFade, gain);
        outL[i] = clipL[p] * w + outL[i] * (1.0f - w);
        if (outR != nullptr)
            outR[i] = clipR[p] * w + outR[i] * (1.0f - w);
    }

    auditionGain.store (gain);
    auditionPos.store (pos + numSamples);
}

int64_t AuditionPlayer::nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

void AuditionPlayer::noteCallback (int numSamples, int64_t now) noexcept
{
    lastCallbackSamples.store (numSamples, std::memory_order_relaxed);
    lastCallbackNs.store (now, std::memory_order_release);
}

int64_t AuditionPlayer::blockNs() const noexcept
{
    const int samples = std::max (lastCallbackSamples.load (std::memory_order_relaxed), 1);
    return (int64_t) (1.0e9 * samples / std::max (sampleRate, 1.0));
}

bool AuditionPlayer::callbacksIdle (int64_t now) const noexcept
{
    const int64_t last = lastCallbackNs.load (std::memory_order_acquire);
    // Far longer than a block, and longer than a busy machine's hiccup.
    constexpr int64_t kMinQuietNs = 100'000'000;
    return last == 0 || now - last > std::max (8 * blockNs(), kMinQuietNs);
}

AuditionPlayer::Stop AuditionPlayer::stopAndWait (int maxMilliseconds)
{
    auto finish = [this] (Stop result)
    {
        lastStopResult.store ((int) result);
        return result;
    };
    if (! auditionPlaying.load())
        return Stop::notPlaying;
    auditionStopping.store (true);

    const int64_t start = nowNs();
    Stop result = Stop::atOnce;
    if (! callbacksIdle (start))
    {
        // The fade-out, and at most two blocks on top of it.
        const int64_t fadeNs = (int64_t) (1.0e9 * (0.015 + 1.0 / std::max (sampleRate, 1.0)));
        const int64_t limit = std::min ((int64_t) std::max (maxMilliseconds, 0) * 1'000'000, fadeNs + 2 * blockNs());
        int64_t now = start;
        while (auditionPlaying.load() && now - start < limit && ! callbacksIdle (now))
        {
            std::this_thread::sleep_for (std::chrono::microseconds (250));
            now = nowNs();
        }
        result = auditionPlaying.load() ? (callbacksIdle (now) ? Stop::atOnce : Stop::cutShort) : Stop::fadedOut;
    }
    auditionPlaying.store (false);
    auditionStopping.store (false);
    // A callback that read the flag before it was cleared finishes its block;
    // callbacks run, so that is less than a block away.
    for (int i = 0; reading.load() && i < 100000; ++i)
        std::this_thread::yield();
    return finish (result);
}
