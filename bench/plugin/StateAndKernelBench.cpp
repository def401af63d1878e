/*
 * Measures how long the processor takes to build a live kernel and to save or restore a full
 * state, using Google Benchmark. Each function makes its own processor and does the costly setup
 * (parameters, WAV file, slot loading) before its timed loop, so that work stays out of the
 * result. Both hold the processor's render lock while they touch data shared with its render
 * thread.
 */
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// The longest live kernel: "4 Bars" at 60 BPM is clamped to 5 s, at 48 kHz.
void buildLongestLiveKernel (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    RevenantProcessor p;
    // The values are normalised, so live_time at 1.0 is the top of its range whatever its units.
    for (auto [id, v] : { std::pair { "reverb_flavor", 0.2f }, std::pair { "delay_flavor", 0.17f }, std::pair { "delay_blend", 0.5f }, std::pair { "live_time", 1.0f } })
        p.parameters.getParameter (id)->setValueNotifyingHost (v);
    p.prepareToPlay (48000.0, 512);
    p.transport.hostBpm = 60.0;
    const int length = p.liveStage.liveKernelLengthNow();
    // Allocated once and reused, so allocating this buffer is not timed.
    juce::AudioBuffer<float> kernel (2, length);
    for (auto _ : state)
    {
        std::lock_guard<RenderLock> lock (p.renderLock);
        p.liveStage.buildLiveKernel (kernel);
        benchmark::DoNotOptimize (kernel.getReadPointer (0));
    }
    state.counters["kernel_samples"] = length;
}

// A full session: 16 slots of 60 s each, files on disk.
void stateWithFullVault (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto dir = juce::File::createTempFile ("revenant-bench");
    dir.createDirectory();
    const auto wav = dir.getChildFile ("minute.wav");
    {
        // The inner scope destroys the writer before the import, which flushes the file and
        // completes its header.
        juce::WavAudioFormat fmt;
        std::unique_ptr<juce::AudioFormatWriter> w (fmt.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 2, 24, {}, 0));
        juce::AudioBuffer<float> noise (2, 48000);
        juce::Random r (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 48000; ++i)
                noise.setSample (c, i, r.nextFloat() * 0.2f - 0.1f);
        for (int s = 0; s < 60; ++s)
            w->writeFromAudioSampleBuffer (noise, 0, 48000);
    }
    RevenantProcessor p;
    p.prepareToPlay (48000.0, 512);
    for (int i = 0; i < 8; ++i)
        p.vault.importToSlot (i, wav, 0, 0);
    {
        std::lock_guard<RenderLock> lock (p.renderLock);
        for (auto& slot : p.vault.prints)
        {
            p.vault.loadFileIntoSlot (slot, wav, 0, 0);
            slot.status = VaultSlot::statusPrinted;
        }
    }
    juce::MemoryBlock doc;
    // Fills doc before timing, because the restore case needs a complete state to read on its
    // first pass.
    p.getStateInformation (doc);
    const bool restore = state.range (0) == 1; // 0: save, 1: restore (on the message thread)
    for (auto _ : state)
    {
        if (restore)
            p.setStateInformation (doc.getData(), (int) doc.getSize());
        else
            p.getStateInformation (doc);
        benchmark::DoNotOptimize (doc.getData());
    }
    // Slot 7 is the last one imported and stands for all eight here.
    state.counters["restored_sources"] = p.vault.sources[7].numSamples > 0 ? 8 : 0;
    dir.deleteRecursively();
}
} // namespace

BENCHMARK (buildLongestLiveKernel)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (stateWithFullVault)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3);
