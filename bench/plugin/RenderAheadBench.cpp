#include "PluginProcessor.h"
#include "state/FactoryPresets.h"
#include "state/OfflineSession.h"
#include "support/PresetSwellRig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// What rendering ahead costs the producer: CPU thrown away during a knob drag,
// how long an import, an edit or a bare lock waits for the Vault while a render
// ahead runs (against the same with the render thread idle, same run), and the
// recent tails' memory at their bound. BM_RenderAhead_Continuous keeps the
// render thread rendering ahead for REVENANT_AHEAD_SECONDS (default 20) so the
// live benchmark can be run beside it.
namespace
{
constexpr double kRate = 48000.0;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

bool waitFor (const std::function<bool()>& done, double ms = 20000.0)
{
    const double until = nowMs() + ms;
    while (! done() && nowMs() < until)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    return done();
}

juce::var preset (const juce::String& name)
{
    for (const auto& p : rvpreset::all())
        if (p.name == name)
            return p.state;
    return {};
}

struct Session
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File dir = juce::File::createTempFile ("revenant-ahead");
    juce::File phrase = dir.getChildFile ("phrase.wav");
    RevenantProcessor p;

    explicit Session (const char* presetName, float bars = 2.0f)
    {
        dir.createDirectory();
        presetswell::makeSource (phrase);
        p.prepareToPlay (kRate, 512);
        p.session.setStateVar (preset (presetName));
        p.studio.swellBars = bars;
        p.vault.importToSlot (0, phrase, 0, 0);
    }
    ~Session() { dir.deleteRecursively(); }

    // A selection one sample shorter or longer: a new tail (none is kept), and
    // no live kernel to rebuild.
    void nudgeSelection()
    {
        p.studio.forgetTail();
        const int out = p.vault.trimOut.load();
        p.vault.trimOut = out == p.vault.sources[0].numSamples ? out - 1 : out + 1;
    }

    // Until the render thread has nothing left to render ahead.
    void settle()
    {
        for (int i = 0; i < 2; ++i)
        {
            waitFor ([&]
                { return ! p.studio.renderingAhead.load(); });
            std::this_thread::sleep_for (std::chrono::milliseconds (400));
        }
    }
};

// A 2 s drag of the reverb's Tone knob, a move every 16 ms as a mouse drag
// sends them; then the render thread is left to settle.
void BM_RenderAhead_KnobDrag (benchmark::State& state)
{
    Session s ("Haunted Buffer");
    auto& ahead = s.p.renderAhead;
    waitFor ([&]
        { return ahead.rendered.load() > 0; });
    for (auto _ : state)
    {
        const int started0 = ahead.started.load();
        const double cpu0 = ahead.cpuThrownAwayMs.load();
        const double t0 = nowMs();
        for (int move = 0; nowMs() - t0 < 2000.0; ++move)
        {
            {
                std::lock_guard<std::mutex> lock (s.p.settings.knobs.lock);
                s.p.settings.knobs.reverb[3] = 0.2f + 0.005f * (float) (move % 100);
            }
            s.p.settings.flags.swellSettingsChanged = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (16));
        }
        const int startedDuring = ahead.started.load() - started0;
        const double thrown = ahead.cpuThrownAwayMs.load() - cpu0;
        const int rendered0 = ahead.rendered.load();
        waitFor ([&]
            { return ahead.rendered.load() > rendered0; });
        s.settle();
        state.SetIterationTime (2.0);
        state.counters["started_during_drag"] = startedDuring;
        state.counters["started_after_drag"] = ahead.started.load() - started0 - startedDuring;
        state.counters["cpu_thrown_away_ms"] = thrown;
    }
}
BENCHMARK (BM_RenderAhead_KnobDrag)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

