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
    static constexpr int kMaxSideChannels = 4;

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

    // A reverb whose input side (conditioning, pre-delay, early reflections,
    // diffusion, duck follower) depends on the input and on every knob but
    // Decay can render that side once and then any number of decays from it:
    // processInputSide() then processFromSide() over the same frames give
    // process()'s samples. 0 channels: the reverb cannot split. The input side
    // keeps its own state, which only resetInputSide() clears, so a side may
    // be made in pieces across passes that reset the reverb.
    virtual int sideChannels() const noexcept { return 0; }
    virtual void resetInputSide() {}
    virtual void processInputSide (const float* /*inL*/, const float* /*inR*/, float* const* /*side*/, int /*numFrames*/) {}
    // `left`/`right` hold the input frames and receive the output.
    virtual void processFromSide (const float* const* /*side*/, float* /*left*/, float* /*right*/, int /*numFrames*/) {}
};

namespace rvengine
{
constexpr int kNumDelayKnobs = 8;
constexpr int kNumReverbKnobs = 10;
constexpr int kNumDelayFlavors = 7; // including 0 = Off
constexpr int kNumReverbFlavors = 6; // including 0 = Off
} // namespace rvengine
