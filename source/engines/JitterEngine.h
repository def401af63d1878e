#pragma once

#include <cstdint>
#include <vector>

// A randomly wandering micro-delay for a feedback path: each channel glides
// linearly towards a new random offset every period and blends it with a fixed
// 1.5 ms base tap.
class JitterEngine
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    // Depth in samples, period in frames, mix target 0..1.
    void configure (float depthSamples, int periodFrames, float newMixTarget) noexcept;
    void snapMixToTarget() noexcept { mix = mixTarget; }

    // Channel 0 must be processed before channel 1 in every frame.
    float processSample (int channel, float x) noexcept;

private:
    static constexpr uint32_t kSeeds[2] = { 0x01234567u, 0x89ABCDEFu };
    static constexpr int kStartCountdowns[2] = { 1, 51 };

    double sampleRate = 0.0;
    float baseDelay = 0.0f;
    float maxDelay = 1.0f;
    int lineLength = 0;
    bool enabled = false;
    float jitterDepth = 0.0f;
    int jitterPeriod = 8;
    float mix = 0.0f, mixTarget = 0.0f;
    std::vector<float> lines[2];
    int writePos[2] {};
    float current[2] {}, target[2] {}, slope[2] {};
    int countdown[2] { 1, 51 };
    uint32_t rng[2] { kSeeds[0], kSeeds[1] };
};
