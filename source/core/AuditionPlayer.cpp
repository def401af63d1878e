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

void AuditionPlayer::stopAndWait (int maxMilliseconds)
{
    if (! auditionPlaying.load())
        return;
    auditionStopping.store (true);
    for (int waited = 0; auditionPlaying.load() && waited < maxMilliseconds; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    auditionPlaying.store (false);
    auditionStopping.store (false);
}
