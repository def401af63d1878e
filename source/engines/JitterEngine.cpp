/*
 * Writes each channel into a short circular line and reads it back at a fixed and a wandering
 * delay, crossfaded by mix. prepare() must size the lines before processSample() runs. configure()
 * leaves mix itself alone, so it glides to a new target unless reset() or snapMixToTarget() jumps
 * it there.
 */
#include "engines/JitterEngine.h"

#include "engines/DspHelpers.h"

#include <cmath>

void JitterEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    baseDelay = (float) (0.0015 * sampleRate);
    maxDelay = (float) (0.004 * sampleRate);
    lineLength = (int) (0.004 * sampleRate) + 4;
    for (auto& l : lines)
        l.assign ((size_t) lineLength, 0.0f);
    reset();
}

void JitterEngine::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (lines[c].begin(), lines[c].end(), 0.0f);
        writePos[c] = 0;
        current[c] = target[c] = slope[c] = 0.0f;
        countdown[c] = kStartCountdowns[c];
        rng[c] = kSeeds[c];
    }
    mix = mixTarget;
}

void JitterEngine::configure (float depthSamples, int periodFrames, float newMixTarget) noexcept
{
    jitterDepth = depthSamples;
    enabled = jitterDepth > 0.0001f;
    jitterPeriod = periodFrames;
    mixTarget = newMixTarget;
}

float JitterEngine::processSample (int channel, float x) noexcept
{
    auto& line = lines[channel];
    const int written = writePos[channel];
    line[(size_t) written] = x;
    if (++writePos[channel] >= lineLength)
        writePos[channel] = 0;

    float& cur = current[channel];
    if (enabled)
    {
        if (countdown[channel]-- <= 1)
        {
            countdown[channel] = jitterPeriod;
            rvdsp::Lcg g (rng[channel]);
            target[channel] = g.next() * jitterDepth;
            rng[channel] = g.state;
            // Added jitterPeriod times starting now, this step lands on the target just as the
            // next one is drawn.
            slope[channel] = (target[channel] - cur) / (float) jitterPeriod;
        }
        cur += slope[channel];
    }
    else
    {
        cur += (0.0f - cur) * 0.002f;
    }

    // Both channels share mix, so stepping it on one channel alone keeps its speed per frame.
    if (channel == 0)
        mix += (mixTarget - mix) * 0.001f;

    const float jittered = rvdsp::clampf (baseDelay + cur, 1.0f, maxDelay);
    const float* data = line.data();
    return (1.0f - mix) * rvdsp::readFrac (data, lineLength, written, baseDelay)
           + mix * rvdsp::readFrac (data, lineLength, written, jittered);
}
