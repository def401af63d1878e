#include "core/dsp/HostPace.h"

#include <algorithm>

void HostPace::prepare (double sampleRate, int maxBlock) noexcept
{
    nsPerSample = sampleRate > 0.0 ? 1.0e9 / sampleRate : 0.0;
    // A whole block and a margin for callback jitter: a real-time host that
    // splits its period into several calls is ahead by less than a block in
    // its last one, while a host that delivers its second block at once is
    // two blocks ahead at its third.
    const double blockNs = std::max (maxBlock, 1) * nsPerSample;
    thresholdNs = blockNs + std::min (kJitterNs, 0.5 * blockNs);
    anchored = false;
    proving = false;
    lead = 0.0;
    chunkOffset = 0;
}

void HostPace::beginBlock (int64_t nowNs, int numSamples) noexcept
{
    if (anchored && nowNs - blockStartNs < kRestartGapNs)
    {
        delivered += blockSamples;
        const double raw = (double) delivered * nsPerSample - (double) (nowNs - anchorNs);
        const double drift = kLevelRise * (double) (nowNs - blockStartNs);
        level = std::clamp (raw, level - drift, level + drift);
        if (level > raw + (double) kMostBehindNs)
        {
            level = raw + (double) kMostBehindNs;
            ++behindCount;
            proving = true;
            provingSinceNs = nowNs;
            provingFrom = delivered;
        }
        else if (proving)
        {
            const double audio = (double) (delivered - provingFrom) * nsPerSample;
            proving = audio < (double) kProveNs || audio < 2.0 * (double) (nowNs - provingSinceNs);
        }
        lead = raw - level;
    }
    else
    {
        anchored = true;
        proving = false;
        anchorNs = nowNs;
        delivered = 0;
        level = 0.0;
        lead = 0.0;
    }
    blockStartNs = nowNs;
    blockSamples = std::max (numSamples, 0);
    chunkOffset = 0;
}

int64_t HostPace::waitBudgetNs (int64_t nowNs) const noexcept
{
    if (! anchored)
        return 0;
    // A later chunk of an oversized block was delivered with the first: its
    // lead is the block's own, whatever the host's pace.
    const double counted = proving ? std::min (lead, 0.0) : lead;
    if (chunkOffset == 0 && counted < thresholdNs)
        return 0;
    const double ahead = counted + (double) chunkOffset * nsPerSample;
    const double left = ahead - (double) (nowNs - blockStartNs);
    return left > 0.0 ? (int64_t) std::min (left, (double) kMaxWaitNs) : 0;
}
