#pragma once

#include "core/ChainInputs.h"
#include "core/Settings.h"
#include "core/Transport.h"
#include "vault/SwellStudio.h"
#include "vault/Vault.h"

#include <atomic>
#include <functional>
#include <optional>

// Makes the next swell's tail while the producer listens: as soon as whatever
// a tail is made from changes (or, within a burst of changes such as a knob
// drag, once the burst has stood still for a short quiet spell), the render
// thread renders it into the studio's recent tails, so the next "Create
// Swell" takes it at once. Nothing the window shows changes. A render ahead gives way to
// every other job: it stops within a piece when its inputs move, any thread
// waits for the render lock, a live kernel build is asked for, the host
// renders offline, or the plug-in closes. A swell render asked for with the
// same inputs waits for it instead of starting over.
// Threads: step() and nextWaitMs() on the render thread; the switch
// (Settings::ahead) and the counters are atomics any thread reads.
class RenderAhead
{
public:
    static constexpr double kQuietMs = 150.0; // a burst of changes ends after this long without one
    static constexpr int kPollMs = 15; // how often inputs are looked at while a source is there
    static constexpr int kIdlePollMs = 100; // ... and while none is

    struct Context
    {
        SwellStudio& studio;
        Vault& vault;
        Settings& settings;
        TransportState& transport;
        RuntimeState& runtime;
        std::function<bool()> hostOffline; // the host renders offline
        std::function<bool()> kernelWaiting; // a live kernel build waits for the render thread
        std::function<bool()> exitAsked;
    };

    explicit RenderAhead (Context context);

    // Render thread, between other jobs: looks at the inputs and, after the
    // quiet spell, renders the tail they ask for (renderLock taken here).
    void step();
    // Render thread: how long it may sleep before the next step; -1 for until woken.
    int nextWaitMs() const;

    // Counters for tests and benchmarks: renders ahead begun, finished, given up.
    std::atomic<int> started { 0 }, rendered { 0 }, gaveWay { 0 };
    std::atomic<double> cpuThrownAwayMs { 0.0 }; // spent on renders that gave way

private:
    // What a tail is made from, as far as it can be read without rendering.
    struct Inputs
    {
        double rate = 0.0;
        ChainInputs chain;
        int trimIn = 0, trimOut = 0, tailStart = 0, swellLen = 0, routing = 0, source = 0;
        float pitch = 0.0f, ringout = 0.0f, delayBlend = 0.0f;
        juce::uint64 audio = 0;
        bool viewing = false;

        bool operator== (const Inputs&) const = default;
    };
    Inputs readInputs() const; // renderLock held

    Context ctx;
    std::optional<Inputs> seen, made; // render thread only
    double changedAt = 0.0; // when `seen` last changed
    bool burst = false; // the last change came within the quiet spell of the one before
    bool sourceThere = false, keeping = false;
};
