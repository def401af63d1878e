/*
 * Shifts pitch by sweeping two taps, half a window apart, through each channel's circular memory
 * and cross-fading them, with a fixed delay taking over near ratio 1. Both channels read the one
 * phase that advance() moves, so a frame's channels stay aligned. delayBlock() does the fixed
 * delay in bulk on the same memory and write position, so the two ways of running can alternate.
 */
#include "engines/ModernPitchShifter.h"

#include "engines/DspHelpers.h"

#include <cstring>

void ModernPitchShifter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;
    window = std::max ((float) (0.05 * sampleRate), 512.0f);
    minReadOffset = 4.0f;
    memoryLength = (int) (2.0f * window) + 16;
    // The middle of the tap sweep, where a tap has full weight: at 48 kHz the window is 2400
    // samples and the latency 1204, which keeps the dry signal in line with the shifted one.
    latency = (int) (0.5f * window + 4.0f);

    for (auto& m : memory)
        m.assign ((size_t) memoryLength, 0.0f);

    rampLength = (int) std::floor (0.04 * sampleRate);
    // Must come before reset(), which settles the ramp on whatever ratio holds.
    ratio = 1.0f;
    rampCurrent = rampTarget = 1.0f;
    rampSteps = 0;
    rampStep = 0.0f;
    reset();
}

void ModernPitchShifter::reset() noexcept
{
    for (auto& m : memory)
        std::fill (m.begin(), m.end(), 0.0f);
    writePos[0] = writePos[1] = 0;
    phase = 0.0f;
    rampCurrent = rampTarget = ratio;
    rampSteps = 0;
    rampStep = 0.0f;
}

float ModernPitchShifter::processSample (int channel, float x, float frameRatio) noexcept
{
    if (memoryLength <= 0)
        return 0.0f;

    const int ch = channel == 0 ? 0 : 1;
    float* const mem = memory[ch].data();
    const int w = writePos[ch];

    mem[w] = x;
    writePos[ch] = w + 1 < memoryLength ? w + 1 : 0;

    // latency < memoryLength, so one subtraction wraps it (no division per sample).
    const int back = w - latency + memoryLength;
    const float dry = mem[back >= memoryLength ? back - memoryLength : back];

    // Fully dry within 0.0012 of unity and fully shifted from 0.0145 away; a ratio of 1.00785
    // gives half of each.
    const float d = (std::abs (frameRatio - 1.0f) - 0.0012f) / 0.0133f;
    const float bypass = d < 0.0f ? 1.0f : 1.0f - std::min (1.0f, d);

    if (bypass > 0.999f)
        return dry;

    float phase2 = phase + 0.5f;
    if (phase2 >= 1.0f)
        phase2 -= 1.0f;

    const float tap1 = rvdsp::readFrac (mem, memoryLength, w, phase * window + minReadOffset);
    const float tap2 = rvdsp::readFrac (mem, memoryLength, w, phase2 * window + minReadOffset);

    // Zero at phase 0, where tap 1 jumps across the window, and one at phase 0.5, where tap 2
    // does, so each tap is silent at its jump.
    const float h = 0.5f * (1.0f - std::cos ((float) rvdsp::kTwoPi * phase));
    const float shifted = tap1 * h + tap2 * (1.0f - h);

    return dry * bypass + shifted * (1.0f - bypass);
}

void ModernPitchShifter::delayBlock (int channel, const float* in, float* out, int n) noexcept
{
    const int ch = channel == 0 ? 0 : 1;
    float* const mem = memory[ch].data();
    int w = writePos[ch];
    // In chunks of at most the latency (and not across the end of the
    // memory), no read meets a sample written in the same chunk.
    for (int done = 0; done < n;)
    {
        int back = w - latency;
        if (back < 0)
            back += memoryLength;
        const int m = std::min ({ n - done, latency, memoryLength - w, memoryLength - back });
        // Storing the input before writing the output is what lets both be the same buffer.
        std::memcpy (mem + w, in + done, sizeof (float) * (size_t) m);
        std::memcpy (out + done, mem + back, sizeof (float) * (size_t) m);
        done += m;
        w += m;
        if (w == memoryLength)
            w = 0;
    }
    writePos[ch] = w;
}
