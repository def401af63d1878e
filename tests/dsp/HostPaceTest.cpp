#include "core/dsp/HostPace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// When each host block (of `block` samples) starts, in ns: a timeline of
// how a host calls.
using Schedule = std::function<int64_t (int index)>;

struct PaceCase
{
    std::string name;
    int block;
    int blocks;
    Schedule startOf;
    bool mayWaitSomewhere;
    int firstWaitAllowedFrom = 0; // index of the first block a wait must be allowed in (when it may)
    std::function<int (int index)> sizeOf = nullptr; // block sizes, when they change
};

double periodNs (int block) { return 1.0e9 * block / kRate; }

// Mid-block budgets, as a boundary inside the block sees them.
std::vector<int64_t> budgets (const PaceCase& c)
{
    HostPace pace;
    pace.prepare (kRate, c.block);
    std::vector<int64_t> out;
    for (int i = 0; i < c.blocks; ++i)
    {
        const int64_t t = c.startOf (i);
        pace.beginBlock (t, c.sizeOf != nullptr ? c.sizeOf (i) : c.block);
        out.push_back (pace.waitBudgetNs (t + 20'000));
    }
    return out;
}
} // namespace

// Real-time hosts never get a wait, whatever their timing does; hosts ahead
// of the wall clock get one from their third block on, in time for the first
// far result (due two fragments of at least a block in).
TEST (HostPace, WaitsOnlyWhereTheHostIsAheadOfTheWallClock)
{
    const auto jitter = [] (int i)
    { return (int64_t) (0.3e6 * std::sin (i * 1.7)); };
    // A real-time host that calls each 512-sample period in pieces of
    // changing sizes, one right after the other (at 44.1 kHz the period
    // lasts 11.6 ms; here 10.7 ms), with 0.3 ms of jitter on the period.
    struct Call
    {
        int64_t start;
        int size;
    };
    const auto split = std::make_shared<std::vector<Call>>();
    uint32_t r = 4242u;
    for (int period = 0; period < 4000; ++period)
    {
        const auto periodStart = (int64_t) (period * periodNs (512)) + jitter (period);
        for (int done = 0, k = 0; done < 512; ++k)
        {
            r = r * 1664525u + 1013904223u;
            const int want = (r >> 29) == 0 ? 1 + (int) ((r >> 8) % 8) : 1 + (int) ((r >> 8) % 512);
            const int n = std::min (want, 512 - done);
            split->push_back ({ periodStart + k * 15'000, n });
            done += n;
        }
    }
    const std::vector<PaceCase> cases {
        { "real time, 64", 64, 20000, [] (int i)
            { return (int64_t) (i * periodNs (64)); },
            false },
        { "real time with 0.3 ms jitter", 128, 20000, [&] (int i)
            { return (int64_t) (i * periodNs (128)) + jitter (i); },
            false },
        // The machine holds the host 20 ms; it then catches up block after block.
        { "stall and catch-up", 64, 20000, [] (int i)
            {
                const double due = i * periodNs (64);
                const double stallAt = 5000 * periodNs (64);
                return (int64_t) (i < 5000 ? due : std::max (due, stallAt + 20.0e6 + (i - 5000) * 20'000.0));
            },
            false },
        // A device clock 200 ppm fast, for ten minutes of 64-sample blocks.
        { "fast device clock", 64, 450000, [] (int i)
            { return (int64_t) (i * periodNs (64) * (1.0 - 200e-6)); },
            false },
        // Two real-time stretches with a 2 s pause between them.
        { "pause", 512, 2000, [] (int i)
            { return (int64_t) (i * periodNs (512) + (i >= 1000 ? 2.0e9 : 0.0)); },
            false },
        // As fast as the machine allows: 30 us a block.
        { "bounce, 512", 512, 200, [] (int i)
            { return (int64_t) i * 30'000; },
            true,
            2 },
        { "bounce, 64", 64, 200, [] (int i)
            { return (int64_t) i * 30'000; },
            true,
            2 },
        // The engine stops for 2 s, then the host bounces: playback starts anew.
        { "pause, then bounce", 512, 1200, [] (int i)
            { return (int64_t) (i < 1000 ? i * periodNs (512) : 1000 * periodNs (512) + 2.0e9 + (i - 1000) * 30'000.0); },
            true,
            1002 },
        // A slow stretch of a bounce (half real time for 2 s), then a fast one:
        // the host first makes up the most it can be behind (100 ms of audio,
        // ten blocks here) and plays a second of audio at twice real time
        // (94 blocks), then it may wait.
        { "slow, then fast bounce", 512, 600, [] (int i)
            {
                const double p = periodNs (512);
                return (int64_t) (i < 200 ? i * 2.0 * p : 400 * p + (i - 200) * 30'000.0);
            },
            true,
            296 },
        // The machine holds the host 90 ms; it catches up as fast as it can.
        { "long stall and catch-up", 128, 6000, [] (int i)
            {
                const double due = i * periodNs (128);
                const double stallAt = 2000 * periodNs (128);
                return (int64_t) (i < 2000 ? due : std::max (due, stallAt + 90.0e6 + (i - 2000) * 10'000.0));
            },
            false },
        // Held longer than the most a host can be behind (150 ms, and 240 ms,
        // just short of a restart): the ground it makes up is no lead.
        { "longer stall and catch-up", 128, 6000, [] (int i)
            {
                const double due = i * periodNs (128);
                const double stallAt = 2000 * periodNs (128);
                return (int64_t) (i < 2000 ? due : std::max (due, stallAt + 150.0e6 + (i - 2000) * 10'000.0));
            },
            false },
        { "stall just short of a restart and catch-up", 256, 3000, [] (int i)
            {
                const double due = i * periodNs (256);
                const double stallAt = 1000 * periodNs (256);
                return (int64_t) (i < 1000 ? due : std::max (due, stallAt + 240.0e6 + (i - 1000) * 10'000.0));
            },
            false },
        { "real time in pieces of changing sizes", 512, (int) split->size(), [split] (int i)
            { return (*split)[(size_t) i].start; },
            false,
            0,
            [split] (int i)
            { return (*split)[(size_t) i].size; } },
        // Real time first, then the host prefetches ahead (four times real time).
        { "real time, then prefetch", 128, 4000, [] (int i)
            {
                const double p = periodNs (128);
                return (int64_t) (i < 2000 ? i * p : 2000 * p + (i - 2000) * p / 4);
            },
            true,
            2002 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto b = budgets (c);
        int first = -1;
        for (size_t i = 0; i < b.size() && first < 0; ++i)
            if (b[i] > 0)
                first = (int) i;
        if (! c.mayWaitSomewhere)
        {
            EXPECT_EQ (first, -1) << "a real-time host was allowed to wait at block " << first;
            continue;
        }
        EXPECT_GE (first, 0);
        EXPECT_LE (first, c.firstWaitAllowedFrom);
        int refused = -1;
        for (int i = c.firstWaitAllowedFrom; i < c.blocks && refused < 0; ++i)
            if (b[(size_t) i] <= 0)
                refused = i;
        EXPECT_EQ (refused, -1) << "no wait allowed at block " << refused << " (first allowed at " << first << ")";
        EXPECT_LE (b.back(), HostPace::kMaxWaitNs);
    }
}

// An oversized block is worked on in chunks of the announced size: its later
// chunks were delivered with the first, so they may wait even in real time,
// for no longer than what is left of the block's lead.
TEST (HostPace, LaterChunksOfAnOversizedBlockMayWait)
{
    HostPace pace;
    pace.prepare (kRate, 512);
    const double p = periodNs (4096);
    for (int i = 0; i < 10; ++i)
    {
        const auto t = (int64_t) (i * p);
        pace.beginBlock (t, 4096);
        pace.setChunkOffset (0);
        EXPECT_EQ (pace.waitBudgetNs (t + 10'000), 0);
        pace.setChunkOffset (1024);
        const int64_t budget = pace.waitBudgetNs (t + 10'000);
        EXPECT_GT (budget, 0);
        EXPECT_LE (budget, (int64_t) periodNs (1024));
        // Time spent on the block comes off the budget.
        EXPECT_EQ (pace.waitBudgetNs (t + (int64_t) periodNs (1024)), 0);
    }
}
