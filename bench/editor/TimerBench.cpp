#include "PluginEditor.h"

#include <benchmark/benchmark.h>

// Cost of one editor timer tick with nothing to do, with Live Preverb off and
// on (the scope repaint it asks for is measured by BM_LiveScope_Repaint).
// Baseline: formatting one number, the smallest text a tick could write.
namespace
{
void BM_Baseline_FormatNumber (benchmark::State& state)
{
    double v = 10.6667;
    for (auto _ : state)
    {
        juce::String s (v);
        benchmark::DoNotOptimize (s.length());
        v += 1.0e-4;
    }
}
BENCHMARK (BM_Baseline_FormatNumber)->Unit (benchmark::kMicrosecond);

void BM_Editor_IdleTick (benchmark::State& state)
{
    RevenantProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    if (state.range (0) != 0)
        processor.pushParam ("live_mode", 1.0f);
    RevenantEditor editor (processor);
    editor.tick(); // the first tick applies what changed since construction
    editor.tick();
    for (auto _ : state)
        editor.tick();
}
BENCHMARK (BM_Editor_IdleTick)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
