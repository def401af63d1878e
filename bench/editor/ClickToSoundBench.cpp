#include "PluginEditor.h"
#include "state/FactoryPresets.h"
#include "support/MessagePump.h"
#include "support/PresetSwellRig.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>

// Click to sound: the wall-clock time from a "Create Swell" click to the start
// of the swell's audition, in the window over a processor played by a paced
// audio thread, for every factory preset, in three loops:
//   0 (a) a 4 s phrase imported 600 ms before the click;
//   1 (b) a reverb knob turned 400 ms before it;
//   2 (c) the click at once after the knob (no time to render ahead);
//   3 (c) again with "Render Swells Ahead" off: the same run's baseline for
//     what rendering ahead adds to a click that finds nothing made.
// Every iteration forgets the kept tails first, so each click needs a tail of
// its own. Run with --benchmark_filter=ClickToSound; the "ms" column is the
// mean over the iterations, "worst_ms" the longest.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Plays the processor as a sound card would: a block every 10.7 ms.
struct PacedDevice
{
    explicit PacedDevice (RevenantProcessor& p)
        : processor (p) {}

    RevenantProcessor& processor;
    std::atomic<bool> quit { false };
    std::thread thread { [this]
        {
            juce::AudioBuffer<float> buffer (2, kBlock);
            juce::MidiBuffer midi;
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::microseconds ((int) (1.0e6 * kBlock / kRate));
            while (! quit.load())
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                next += period;
                std::this_thread::sleep_until (next);
            }
        } };
    ~PacedDevice()
    {
        quit = true;
        thread.join();
    }
};

void pumpFor (double ms)
{
    const double until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        rvtest::pumpMessages();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

struct Window
{
    juce::File scratch = juce::File::createTempFile ("click-to-sound");
    juce::File phrase = scratch.getChildFile ("phrase.wav");
    RevenantProcessor processor;
    std::unique_ptr<RevenantEditor> editor;
    std::unique_ptr<PacedDevice> device;

    explicit Window (const juce::var& preset, bool withDevice = true)
    {
        scratch.createDirectory();
        presetswell::makeSource (phrase);
        processor.prepareToPlay (kRate, kBlock);
        processor.session.setStateVar (preset);
        editor = std::make_unique<RevenantEditor> (processor);
        editor->setVaultOpen (true);
        if (withDevice)
            device = std::make_unique<PacedDevice> (processor);
    }
    ~Window()
    {
        device.reset();
        editor.reset();
        rvtest::pumpMessages();
        scratch.deleteRecursively();
    }

    // A producer waits while the Vault shows busy (a live kernel build of a
    // Live Preverb preset, say): the window refuses imports and clicks then.
    void waitUntilIdle()
    {
        auto& s = processor.studio;
        const auto idle = [&]
        { return ! s.renderBusy.load() && ! s.renderRequested.load() && ! s.swellRendering.load() && editor->getVaultPage().swell.createSwellButton().isEnabled(); };
        while (! idle())
            pumpFor (1.0);
    }

    void import()
    {
        waitUntilIdle();
        editor->getVaultController().importFiles ({ phrase.getFullPathName() }, 0);
    }

    // As the window's knob does: the Tone knob of the reverb.
    void turnReverbKnob (float value)
    {
        {
            std::lock_guard<std::mutex> lock (processor.settings.knobs.lock);
            processor.settings.knobs.reverb[3] = value;
        }
        processor.settings.flags.swellSettingsChanged = true;
    }

    // Milliseconds from the click to the audition's start.
    double clickToSound (bool stopAfter = true)
    {
        auto& vault = editor->getVaultController();
        auto& audition = processor.audition;
        const juce::String created ("Swell created - playing. Print / Export / Drag to use it.");
        auto& button = editor->getVaultPage().swell.createSwellButton();
        waitUntilIdle();
        vault.setStatus ({});
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        button.triggerClick();
        while (! (audition.auditionPlaying.load() && vault.getStatus() == created) && juce::Time::getMillisecondCounterHiRes() - t0 < 20000.0)
        {
            rvtest::pumpMessages();
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        const double ms = juce::Time::getMillisecondCounterHiRes() - t0;
        if (ms >= 20000.0)
            std::fprintf (stderr, "no sound: status \"%s\", playing %d\n", vault.getStatus().toRawUTF8(), (int) audition.auditionPlaying.load());
        if (! stopAfter)
            return ms;
        // The audition stops before the next round, as a producer's next click stops it.
        audition.auditionStopping = true;
        while (audition.auditionPlaying.load())
            pumpFor (2.0);
        return ms;
    }
};

// The figures every click benchmark reports: each round's time, the worst and the mean.
struct ClickRounds
{
    benchmark::State& state;
    double worst = 0.0, sum = 0.0;
    int rounds = 0;

    void add (double ms)
    {
        state.SetIterationTime (ms / 1000.0);
        worst = std::max (worst, ms);
        sum += ms;
        ++rounds;
    }
    ~ClickRounds()
    {
        state.counters["worst_ms"] = worst;
        state.counters["mean_ms"] = sum / std::max (1, rounds);
    }
};

void BM_ClickToSound (benchmark::State& state)
{
    const int loop = (int) state.range (0);
    const auto presets = rvpreset::all();
    const auto& preset = presets[(size_t) state.range (1)];
    state.SetLabel ((loop == 3 ? std::string ("c, off") : std::string (1, "abc"[loop])) + " " + preset.name.toStdString());
    Window w (preset.state);
    w.processor.settings.ahead.renderAhead = loop != 3;
    pumpFor (300.0); // a Live Preverb preset's kernel build shows the Vault busy first
    w.import();
    pumpFor (50.0);
    if (loop > 0)
    {
        w.clickToSound(); // a swell exists; the knob is what changes
        pumpFor (600.0);
    }
    ClickRounds figures { state };
    for (auto _ : state)
    {
        w.processor.studio.forgetTail();
        if (loop == 0)
            w.import();
        else
            w.turnReverbKnob (figures.rounds % 2 == 0 ? 0.3f : 0.6f);
        pumpFor (loop == 0 ? 600.0 : (loop == 1 ? 400.0 : 0.0));
        figures.add (w.clickToSound());
    }
}
BENCHMARK (BM_ClickToSound)
    ->ArgsProduct ({ { 0, 1, 2, 3 }, benchmark::CreateDenseRange (0, 57, 1) })
    ->UseManualTime()
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

// Click to "Swell created" while the previous swell still plays, with the
// audio device running (1) and with no audio callback at all (0): a stopped
// engine, or a host that does not run plug-ins while stopped. The click stops
// the old audition first; without callbacks nothing is there to fade it.
void BM_ClickAfterASwell (benchmark::State& state)
{
    const bool callbacks = state.range (0) != 0;
    const auto presets = rvpreset::all();
    const auto& preset = presets[(size_t) state.range (1)];
    state.SetLabel (std::string (callbacks ? "callbacks " : "no callbacks ") + preset.name.toStdString());
    Window w (preset.state, callbacks);
    pumpFor (300.0);
    w.import();
    pumpFor (50.0);
    w.clickToSound (false);
    ClickRounds figures { state };
    for (auto _ : state)
    {
        w.turnReverbKnob (figures.rounds % 2 == 0 ? 0.3f : 0.6f);
        pumpFor (400.0);
        if (callbacks && ! w.processor.audition.isPlaying())
            w.clickToSound (false); // a swell shorter than the pause: start one to stop
        figures.add (w.clickToSound (false));
    }
}
BENCHMARK (BM_ClickAfterASwell)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1, 2, 3 } })
    ->UseManualTime()
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
} // namespace
