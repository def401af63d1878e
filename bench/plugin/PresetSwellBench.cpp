#include "state/FactoryPresets.h"
#include "support/PresetSwellRig.h"

#include <benchmark/benchmark.h>

#include <memory>

// "Create Swell" (render, Pull, edit stage) of every factory preset: a 2-bar
// swell at 120 BPM from a 4 s phrase, in one studio kept across presets as the
// plug-in keeps it. The CPU column counts every thread of the process, so work
// spread over helper threads is not hidden; compare presets within one run.
namespace
{
struct Shared
{
    juce::TemporaryFile phrase { ".wav" };
    presetswell::Rig rig;
    bool ok = presetswell::makeSource (phrase.getFile()) && rig.load (phrase.getFile());
};

Shared& shared()
{
    static Shared s;
    return s;
}

const int registered = []
{
    for (const auto& preset : rvpreset::all())
        benchmark::RegisterBenchmark (("CreateSwell/" + preset.name).toRawUTF8(), [state = preset.state] (benchmark::State& st)
            {
                auto& s = shared();
                if (! s.ok)
                {
                    st.SkipWithError ("sox could not make the phrase");
                    return;
                }
                int n = 0;
                for (auto _ : st)
                    n = s.rig.createSwell (state);
                if (n <= 0)
                    st.SkipWithError ("nothing rendered");
                st.counters["swell_s"] = n / presetswell::kRate; })
            ->Unit (benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Iterations (3);

    // "Create Swell" again after a change the tail does not depend on (Pull
    // and the reverb blend, alternately): the tail is taken as it was.
    for (const auto& preset : rvpreset::all())
        benchmark::RegisterBenchmark (("CreateSwellAgain/" + preset.name).toRawUTF8(), [state = preset.state] (benchmark::State& st)
            {
                auto& s = shared();
                if (! s.ok)
                {
                    st.SkipWithError ("sox could not make the phrase");
                    return;
                }
                const juce::var states[2] { state, state.clone() };
                auto* macros = new juce::DynamicObject();
                macros->setProperty ("swell", 0.8);
                states[1].getDynamicObject()->setProperty ("macros", macros);
                states[1].getDynamicObject()->setProperty ("reverbBlend", 0.6);
                int n = s.rig.createSwell (state);
                const int tails = s.rig.session.studio.tailsRendered.load();
                int i = 0;
                for (auto _ : st)
                    n = s.rig.createSwell (states[++i % 2], false);
                if (n <= 0 || s.rig.session.studio.tailsRendered.load() != tails)
                    st.SkipWithError ("the tail was rendered again"); })
            ->Unit (benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Iterations (6);
    return 0;
}();
} // namespace
