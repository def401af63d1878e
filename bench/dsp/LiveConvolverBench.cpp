// Live Preverb convolution cost with the longest kernel (5 s stereo, 48 kHz).
//
// The audio loop is paced in real time (one block per block period), like a
// host's callback, so that the convolver's tail threads work at their real
// rate. Per-block cost of the calling thread is reported as a fraction of the
// block's real-time budget (mean, 99th percentile, worst), and the whole
// process's CPU time (tail threads included) as a fraction of one core.
// Plain zita-convolver on the same kernel, paced the same way, runs first as
// the baseline; the live cases report their figures as ratios to it.
// REVENANT_LIVE_BENCH_SECONDS overrides the paced duration (default 60 s).
// REVENANT_LIVE_BENCH_DIAGNOSE=1 also reads the audio thread's own counters
// after every callback (a system call, so off by default) and tells, of the
// callbacks over 50 %, which page-faulted, were preempted, or were off the
// processor as far as the kernel knows.
#include "LiveBenchSupport.h"
#include "core/dsp/ConvolverSupport.h"
#include "core/dsp/LivePreverb.h"
#include "core/dsp/LiveSwitcher.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
using namespace livebench;
constexpr int kKernelLength = 240000; // 5 s

double pacedSeconds()
{
    if (const char* env = std::getenv ("REVENANT_LIVE_BENCH_SECONDS"))
        if (const double s = std::atof (env); s > 0.0)
            return s;
    return 60.0;
}

Planar makeKernel (int length = kKernelLength) { return livebench::makeKernel (length, 12345u, 0.002f); }

const Planar& kernel()
{
    static const Planar k = makeKernel();
    return k;
}

bool diagnosing()
{
    const char* env = std::getenv ("REVENANT_LIVE_BENCH_DIAGNOSE");
    return env != nullptr && std::atoi (env) != 0;
}

struct Stats
{
    double mean = 0, p99 = 0, worst = 0, cpuTotal = 0;
    int over50 = 0, overruns = 0;
    int over50Waking = 0; // of those over 50 %, the ones that woke the far worker
    // The thread woke from its sleep over 50 % of the budget after it was
    // due: the machine holding it while it ran nothing of ours.
    int lateStarts = 0;
    // Diagnosis of those over 50 %: minor page faults, involuntary context
    // switches, and thread CPU time under half the callback's wall time.
    int over50Faulting = 0, over50Preempted = 0, over50OffCpu = 0;
    bool diagnosed = false;
    size_t blocks = 0;
};

// The calling thread's own counters since it started. Its CPU time comes
// from the thread clock, which is exact; the usage counters' times lag by
// up to a scheduler tick.
struct ThreadCounters
{
    long faults = 0, preempted = 0;
    double cpu = 0;

    static ThreadCounters read()
    {
        rusage u {};
        getrusage (RUSAGE_THREAD, &u);
        return { u.ru_minflt + u.ru_majflt, u.ru_nivcsw, now (CLOCK_THREAD_CPUTIME_ID) };
    }
};

// The far convolver whose wake-ups the paced loop watches (a system call on
// the audio thread is where a slow callback would most likely come from).
const FarConvolver*& watchedFar()
{
    static const FarConvolver* far = nullptr;
    return far;
}

struct WatchWakes
{
    explicit WatchWakes (const FarConvolver& far) { watchedFar() = &far; }
    ~WatchWakes() { watchedFar() = nullptr; }
};

// The baseline's figures per block size, for the ratios of later cases.
std::map<int, Stats>& baselines()
{
    static std::map<int, Stats> m;
    return m;
}

