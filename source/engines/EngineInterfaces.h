#pragma once

// The two engine interfaces. Engines are plain single-threaded classes driven
// under the processor's render lock; they allocate only in prepare().

class DelayMachine
{
public:
    virtual ~DelayMachine() = default;
    virtual void prepare (double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void setParams (const float* values) = 0; // 8 values, layout order
    virtual void process (float inL, float inR, float& outL, float& outR) = 0;
    // Frames in place, with the samples process() gives frame by frame.
    virtual void processBlock (float* left, float* right, int numFrames)
    {
        for (int i = 0; i < numFrames; ++i)
            process (left[i], right[i], left[i], right[i]);
    }
};

class ReverbSpace
{
public:
    virtual ~ReverbSpace() = default;
    virtual void prepare (double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void setParams (const float* values) = 0; // 10 values, layout order
    virtual void process (float inL, float inR, float& outL, float& outR) = 0;
    // Frames in place, with the samples process() gives frame by frame.
    virtual void processBlock (float* left, float* right, int numFrames)
    {
        for (int i = 0; i < numFrames; ++i)
            process (left[i], right[i], left[i], right[i]);
    }
};

namespace rvengine
{
constexpr int kNumDelayKnobs = 8;
constexpr int kNumReverbKnobs = 10;
constexpr int kNumDelayFlavors = 7; // including 0 = Off
constexpr int kNumReverbFlavors = 6; // including 0 = Off
} // namespace rvengine
