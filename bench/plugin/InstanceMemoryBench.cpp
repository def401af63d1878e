// What one plug-in instance costs in memory: eight processors prepared at
// 48 kHz / 256 with Live Preverb on and a kernel installed, as a session of
// eight tracks would hold them. Reported per instance: the resident memory
// added (what a producer's system monitor shows) and the heap in use (which
// counts memory reserved but never touched too).
#include "PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
long residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * sysconf (_SC_PAGESIZE);
}

long heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return (long) (m.uordblks + m.hblkhd);
}

void BM_InstanceMemoryLivePreverbOn (benchmark::State& state)
{
    constexpr int kInstances = 8, kBlock = 256;
    constexpr double kRate = 48000.0;
    juce::ScopedJuceInitialiser_GUI juce;
    TestPlayHead head;
    head.bpm = 120.0;
    head.playing = true;
    long rss = 0, heap = 0;
    int ready = 0;
    for (auto _ : state)
    {
        const long rss0 = residentBytes(), heap0 = heapBytes();
        std::vector<std::unique_ptr<RevenantProcessor>> ps;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, kBlock);
        for (int i = 0; i < kInstances; ++i)
        {
            auto p = std::make_unique<RevenantProcessor>();
            p->setPlayHead (&head);
            auto* mode = p->parameters.getParameter ("live_mode");
            mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f));
            p->prepareToPlay (kRate, kBlock);
            ps.push_back (std::move (p));
        }
        // Play until every render thread has installed its kernel.
        for (int round = 0; round < 2000; ++round)
        {
            ready = 0;
            for (auto& p : ps)
            {
                block.clear();
                p->processBlock (block, midi);
                ready += p->liveStage.live.installedLength() > 0 ? 1 : 0;
            }
            rvtest::pumpMessages();
            if (ready == kInstances)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        rss = residentBytes() - rss0;
        heap = heapBytes() - heap0;
    }
    state.counters["instances_with_kernel"] = ready;
    state.counters["resident_mb_per_instance"] = (double) rss / kInstances / 1.0e6;
    state.counters["heap_mb_per_instance"] = (double) heap / kInstances / 1.0e6;
}
BENCHMARK (BM_InstanceMemoryLivePreverbOn)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
