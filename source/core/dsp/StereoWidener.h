#pragma once

#include <array>
#include <cstddef>

// The edit stage's stereo stage: mid/side with a decorrelated, high-passed copy
// of the mid added to the side above half width. The lines have fixed lengths,
// so nothing is allocated after construction.
class StereoWidener
{
public:
    StereoWidener() { prepare (44100.0); }

    // Recomputes the 150 Hz high-pass for the rate and clears the state.
    void prepare (double sampleRate) noexcept;

    // Clears the lines and the filter state; write positions back to 0.
    void reset() noexcept;

    // In place over numSamples frames. width 0 is mono, 0.5 leaves the image as
    // it is, 1 is widest.
    void process (float* left, float* right, int numSamples, float width) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

private:
    template <std::size_t Length>
    struct AllpassLine
    {
        std::array<float, Length> line {};
        std::size_t pos = 0;
        float coeff = 0.0f;

        float run (float in) noexcept
        {
            const float out = line[pos] - coeff * in;
            line[pos] = in + coeff * out;
            if (++pos >= Length)
                pos = 0;
            return out;
        }
    };

    double sampleRate = 44100.0;
    AllpassLine<142> ap1;
    AllpassLine<277> ap2;
    AllpassLine<379> ap3;
    float g = 0.0f, k = 0.0f, a1 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};