// Runs `processBlock` paced in real time and measures it.
template <typename Fn>
Stats paced (int block, Fn&& processBlock, double seconds = pacedSeconds(), double rate = kRate)
{
    const auto blocks = (size_t) (seconds * rate / block);
    std::vector<char> woke (blocks, 0);
    const FarConvolver* far = watchedFar();
    const bool diagnose = diagnosing();
    std::vector<ThreadCounters> counters (diagnose ? blocks + 1 : 0);
    if (diagnose)
        counters[0] = ThreadCounters::read();
    uint64_t wakes0 = 0;
    const PacedRun run = runPaced (
        block, rate, blocks, [&] (size_t)
        { wakes0 = far != nullptr ? far->wakes() : 0; },
        processBlock,
        [&] (size_t b)
        {
            woke[b] = far != nullptr && far->wakes() != wakes0 ? 1 : 0;
            if (diagnose)
                counters[b + 1] = ThreadCounters::read(); });
    const double budget = run.budget;
    const std::vector<double>& cost = run.cost;
    const std::vector<double>& lateStart = run.lateStart;

    Stats s;
    s.cpuTotal = run.cpu;
    for (size_t b = 0; b < blocks; ++b)
    {
        const double c = cost[b];
        s.mean += c;
        s.over50 += c > 0.5 ? 1 : 0;
        s.overruns += c > 1.0 ? 1 : 0;
        s.over50Waking += c > 0.5 && woke[b] != 0 ? 1 : 0;
        s.lateStarts += lateStart[b] > 0.5 ? 1 : 0;
        if (diagnose && c > 0.5)
        {
            // The counters span the sleep before the callback too, which
            // neither faults nor is preempted, and costs microseconds of CPU.
            const ThreadCounters &before = counters[b], &after = counters[b + 1];
            s.over50Faulting += after.faults > before.faults ? 1 : 0;
            s.over50Preempted += after.preempted > before.preempted ? 1 : 0;
            s.over50OffCpu += after.cpu - before.cpu < 0.5 * c * budget ? 1 : 0;
        }
    }
    s.diagnosed = diagnose;
    s.blocks = blocks;
    s.mean /= (double) blocks;
    s.p99 = quantile (cost, 0.99);
    s.worst = quantile (cost, 1.0);
    return s;
}

void report (benchmark::State& state, int block, const Stats& s, bool rt, uint64_t late)
{
    state.counters["callbacks"] = (double) s.blocks;
    state.counters["over_50pct"] = s.over50;
    state.counters["mean_pct_of_block"] = 100.0 * s.mean;
    state.counters["p99_pct_of_block"] = 100.0 * s.p99;
    state.counters["worst_pct_of_block"] = 100.0 * s.worst;
    state.counters["process_cpu_pct_of_core"] = 100.0 * s.cpuTotal;
    state.counters["overruns"] = s.overruns;
    state.counters["late_cycles"] = (double) late;
    state.counters["rt_audio_thread"] = rt ? 1 : 0;
    state.counters["late_starts_over_50pct"] = s.lateStarts;
    if (s.diagnosed)
    {
        state.counters["over_50pct_faulting"] = s.over50Faulting;
        state.counters["over_50pct_preempted"] = s.over50Preempted;
        state.counters["over_50pct_off_cpu"] = s.over50OffCpu;
    }
    const auto base = baselines().find (block);
    if (base != baselines().end())
    {
        const Stats& z = base->second;
        state.counters["mean_x_zita"] = s.mean / z.mean;
        state.counters["p99_x_zita"] = s.p99 / z.p99;
        state.counters["cpu_x_zita"] = s.cpuTotal / z.cpuTotal;
    }
}

// How often the audio thread had to wake the far worker (a system call).
void reportWakes (benchmark::State& state, const FarConvolver& far, const Stats& s, const HostPace* pace = nullptr)
{
    state.counters["over_50pct_waking"] = s.over50Waking;
    state.counters["far_handovers"] = (double) far.handOvers();
    state.counters["far_wakes"] = (double) far.wakes();
    // Waits for a late far result: none may happen in real time.
    state.counters["far_waits"] = (double) far.waits();
    if (pace != nullptr)
        state.counters["pace_falls_behind"] = pace->fallsBehind();
}

// One second of a sine with noise, played in a loop into both channels.
struct LoopedSignal
{
    std::vector<float> x;
    size_t pos = 0;