// Milliseconds an import (0), an edit (1) or a bare lock (2) takes while a
// render ahead runs (arg 1 = 1) or while the render thread is idle (0).
void BM_RenderAhead_LockWait (benchmark::State& state)
{
    const int action = (int) state.range (0);
    const bool beside = state.range (1) != 0;
    Session s ("Haunted Buffer", 4.0f);
    auto& p = s.p;
    const auto other = s.dir.getChildFile ("other.wav");
    std::system (("sox -n -r 48000 -c 2 -b 24 '" + other.getFullPathName() + "' synth 1 sine 440 >/dev/null 2>&1").toRawUTF8());
    p.studio.requestRender (false);
    waitFor ([&]
        { return p.studio.swellValid.load() && ! p.studio.renderBusy.load(); });
    juce::AudioBuffer<float> edited (2, (int) (kRate * 40));
    juce::Random rng (3);
    double worst = 0.0, sum = 0.0;
    int n = 0, gaveWay = 0;
    for (auto _ : state)
    {
        s.settle();
        if (beside)
        {
            s.nudgeSelection();
            waitFor ([&]
                { return p.studio.renderingAhead.load(); });
            std::this_thread::sleep_for (std::chrono::milliseconds (rng.nextInt (200)));
        }
        const int gave0 = p.renderAhead.gaveWay.load();
        const double t0 = nowMs();
        if (action == 0)
            p.vault.importToSlot (3, other, 0, 0);
        else if (action == 1)
            p.studio.applyEdit (edited);
        else
        {
            std::lock_guard<RenderLock> lock (p.renderLock);
        }
        const double ms = nowMs() - t0;
        gaveWay += p.renderAhead.gaveWay.load() - gave0;
        state.SetIterationTime (ms / 1000.0);
        worst = std::max (worst, ms);
        sum += ms;
        ++n;
    }
    state.SetLabel (std::string (action == 0 ? "import" : action == 1 ? "edit"
                                                                      : "bare lock")
                    + (beside ? ", render ahead running" : ", idle"));
    state.counters["worst_ms"] = worst;
    state.counters["mean_ms"] = sum / std::max (1, n);
    state.counters["gave_way"] = gaveWay;
}
BENCHMARK (BM_RenderAhead_LockWait)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })->UseManualTime()->Iterations (12)->Unit (benchmark::kMillisecond);

// Renders ahead one after another, for the live benchmark to run beside.
void BM_RenderAhead_Continuous (benchmark::State& state)
{
    const char* env = std::getenv ("REVENANT_AHEAD_SECONDS");
    const double seconds = env != nullptr ? std::atof (env) : 20.0;
    Session s ("Haunted Buffer");
    auto& ahead = s.p.renderAhead;
    for (auto _ : state)
    {
        const double t0 = nowMs();
        const int rendered0 = ahead.rendered.load();
        while (nowMs() - t0 < seconds * 1000.0)
        {
            const int before = ahead.rendered.load();
            s.nudgeSelection();
            waitFor ([&]
                { return ahead.rendered.load() > before; },
                5000.0);
        }
        state.SetIterationTime ((nowMs() - t0) / 1000.0);
        state.counters["renders_ahead"] = ahead.rendered.load() - rendered0;
    }
}
BENCHMARK (BM_RenderAhead_Continuous)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

// The recent tails at their bound: eight-bar swells of a long reverb at six
// pitches, each a tail of its own, rendered ahead one after another.
void BM_RenderAhead_TailMemory (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto dir = juce::File::createTempFile ("revenant-ahead");
    dir.createDirectory();
    const auto phrase = dir.getChildFile ("phrase.wav");
    presetswell::makeSource (phrase);
    OfflineSession o (kRate);
    o.session.setStateVar (preset ("Parallel Dream Throw"));
    o.studio.swellBars = 8.0f;
    o.vault.importToSlot (0, phrase, 0, 0);
    std::lock_guard<RenderLock> lock (o.renderLock);
    o.studio.setKeepTails (true);
    for (auto _ : state)
        for (int k = 0; k < 6; ++k)
        {
            o.settings.chain.pitchSemitones = (float) k;
            o.studio.renderTailAhead ([]
                { return false; });
        }
    state.counters["kept_tails"] = o.studio.recentTails().size();
    state.counters["kept_MiB"] = (double) o.studio.recentTails().bytes() / (1 << 20);
    state.counters["bound_MiB"] = (double) o.studio.recentTails().bound() / (1 << 20);
    dir.deleteRecursively();
}
BENCHMARK (BM_RenderAhead_TailMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
