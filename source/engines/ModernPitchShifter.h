#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Two-tap delay-line pitch shifter with a Hann cross-fade between the taps.
// Used by Ghost Shimmer, the live feed and the offline pitch stage.
//
// Per frame the owner calls advance() once, then processSample() for channel 0
// and, when there is one, channel 1, passing the ratio advance() returned.
// Allocates only in prepare(); every other call is real-time safe.
class ModernPitchShifter
{
public:
    static constexpr int kNumChannels = 2;

    // Window max(0.05 * sr, 512) samples; memory int(2 * window) + 16;
    // latency int(0.5 * window + 4). Ratio 1, no ramp running.
    void prepare (double sampleRate);

    // Clears both memories and the phase and settles the ratio at once.
    void reset() noexcept;

    // Requested pitch ratio (2 = one octave up). Smoothed: a linear ramp over
    // getRampLength() frames; asking again for the target already being
    // approached keeps the running ramp. Non-finite ratios are ignored.
    void setRatio (float newRatio, bool smoothed) noexcept
    {
        if (! std::isfinite (newRatio))
            return;

        ratio = newRatio;

        if (! smoothed)
        {
            rampCurrent = rampTarget = newRatio;
            rampSteps = 0;
            return;
        }

        const float tolerance = std::numeric_limits<float>::epsilon() * std::max (std::abs (rampTarget), std::abs (newRatio));
        if (std::abs (rampTarget - newRatio) <= tolerance)
            return;

        if (rampLength <= 0)
        {
            rampCurrent = rampTarget = newRatio;
            rampSteps = 0;
            return;
        }

        rampTarget = newRatio;
        rampSteps = rampLength;
        rampStep = (rampTarget - rampCurrent) / (float) rampLength;
    }

    // Moves the ramp and the shared phase on by one frame; returns the ratio
    // to pass to this frame's processSample() calls.
    float advance() noexcept
    {
        float r;
        if (rampSteps > 0)
        {
            if (--rampSteps == 0)
                rampCurrent = rampTarget;
            else
                rampCurrent += rampStep;
            r = rampCurrent;
        }
        else
        {
            r = rampTarget;
        }

        phase += (1.0f - r) / window;
        // One step of +-1 is all a sane ratio ever needs; floor() keeps an
        // absurd ratio from spinning here.
        if (phase >= 1.0f || phase < 0.0f)
        {
            phase -= std::floor (phase);
            if (phase >= 1.0f)
                phase = 0.0f;
        }
        return r;
    }

    // One sample of one channel (0 or 1). Returns 0 before prepare().
    float processSample (int channel, float x, float frameRatio) noexcept;

    // Prepared, at ratio 1 and not ramping: the shifter is then a plain
    // delay of getLatency() and its phase stands still, so a block may skip
    // advance() and go through delayBlock() for each channel instead, with
    // the same result as frame by frame.
    bool isUnity() const noexcept { return memoryLength > 0 && rampSteps == 0 && rampTarget == 1.0f; }
    // n samples of one channel through the delay (out may be in).
    void delayBlock (int channel, const float* in, float* out, int n) noexcept;

    int getLatency() const noexcept { return latency; }
    float getWindowLength() const noexcept { return window; }
    int getMemoryLength() const noexcept { return memoryLength; }
    int getRampLength() const noexcept { return rampLength; }
    float getRatio() const noexcept { return ratio; }
    float getCurrentRatio() const noexcept { return rampSteps > 0 ? rampCurrent : rampTarget; }
    bool isRamping() const noexcept { return rampSteps > 0; }
    bool isPrepared() const noexcept { return memoryLength > 0; }

private:
    double sampleRate = 0.0;
    float window = 512.0f;
    float minReadOffset = 4.0f;
    int memoryLength = 0;
    int latency = 0;
    float phase = 0.0f;
    float ratio = 1.0f;
    std::vector<float> memory[kNumChannels];
    int writePos[kNumChannels] = { 0, 0 };

    float rampCurrent = 1.0f;
    float rampTarget = 1.0f;
    int rampSteps = 0;
    float rampStep = 0.0f;
    int rampLength = 0;
};
