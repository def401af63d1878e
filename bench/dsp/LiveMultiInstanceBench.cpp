// Many live stages in one process, as a session with Live Preverb on every
// track: N LiveSwitchers (N = 1, 4, 8, 16) processed one after the other in
// each callback of one audio thread, paced in real time at blocks of 64, 128
// and 256 samples, each fed an impulse train (a hit every 0.37 s, a different
// phase per track) and heard fully wet. In the same run, first, the baseline:
// N plain zita-convolver instances with the same kernel, on the same signals.
//
// Reported per case, for both: late or dropped far fragments per instance
// (zita: late cycles), callbacks that held a block of exact digital silence
// after the first kernel length (per instance), callbacks over the block's
// budget and over a quarter of it, p99, p99.9 and worst callback (in % of the
// block period and in ms; one worst call per phase is mostly the machine's
// luck, the tail above a quarter of the block is steadier), the
// process's CPU in % of one core, the heap each instance holds, and
// the live figures as ratios to zita's.
//
// BM_LiveCapacity climbs a ladder of N to find how many each side holds.
//
// REVENANT_MULTI_BENCH_SECONDS: paced seconds per phase (default 60).
// REVENANT_MULTI_BENCH_KERNEL_SECONDS: kernel length (default 2 s).
// REVENANT_MULTI_BENCH_RT=0: leave the audio thread at normal priority (by
// default it asks for SCHED_FIFO 70, like a host's audio thread).
#include "LiveBenchSupport.h"
#include "core/dsp/ConvolverSupport.h"
#include "core/dsp/LiveSwitcher.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <string>

namespace
{
using namespace livebench;

double envOr (const char* name, double fallback)
{
    if (const char* env = std::getenv (name))
        if (const double v = std::atof (env); v >= 0.0)
            return v;
    return fallback;
}

double phaseSeconds() { return envOr ("REVENANT_MULTI_BENCH_SECONDS", 60.0); }
int kernelLength() { return (int) (kRate * envOr ("REVENANT_MULTI_BENCH_KERNEL_SECONDS", 2.0)); }
bool wantRealtime() { return envOr ("REVENANT_MULTI_BENCH_RT", 1.0) != 0.0; }

// Heap in use (mapped blocks included): what the instances hold, whatever
// earlier cases freed and the allocator kept.
long residentBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return (long) (m.uordblks + m.hblkhd);
}

// One track's input: a hit every 0.37 s, each track at its own phase.
struct ImpulseTrain
{
    int period = (int) (0.37 * kRate), pos = 0;
    explicit ImpulseTrain (int track)
        : pos ((track * 2311) % period) {}
    void fill (float* l, float* r, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            l[i] = r[i] = pos == 0 ? 0.5f : 0.0f;
            pos = pos + 1 == period ? 0 : pos + 1;
        }
    }
};

struct Phase
{
    double mean = 0, p99 = 0, p999 = 0, worst = 0, worstAt = 0, cpu = 0, lateStarts = 0;
    long overBudget = 0, overQuarter = 0, silentBlocks = 0, blocks = 0;
    double late = 0; // per instance
    double memoryPerInstance = 0; // bytes
};

// Paced callbacks of `block` samples: `process(b)` runs all instances of one
// callback and returns how many of them output a block of exact silence.
Phase runPhase (int block, const std::function<int (size_t)>& process, const std::function<void()>& afterOneSecond)
{
    const auto blocks = (size_t) (phaseSeconds() * kRate / block);
    const auto settle = (size_t) ((double) kernelLength() * 1.2 / block) + 8;
    Phase ph;
    const PacedRun run = runPaced (
        block, kRate, blocks, [] (size_t) {}, [&] (size_t b)
        {
            const int silent = process (b);
            if (b >= settle)
                ph.silentBlocks += silent; },
        [&] (size_t b)
        {
            // Outside the timed call: reading the heap walks the allocator's arenas.
            if (b == (size_t) (kRate / block))
                afterOneSecond(); });
    ph.cpu = run.cpu;
    const auto worst = std::max_element (run.cost.begin(), run.cost.end());
    ph.worstAt = (double) (worst - run.cost.begin()) * run.budget; // seconds into the phase
    for (const double c : run.cost)
    {
        ph.mean += c;
        ph.overBudget += c > 1.0 ? 1 : 0;
        ph.overQuarter += c > 0.25 ? 1 : 0;
    }
    for (const double l : run.lateStart)
        ph.lateStarts += l > 0.5 ? 1 : 0;
    ph.blocks = (long) blocks;
    ph.mean /= (double) blocks;
    ph.p99 = quantile (run.cost, 0.99);
    ph.p999 = quantile (run.cost, 0.999);
    ph.worst = quantile (run.cost, 1.0);
    return ph;
}