    LoopedSignal()
        : x ((size_t) kRate)
    {
        uint32_t s = 777u;
        for (size_t i = 0; i < x.size(); ++i)
        {
            s = s * 1664525u + 1013904223u;
            x[i] = 0.2f * (float) std::sin (0.03 * (double) i) + 0.05f * ((float) (int32_t) s / 2147483648.0f);
        }
    }

    void fill (Planar& io, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            io[0][(size_t) i] = io[1][(size_t) i] = x[pos];
            pos = pos + 1 == x.size() ? 0 : pos + 1;
        }
    }
};

// Plain zita-convolver: one convolver, 2 in / 2 out, quantum and smallest
// partition = the block, the rest on its own threads. The baseline.
void BM_LiveZitaBaseline (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const auto& k = kernel();

    auto conv = startZita (k, block);
    if (conv == nullptr)
    {
        state.SkipWithError ("zita set-up failed");
        return;
    }

    LoopedSignal src;
    Planar io (2, std::vector<float> ((size_t) block));
    uint64_t late = 0;

    AudioPriority prio;
    Stats stats;
    for (auto _ : state)
    {
        stats = paced (block, [&] (size_t)
            {
            src.fill (io, block);
            for (int c = 0; c < 2; ++c)
                std::memcpy (conv->inpdata ((uint32_t) c), io[(size_t) c].data(), sizeof (float) * (size_t) block);
            if ((conv->process (false) & Convproc::FL_LATE) != 0)
                ++late;
            for (int c = 0; c < 2; ++c)
                std::memcpy (io[(size_t) c].data(), conv->outdata ((uint32_t) c), sizeof (float) * (size_t) block);
            benchmark::DoNotOptimize (io[0][0]); });
    }
    std::vector<std::unique_ptr<Convproc>> convs;
    convs.push_back (std::move (conv));
    stopZita (convs);

    report (state, block, stats, prio.raised, late);
    baselines()[block] = stats;
}
BENCHMARK (BM_LiveZitaBaseline)->Arg (64)->Arg (128)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Both instances running on their shared far convolver with the cross-fade
// mix, as while a kernel is faded in: the heaviest case of the live stage.
void BM_LivePairCrossfadePath (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const auto& k = kernel();
    const float* kp[2] = { k[0].data(), k[1].data() };
    const int dryDelay = kKernelLength + 1204 + 2047;

    FarConvolver far;
    LivePreverb a, b;
    a.prepare (kRate, block, 2, &far, 0);
    b.prepare (kRate, block, 2, &far, 1);
    far.prepare (LivePreverb::farFragmentFor (kRate, block), 2, LivePreverb::maxFarTaps (kRate, block), kRate);
    // Two different kernels, as in a real hand-over.
    Planar k2 = k;
    std::reverse (k2[0].begin(), k2[0].end());
    const float* kp2[2] = { k2[0].data(), k2[1].data() };
    if (! a.loadKernel (kp, 2, kKernelLength, dryDelay) || ! b.loadKernel (kp2, 2, kKernelLength, dryDelay))
    {
        state.SkipWithError ("kernel set-up failed");
        return;
    }

    LoopedSignal src;
    Planar io (2, std::vector<float> ((size_t) block)), bufA = io, bufB = io;
    float* ioP[2] = { io[0].data(), io[1].data() };
    float* aP[2] = { bufA[0].data(), bufA[1].data() };
    float* bP[2] = { bufB[0].data(), bufB[1].data() };
    int fade = 0;

    WatchWakes watch (far);
    AudioPriority prio;
    Stats stats;
    for (auto _ : state)
    {
        stats = paced (block, [&] (size_t)
            {
            src.fill (io, block);
            for (int c = 0; c < 2; ++c)
            {
                std::memcpy (aP[c], ioP[c], sizeof (float) * (size_t) block);
                std::memcpy (bP[c], ioP[c], sizeof (float) * (size_t) block);
            }
            far.stage (ioP, 2, 0, block); // blocks divide the far fragment
            a.process (aP, 2, block, 0.8f, 0.5f, nullptr);
            b.process (bP, 2, block, 0.8f, 0.5f, nullptr);
            far.advance (block);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const float t = std::clamp ((float) (fade + i) / 4096.0f, 0.0f, 1.0f);
                    io[(size_t) c][(size_t) i] = aP[c][i] * (1.0f - t) + bP[c][i] * t;
                }
            fade = (fade + block) % 4096;
            benchmark::DoNotOptimize (io[0][0]); });
    }
    report (state, block, stats, prio.raised, far.lateCycles());
    reportWakes (state, far, stats);
}
BENCHMARK (BM_LivePairCrossfadePath)->Arg (64)->Arg (128)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// A switcher at `block` with the benchmark kernel in its active instance.
bool prepareWithKernel (LiveSwitcher& sw, int block, benchmark::State& state)
{
    const auto& k = kernel();
    const float* kp[2] = { k[0].data(), k[1].data() };
    sw.prepare (kRate, block, 2);
    if (sw.install (kp, 2, kKernelLength, kKernelLength + 1204 + 2047) == LiveSwitcher::InstallResult::newLength)
        return true;
    state.SkipWithError ("kernel set-up failed");
    return false;
}

