#pragma once

#include "engines/TapeDelayCommon.h"

namespace rvtape
{
// What the tape-style echoes (Reel Echo, Magnetic Drum, Tape Witness) are
// built the same way from: the knob order, two three-second lines written
// with cross-fed feedback, the band limit of the feedback path, the colour of
// the playback, the duck follower and the width, clip and blend of the output.
// The engine gives kDefaults and its own parts, reached from here as friend:
//   updateDerived()  everything its knobs derive;
//   processFrame (inL, inR, outL, outR)  one frame, the lines being sized;
//   prepareExtra(), resetExtra()  its own state, where it has more.
// Threads: only whoever holds the render lock drives it, like every engine.
template <typename Engine>
class TapeMachine : public DelayMachine, protected EchoKnobs
{
public:
    void prepare (double newSampleRate) override
    {
        if (! sizeStereoLines (newSampleRate, 3.0, 8, lineL, lineR, lineLength))
            return;
        sampleRate = newSampleRate;
        engine().prepareExtra();
        engine().updateDerived();
        reset();
    }

    void reset() override
    {
        lineL.clear();
        lineR.clear();
        for (int c = 0; c < 2; ++c)
            toneState[c] = lowCutState[c] = smoothState[c] = 0.0f;
        envelope = 0.0f;
        engine().resetExtra();
    }

    void setParams (const float* values) override
    {
        assign (values, Engine::kDefaults);
        engine().updateDerived();
    }

    // A NaN or infinite input poisons the lines and filter states, so the
    // output stays non-finite for the rest of the render; reset() clears all of it.
    void process (float inL, float inR, float& outL, float& outR) override
    {
        if (lineLength == 0)
        {
            outL = outR = 0.0f;
            return;
        }
        engine().processFrame (inL, inR, outL, outR);
    }

protected:
    TapeMachine() noexcept
        : EchoKnobs (Engine::kDefaults) {}

    void prepareExtra() {}
    void resetExtra() noexcept {}

    // The engine's shortest delay is two samples.
    void setDelayTime() noexcept { delaySamples = delayInSamples (timeMs, sampleRate, lineLength, 2.0f); }

    // This frame's duck gain; the follower falls by `decay` a frame.
    float followDuck (float inL, float inR, float decay, float depth) noexcept
    {
        envelope = rvdsp::duckFollow (envelope, decay, inL, inR);
        return rvdsp::duckGain (depth, duck, envelope);
    }

    // The feedback path of channel c: tone low-pass, then the low cut taken out.
    float bandLimit (int c, float v) noexcept
    {
        toneState[c] += (v - toneState[c]) * toneCoeff;
        lowCutState[c] += (toneState[c] - lowCutState[c]) * lowCutCoeff;
        return toneState[c] - lowCutState[c];
    }

    // Each line takes its input and the feedback, crossFeed of it from the other side.
    void writeLines (float yL, float yR, const float (&fb)[2]) noexcept
    {
        lineL.write (yL + feedback * ((1.0f - crossFeed) * fb[0] + crossFeed * fb[1]));
        lineR.write (yR + feedback * ((1.0f - crossFeed) * fb[1] + crossFeed * fb[0]));
    }

    // The playback colour of channel c: what lies above the smoothing corner,
    // lifted by colourGain.
    float colour (int c, float head) noexcept
    {
        smoothState[c] += (head - smoothState[c]) * smoothCoeff;
        return smoothState[c] + colourGain * (head - smoothState[c]);
    }

    // Width, soft clip, and the blend with the dry input under the duck gain.
    void blendOut (float (&o)[2], float inL, float inR, float duckGain, float& outL, float& outR) const noexcept
    {
        rvdsp::applyWidth (o[0], o[1], sideScale);
        float wetL = o[0], wetR = o[1];
        rvdsp::fastTanh2 (wetL, wetR);

        outL = inL * (1.0f - mix) + wetL * mix * duckGain;
        outR = inR * (1.0f - mix) + wetR * mix * duckGain;
    }

    double sampleRate = 48000.0;
    int lineLength = 0;
    float delaySamples = 2.0f;

    float toneCoeff = 0.0f, lowCutCoeff = 0.0f, smoothCoeff = 0.0f;
    float crossFeed = 0.0f, colourGain = 0.0f, sideScale = 1.0f;

    rvdsp::DelayLine lineL, lineR;
    float toneState[2] {}, lowCutState[2] {}, smoothState[2] {};
    float envelope = 0.0f;

private:
    Engine& engine() noexcept { return static_cast<Engine&> (*this); }
};

// Four sine LFOs stepped together, read four lanes at a time.
struct FourLfos
{
    float phase[4] {};
    float increment[4] {};

    void setRates (const double (&hz)[4], double sampleRate) noexcept
    {
        for (int i = 0; i < 4; ++i)
            increment[i] = (float) (hz[i] / sampleRate);
    }

    void reset() noexcept
    {
        for (auto& p : phase)
            p = 0.0f;
    }

    rvdsp::Float4 next() noexcept
    {
        for (int i = 0; i < 4; ++i)
            phase[i] = advancePhase (phase[i], increment[i]);
        return rvdsp::sinTurns (rvdsp::Float4 { phase[0], phase[1], phase[2], phase[3] });
    }
};
} // namespace rvtape
