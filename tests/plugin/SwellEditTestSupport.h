#pragma once

#include "PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>
#include <vector>

// Puts a swell straight into a processor as a finished render would leave it,
// so the edit, print and export paths can be driven without the engines.
namespace swelltest
{
constexpr double kPi = 3.14159265358979323846;

inline void waitForRenderThread (RevenantProcessor& p)
{
    for (int i = 0; i < 500 && (p.studio.renderRequested.load() || p.studio.renderBusy.load()); ++i)
        juce::Thread::sleep (10);
}

inline std::unique_ptr<RevenantProcessor> makeProcessor (double rate = 44100.0)
{
    auto p = std::make_unique<RevenantProcessor>();
    p->prepareToPlay (rate, 512);
    waitForRenderThread (*p);
    return p;
}

inline juce::AudioBuffer<float> noiseSwell (int channels, int n, float amp, unsigned seed = 11)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amp, amp);
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, d (rng));
    return b;
}

inline juce::AudioBuffer<float> sineSwell (int n, double freq, double rate, float amp)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = amp * (float) std::sin (2.0 * kPi * freq * i / rate);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

// The swell becomes the raw and Pull-shaped swell (Pull 0.5), its whole length kept.
inline void loadSwell (RevenantProcessor& p, const juce::AudioBuffer<float>& swell, int bodyLength = -1)
{
    std::lock_guard<RenderLock> lock (p.renderLock);
    p.studio.swellRawBuffer.makeCopyOf (swell);
    p.studio.swellBuffer.makeCopyOf (swell);
    const int n = swell.getNumSamples();
    p.studio.swellLength = n;
    p.studio.swellBodyLength = bodyLength < 0 ? n : bodyLength;
    p.studio.swellRate = p.getCurrentRate();
    p.studio.swellTrimIn = 0;
    p.studio.swellTrimOut = n;
    p.studio.fadeIn = 0;
    p.studio.fadeOut = 0;
    p.settings.flags.pullChanged = false;
    p.studio.swellValid = true;
}
// Energy of one channel in [loHz, hiHz), summed over 2048-point Hann windows
// that step by half a window across [from, to).
inline double bandEnergy (const juce::AudioBuffer<float>& b, int channel, int from, int to, double rate, double loHz, double hiHz)
{
    constexpr int order = 11, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> work (2 * size);
    double sum = 0.0;
    for (int start = from; start + size <= to; start += size / 2)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            work[(size_t) i] = b.getSample (channel, start + i) * (float) (0.5 - 0.5 * std::cos (2.0 * kPi * i / (size - 1)));
        fft.performFrequencyOnlyForwardTransform (work.data());
        for (int k = 1; k < size / 2; ++k)
        {
            const double f = k * rate / size;
            if (f >= loHz && f < hiHz)
                sum += (double) work[(size_t) k] * work[(size_t) k];
        }
    }
    return sum;
}
} // namespace swelltest
