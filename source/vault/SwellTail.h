#pragma once

#include "engines/chain/EngineChain.h"
#include "vault/RenderHelper.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>

// The forward wet tail of one swell render, built so that the reverb fitting
// repeats only what its decay changes: the dry (pitched) selection is made
// once by the caller, the delay of a delay-first or parallel routing runs once
// and is kept (it is also the delay layer), independent passes run on the
// helper thread beside the caller's, a pass may stop once the caller has
// every sample it reads, and while fitting, the reverb's input side (all it
// does before its decay matters) is rendered once for every pass. Every
// sample is the same as one serial run of the routing over the whole buffer,
// whatever runs where.
// Threads: the render's thread (render lock held) calls every member; the
// helper thread runs delay passes into `delayed` only while a member waits for it.
class SwellTail
{
public:
    SwellTail (EngineChain& chain, RenderHelper& helper, const std::atomic<bool>& cancel);

    // False: every pass runs on the calling thread (tests compare the two).
    bool useHelper = true;
    // Asked on the calling thread between pieces: true ends the render as a
    // cancel does. Empty for renders that must finish.
    std::function<bool()> stopAsked;

    struct Plan
    {
        int routing = 0; // tail type 0..5
        int workLen = 0;
        double swellSeconds = 0.0;
        float diffuseBoost = 0.0f;
        bool wantDelayAlone = false; // the delay layer will be asked for
        bool shareInputSide = false; // passes at several decays follow one another
    };

    // Starts a render over `dry` (the pitched selection, workLen frames, kept
    // unchanged until finish()); `delayed` is sized to receive the selection
    // through the delay alone, when a pass or the layer needs it.
    void begin (const juce::AudioBuffer<float>& dry, juce::AudioBuffer<float>& delayed, const Plan& plan);

    // One pass of the routing into `tail` (at least workLen frames), in pieces;
    // `tail` may be the dry buffer itself when there is only one pass.
    // `enough (framesDone)` is asked after each piece and may end the pass early.
    // Returns the frames written from 0, or -1 when the render was cancelled.
    // A pass that is not `last` leaves the delay running for the passes after it.
    int pass (juce::AudioBuffer<float>& tail, float decayOverride, const std::function<bool (int)>& enough, bool last = true);

    // Carries on the pass that `enough` stopped, with the same engines, as if it
    // had never stopped; returns as pass() does.
    int resume (juce::AudioBuffer<float>& tail, const std::function<bool (int)>& enough);

    // Whether a pass's output can be judged finished from what it has
    // written: false when a delay after the reverb could still bring a
    // quiet stretch back.
    bool outputEndsWithItsInput() const noexcept;

    // The frame after which everything the pass's output is made from (the
    // selection, and the delay when it feeds the reverb or the mix) stays at
    // or below `relative` times its peak. -1 while that delay is still being
    // rendered (ask again later), workLen when it was cancelled.
    int inputEnd (float relative);

    // Waits for the delay-alone render and says whether it is complete.
    bool finishDelayAlone();
    // The same, but gives up (stopping the delay) as soon as `stop` says so.
    bool finishDelayAlone (const std::function<bool()>& stop);

    // Waits for the helper: afterwards nothing touches the buffers.
    void finish();

private:
    enum class Shape
    {
        dry, // no engine on
        reverbOnly,
        delayOnly,
        delayThenReverb,
        reverbThenDelay,
        parallel
    };

    int run (juce::AudioBuffer<float>& tail, int from, const std::function<bool (int)>& enough);
    void runDelay (int from, int to, bool publish);
    void startDelayJob();
    void waitForDelay (int frames);

    EngineChain& chain;
    RenderHelper& helper;
    const std::atomic<bool>& cancel;

    const juce::AudioBuffer<float>* dry = nullptr;
    juce::AudioBuffer<float>* delayed = nullptr;
    Plan plan;
    Shape shape = Shape::dry;
    bool delayStarted = false; // the delay-alone pass has been started
    bool delayOnHelper = false;
    DelayMachine* delayEngine = nullptr;
    float* delayedL = nullptr; // delayed's channels, set before the helper starts
    float* delayedR = nullptr;
    ReverbSpace* passReverb = nullptr; // the current pass's engines
    DelayMachine* passDelayAfter = nullptr;
    bool passLast = true;
    int passDone = 0; // frames the current pass has written
    juce::AudioBuffer<float> side; // the reverb's input side, kept across renders for its memory
    float* sideAt[ReverbSpace::kMaxSideChannels] {};
    bool useSide = false; // this render's passes share the side
    int sideDone = 0; // frames of `side` made, by the reverb's own input-side state
    std::atomic<int> delayDone { 0 }; // frames of `delayed` finished
    std::atomic<bool> delayStop { false }, delayFailed { false };
};
