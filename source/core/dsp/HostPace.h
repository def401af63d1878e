#pragma once

#include <cstdint>

// How far the host runs ahead of the wall clock, so that the live far part
// may wait for a late result only where the wait cannot cost a deadline: a
// host that prefetches, pre-rolls or bounces without saying it renders
// offline delivers audio faster than real time, and the lead it builds up is
// time it does not need from us.
//
// The lead is the audio delivered since playback started less the wall time
// that passed, measured against the host's real-time level. That level
// follows the host only slowly (a device clock a little off the system's),
// so a stalled host that catches up gets back to its schedule, not ahead of
// it. A host that keeps calling but falls far behind (a slow stretch of a
// bounce) is taken to be at most kMostBehindNs behind; one that stopped
// calling for kRestartGapNs (its engine stopped) starts playback anew.
// The ground a host makes up after falling that far behind is no lead: a
// real-time host held up by the machine catches up just the same, and a wait
// then would be a long call on a loaded machine. Its lead counts again once
// it has played kProveNs of audio at twice real time since (a bounce does).
//
// Threads: the audio thread only; nothing here waits, locks or allocates.
class HostPace
{
public:
    // The largest block the host announced.
    void prepare (double sampleRate, int maxBlock) noexcept;
    // Playback starts again with the next block.
    void reset() noexcept { anchored = false; }

    // A host block of numSamples (before it is worked on in chunks).
    void beginBlock (int64_t nowNs, int numSamples) noexcept;
    // The chunk being worked on starts this many samples into the host block:
    // its samples were delivered with the block, ahead of the wall clock.
    void setChunkOffset (int samples) noexcept { chunkOffset = samples; }

    // How long the audio thread may wait now: 0 unless the host is ahead of
    // the wall clock by more than a block (or this is a later chunk of an
    // oversized block), else what the lead leaves after the time already
    // spent on this block (at most kMaxWaitNs).
    int64_t waitBudgetNs (int64_t nowNs) const noexcept;

    // The lead at the start of the current host block, and how often the host
    // fell more than kMostBehindNs behind (for measuring).
    double leadNs() const noexcept { return lead; }
    int fallsBehind() const noexcept { return behindCount; }

    static constexpr int64_t kMaxWaitNs = 250'000'000;
    // No real-time host catches up more than this: its device would have
    // dropped out long before.
    static constexpr int64_t kMostBehindNs = 100'000'000;
    static constexpr int64_t kRestartGapNs = 250'000'000;
    static constexpr int64_t kProveNs = 1'000'000'000;
    // How far a real-time host's callbacks may come early (at most half a block).
    static constexpr double kJitterNs = 1.0e6;
    // How fast the real-time level may rise: 1,000 ppm, ten times a poor
    // crystal's drift and a thousandth of a host running twice real time.
    static constexpr double kLevelRise = 1.0e-3;

private:
    double nsPerSample = 0.0, thresholdNs = 0.0;
    bool anchored = false;
    bool proving = false; // fell far behind: the lead does not count yet
    int64_t provingSinceNs = 0, provingFrom = 0;
    int64_t anchorNs = 0, blockStartNs = 0;
    int64_t delivered = 0; // samples delivered before the current host block
    int blockSamples = 0, chunkOffset = 0, behindCount = 0;
    double level = 0.0, lead = 0.0;
};