// The usual state: one active instance, the other only keeping its dry line.
void BM_LiveSwitcherSteadyState (benchmark::State& state)
{
    const int block = (int) state.range (0);
    LiveSwitcher sw;
    if (! prepareWithKernel (sw, block, state))
        return;

    LoopedSignal src;
    Planar io (2, std::vector<float> ((size_t) block));
    float* ioP[2] = { io[0].data(), io[1].data() };

    WatchWakes watch (sw.farConvolver());
    AudioPriority prio;
    Stats stats;
    for (auto _ : state)
    {
        stats = paced (block, [&] (size_t)
            {
            src.fill (io, block);
            sw.hostPace().beginBlock (convolver::monotonicNs(), block);
            sw.process (ioP, 2, block, 0.8f, 0.5f, nullptr);
            benchmark::DoNotOptimize (io[0][0]); });
    }
    report (state, block, stats, prio.raised, sw.lateCycles());
    reportWakes (state, sw.farConvolver(), stats, &sw.hostPace());
}
BENCHMARK (BM_LiveSwitcherSteadyState)->Arg (64)->Arg (128)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Kernels handed over while the live stage runs, installed from another
// thread with `pauseMs` between installs (0: as fast as they can be built).
// Every install restarts the warm-up; the builds count in the process CPU.
void runHandOvers (benchmark::State& state, int pauseMs, double seconds)
{
    const int block = (int) state.range (0);
    const auto& k = kernel();
    const float* kp[2] = { k[0].data(), k[1].data() };
    const int dryDelay = kKernelLength + 1204 + 2047;

    LiveSwitcher sw;
    sw.prepare (kRate, block, 2);
    if (sw.install (kp, 2, kKernelLength, dryDelay) != LiveSwitcher::InstallResult::newLength)
    {
        state.SkipWithError ("kernel set-up failed");
        return;
    }

    // The pause is one wait, not a polling loop: the harness's own wake-ups
    // would count in the process CPU.
    std::mutex stopLock;
    std::condition_variable stopped;
    bool stop = false;
    std::atomic<int> installs { 0 };
    std::thread render ([&]
        {
        std::unique_lock<std::mutex> lock (stopLock);
        while (! stop)
        {
            lock.unlock();
            if (sw.install (kp, 2, kKernelLength, dryDelay) == LiveSwitcher::InstallResult::sameLength)
                ++installs;
            sw.releaseRetired();
            lock.lock();
            stopped.wait_for (lock, std::chrono::milliseconds (pauseMs), [&] { return stop; });
        } });

    LoopedSignal src;
    Planar io (2, std::vector<float> ((size_t) block));
    float* ioP[2] = { io[0].data(), io[1].data() };
    int fades = 0;

    WatchWakes watch (sw.farConvolver());
    Stats stats;
    bool raised = false;
    {
        AudioPriority prio;
        raised = prio.raised;
        for (auto _ : state)
        {
            stats = paced (
                block, [&] (size_t)
                {
                src.fill (io, block);
                sw.hostPace().beginBlock (convolver::monotonicNs(), block);
                sw.process (ioP, 2, block, 0.8f, 0.5f, nullptr);
                fades += sw.crossfadeCounter() >= 0 ? 1 : 0;
                benchmark::DoNotOptimize (io[0][0]); },
                seconds);
        }
    }
    {
        std::lock_guard<std::mutex> lock (stopLock);
        stop = true;
    }
    stopped.notify_all();
    render.join();
    report (state, block, stats, raised, sw.lateCycles());
    reportWakes (state, sw.farConvolver(), stats, &sw.hostPace());
    state.counters["installs"] = installs.load();
    state.counters["blocks_fading"] = fades;
}