bool allZero (const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}

Phase runZita (int block, int instances, const Planar& k)
{
    const long rss0 = residentBytes();
    std::vector<std::unique_ptr<Convproc>> convs;
    for (int i = 0; i < instances; ++i)
    {
        convs.push_back (startZita (k, block));
        if (convs.back() == nullptr)
        {
            convs.pop_back();
            stopZita (convs);
            return {};
        }
    }
    std::vector<ImpulseTrain> inputs;
    for (int i = 0; i < instances; ++i)
        inputs.emplace_back (i);
    long late = 0;
    long rss1 = 0;

    Phase ph;
    {
        AudioPriority prio (wantRealtime());
        ph = runPhase (
            block, [&] (size_t)
            {
                int silent = 0;
                for (int i = 0; i < instances; ++i)
                {
                    auto& conv = *convs[(size_t) i];
                    inputs[(size_t) i].fill (conv.inpdata (0), conv.inpdata (1), block);
                    if ((conv.process (false) & Convproc::FL_LATE) != 0)
                        ++late;
                    silent += allZero (conv.outdata (0), block) ? 1 : 0;
                }
                return silent; },
            [&]
            { rss1 = residentBytes(); });
    }
    stopZita (convs);
    ph.late = (double) late / instances;
    ph.memoryPerInstance = (double) (std::max (rss1, rss0) - rss0) / instances;
    return ph;
}

Phase runLive (int block, int instances, const Planar& k, long& fallsBehind, long& waits)
{
    const int length = (int) k[0].size();
    const float* kp[2] = { k[0].data(), k[1].data() };
    const long rss0 = residentBytes();
    std::vector<std::unique_ptr<LiveSwitcher>> stages;
    for (int i = 0; i < instances; ++i)
    {
        auto sw = std::make_unique<LiveSwitcher>();
        sw->prepare (kRate, block, 2);
        if (sw->install (kp, 2, length, length + 2047) != LiveSwitcher::InstallResult::newLength)
            return {};
        stages.push_back (std::move (sw));
    }
    std::vector<ImpulseTrain> inputs;
    for (int i = 0; i < instances; ++i)
        inputs.emplace_back (i);
    Planar io (2, std::vector<float> ((size_t) block));
    float* ioP[2] = { io[0].data(), io[1].data() };
    long rss1 = 0;

    Phase ph;
    {
        AudioPriority prio (wantRealtime());
        ph = runPhase (
            block, [&] (size_t)
            {
                int silent = 0;
                for (int i = 0; i < instances; ++i)
                {
                    auto& sw = *stages[(size_t) i];
                    inputs[(size_t) i].fill (ioP[0], ioP[1], block);
                    sw.hostPace().beginBlock (convolver::monotonicNs(), block);
                    sw.process (ioP, 2, block, 1.0f, 0.0f, nullptr);
                    silent += allZero (ioP[0], block) ? 1 : 0;
                }
                return silent; },
            [&]
            { rss1 = residentBytes(); });
    }
    uint64_t late = 0;
    fallsBehind = 0;
    waits = 0;
    for (auto& sw : stages)
    {
        late += sw->lateCycles();
        fallsBehind += sw->hostPace().fallsBehind();
        waits += (long) sw->farConvolver().waits();
    }
    ph.late = (double) late / instances;
    ph.memoryPerInstance = (double) (std::max (rss1, rss0) - rss0) / instances;
    return ph;
}

void put (benchmark::State& state, const char* prefix, const Phase& p)
{
    const auto key = [prefix] (const char* name)
    { return std::string (prefix) + name; };
    state.counters[key ("late_per_inst")] = p.late;
    state.counters[key ("silent_blocks_per_inst")] = p.silentBlocks / (double) std::max<int64_t> (state.range (0), 1);
    state.counters[key ("over_budget")] = (double) p.overBudget;
    state.counters[key ("over_quarter")] = (double) p.overQuarter;
    state.counters[key ("p99_pct")] = 100.0 * p.p99;
    state.counters[key ("p999_pct")] = 100.0 * p.p999;
    state.counters[key ("worst_pct")] = 100.0 * p.worst;
    state.counters[key ("worst_ms")] = 1000.0 * p.worst * (double) state.range (1) / kRate;
    state.counters[key ("worst_at_s")] = p.worstAt;
    state.counters[key ("cpu_pct")] = 100.0 * p.cpu;
    state.counters[key ("mb_per_inst")] = p.memoryPerInstance / 1.0e6;
    state.counters[key ("late_starts")] = p.lateStarts;
}

void BM_LiveMultiInstance (benchmark::State& state)
{
    const int instances = (int) state.range (0);
    const int block = (int) state.range (1);
    const Planar k = makeKernel (kernelLength(), 4711u, 0.004f);
    Phase zita, live;
    long fallsBehind = 0, waits = 0;
    for (auto _ : state)
    {
        zita = runZita (block, instances, k);
        live = runLive (block, instances, k, fallsBehind, waits);
    }
    if (zita.blocks == 0 || live.blocks == 0)
    {
        state.SkipWithError ("set-up failed");
        return;
    }
    put (state, "zita_", zita);
    put (state, "live_", live);
    state.counters["live_pace_falls_behind"] = (double) fallsBehind;
    // Waits for a late far result: the callbacks came faster than real time
    // (after a stall, this loop catches up like a host that runs ahead).
    state.counters["live_far_waits"] = (double) waits;
    state.counters["p99_x_zita"] = live.p99 / std::max (zita.p99, 1e-9);
    state.counters["p999_x_zita"] = live.p999 / std::max (zita.p999, 1e-9);
    state.counters["worst_x_zita"] = live.worst / std::max (zita.worst, 1e-9);
    state.counters["cpu_x_zita"] = live.cpu / std::max (zita.cpu, 1e-9);
    state.counters["rt_audio_thread"] = wantRealtime() ? 1 : 0;
}
BENCHMARK (BM_LiveMultiInstance)
    ->ArgsProduct ({ { 1, 4, 8, 16 }, { 64, 128, 256 } })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

// The capacity at one block size: the ladder N = 16, 24, 32, 48, 64, 96, 128
// climbed by both in the same run, each step zita first, each side stopping
// at its first step that fails. zita holds an N with no late cycle; the live
// stages hold it with no late (concealed or dropped) far fragment and no
// silent block. Each step is also printed, so the ladder can be read back.
void BM_LiveCapacity (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const Planar k = makeKernel (kernelLength(), 4711u, 0.004f);
    static constexpr int kLadder[] = { 16, 24, 32, 48, 64, 96, 128 };
    int zitaHolds = 0, liveHolds = 0;
    for (auto _ : state)
    {
        bool zitaOn = true, liveOn = true;
        for (const int n : kLadder)
        {
            if (! zitaOn && ! liveOn)
                break;
            if (zitaOn)
            {
                const Phase z = runZita (block, n, k);
                zitaOn = z.blocks > 0 && z.late == 0.0;
                zitaHolds = zitaOn ? n : zitaHolds;
                std::fprintf (stderr, "capacity block %d N %3d zita: late cycles %.0f, p99 %.3f ms, over budget %ld, cpu %.0f%%\n", block, n, z.late * n, 1000.0 * z.p99 * block / kRate, z.overBudget, 100.0 * z.cpu);
            }
            if (liveOn)
            {
                long fallsBehind = 0, waits = 0;
                const Phase l = runLive (block, n, k, fallsBehind, waits);
                liveOn = l.blocks > 0 && l.late == 0.0 && l.silentBlocks == 0;
                liveHolds = liveOn ? n : liveHolds;
                std::fprintf (stderr, "capacity block %d N %3d live: late fragments %.0f, silent blocks %ld, p99 %.3f ms, over budget %ld, cpu %.0f%%, waits %ld, %.1f MB each\n", block, n, l.late * n, l.silentBlocks, 1000.0 * l.p99 * block / kRate, l.overBudget, 100.0 * l.cpu, waits, l.memoryPerInstance / 1.0e6);
            }
        }
    }
    state.counters["zita_capacity"] = zitaHolds;
    state.counters["live_capacity"] = liveHolds;
    // 0: not even the first step held.
    if (zitaHolds > 0)
        state.counters["capacity_x_zita"] = (double) liveHolds / zitaHolds;
    state.counters["rt_audio_thread"] = wantRealtime() ? 1 : 0;
}
BENCHMARK (BM_LiveCapacity)->Arg (64)->Arg (128)->Arg (256)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