// A kernel of the same length every 6 s (a producer turning a knob now and
// then): each one warms up for 5.2 s, the incoming instance running in full
// only for its last few milliseconds, and is then faded in.
void BM_LiveSwitcherHandOverEvery6s (benchmark::State& state)
{
    runHandOvers (state, 6000, pacedSeconds());
}
BENCHMARK (BM_LiveSwitcherHandOverEvery6s)->Arg (64)->Arg (128)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Knob automation: a new kernel as fast as the render thread builds one, 10 s.
void BM_LiveSwitcherHandoverChurn (benchmark::State& state)
{
    runHandOvers (state, 0, 10.0);
}
BENCHMARK (BM_LiveSwitcherHandoverChurn)->Arg (128)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// An awkward host: each 512-sample period (the announced maximum) comes as
// callbacks of changing sizes, now and then of 1 to 8 samples (hosts that
// split blocks at automation points), at 44.1 and 192 kHz, with the 5 s
// kernel in samples of that rate. Costs are per period, as its deadline is
// the device's.
void BM_LiveSwitcherOddHost (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    constexpr int period = 512;
    const int length = (int) (5.0 * rate);
    const Planar k = makeKernel (length);
    const float* kp[2] = { k[0].data(), k[1].data() };

    LiveSwitcher sw;
    sw.prepare (rate, period, 2);
    if (sw.install (kp, 2, length, length + 2048) != LiveSwitcher::InstallResult::newLength)
    {
        state.SkipWithError ("kernel set-up failed");
        return;
    }

    LoopedSignal src;
    Planar io (2, std::vector<float> ((size_t) period));
    uint32_t r = 4242u;
    int calls = 0;

    WatchWakes watch (sw.farConvolver());
    AudioPriority prio;
    Stats stats;
    for (auto _ : state)
    {
        stats = paced (
            period, [&] (size_t)
            {
            src.fill (io, period);
            for (int done = 0; done < period; ++calls)
            {
                r = r * 1664525u + 1013904223u;
                const int want = (r >> 29) == 0 ? 1 + (int) ((r >> 8) % 8) : 1 + (int) ((r >> 8) % period);
                const int n = std::min (want, period - done);
                float* ioP[2] = { io[0].data() + done, io[1].data() + done };
                sw.hostPace().beginBlock (convolver::monotonicNs(), n);
                sw.process (ioP, 2, n, 0.8f, 0.5f, nullptr);
                done += n;
            }
            benchmark::DoNotOptimize (io[0][0]); },
            std::min (pacedSeconds(), 20.0),
            rate);
    }
    report (state, -1, stats, prio.raised, sw.lateCycles());
    reportWakes (state, sw.farConvolver(), stats, &sw.hostPace());
    state.counters["callbacks_per_period"] = (double) calls / (double) stats.blocks;
}
BENCHMARK (BM_LiveSwitcherOddHost)->Arg (44100)->Arg (192000)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// A host that bounces or prefetches as fast as the machine allows while it
// says it plays in real time: the far part waits for its results (as long
// as the host's lead allows), so no fragment is late.
void BM_LiveSwitcherAheadOfRealTime (benchmark::State& state)
{
    const int block = (int) state.range (0);
    LiveSwitcher sw;
    if (! prepareWithKernel (sw, block, state))
        return;
    LoopedSignal src;
    Planar io (2, std::vector<float> ((size_t) block));
    float* ioP[2] = { io[0].data(), io[1].data() };
    const double seconds = std::min (pacedSeconds(), 30.0);
    const auto blocks = (size_t) (seconds * kRate / block);
    double wall = 0.0;
    for (auto _ : state)
    {
        const double t0 = now (CLOCK_MONOTONIC);
        for (size_t b = 0; b < blocks; ++b)
        {
            src.fill (io, block);
            sw.hostPace().beginBlock (convolver::monotonicNs(), block);
            sw.process (ioP, 2, block, 0.8f, 0.5f, nullptr);
            benchmark::DoNotOptimize (io[0][0]);
        }
        wall = now (CLOCK_MONOTONIC) - t0;
    }
    const auto& far = sw.farConvolver();
    state.counters["x_real_time"] = seconds / wall;
    state.counters["late_cycles"] = (double) sw.lateCycles();
    state.counters["far_waits"] = (double) far.waits();
    state.counters["wait_ms_total"] = 1.0e-6 * (double) far.waitedNs();
    state.counters["wait_us_mean"] = far.waits() > 0 ? 1.0e-3 * (double) far.waitedNs() / (double) far.waits() : 0.0;
    state.counters["wait_us_longest"] = 1.0e-3 * (double) far.longestWaitNs();
    state.counters["wait_pct_of_wall"] = 100.0 * 1.0e-9 * (double) far.waitedNs() / wall;
}
BENCHMARK (BM_LiveSwitcherAheadOfRealTime)->Arg (64)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// The pacing loop alone, each callback holding the thread (spinning on the
// clock) for as long as zita's mean callback at that block size: a callback
// whose work never varies. Its CPU share is the host's, not the convolver's,
// and is included in the totals above; anything it counts over 50 % or over
// budget is the machine stalling a callback of that length, not the code.
void BM_LivePacingBaseline (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const auto base = baselines().find (block);
    const double hold = (base != baselines().end() ? base->second.mean : 0.01) * block / kRate;
    AudioPriority prio;
    Stats stats;
    for (auto _ : state)
        stats = paced (
            block, [hold] (size_t b)
            {
            const double until = now (CLOCK_MONOTONIC) + hold;
            while (now (CLOCK_MONOTONIC) < until)
                benchmark::DoNotOptimize (b); });
    report (state, block, stats, prio.raised, 0);
    state.counters["hold_pct_of_block"] = 100.0 * hold * kRate / block;
}
BENCHMARK (BM_LivePacingBaseline)->Arg (64)->Arg (128)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Building a 5 s stereo kernel (render thread work), as a multiple of the
// kernel's own duration.
void BM_LiveKernelSetup5s (benchmark::State& state)
{
    const auto& k = kernel();
    const float* kp[2] = { k[0].data(), k[1].data() };
    LivePreverb pv;
    pv.prepare (kRate, 128, 2);
    double total = 0.0;
    int n = 0;
    for (auto _ : state)
    {
        const double t0 = now (CLOCK_MONOTONIC);
        auto built = pv.buildKernel (kp, 2, kKernelLength);
        total += now (CLOCK_MONOTONIC) - t0;
        ++n;
        benchmark::DoNotOptimize (built.get());
        state.PauseTiming();
        built.reset(); // tear-down is not part of the set-up
        state.ResumeTiming();
    }
    state.counters["setup_over_kernel_duration"] = total / n / (kKernelLength / kRate);
}
BENCHMARK (BM_LiveKernelSetup5s)->Iterations (5)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
