#include "core/dsp/HostPace.h"

#include <algorithm>

void HostPace::prepare (double sampleRate, int maxBlock) noexcept
{
    nsPerSample = sampleRate > 0.0 ? 1.0e9 / sampleRate : 0.0;
    // Half a block: a host that delivers its second block at once is already
    // that far ahead, while a real-time host's callbacks come a period apart.
    thresholdNs = 0.5 * std::max (maxBlock, 1) * nsPerSample;
    anchored = false;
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
        }
        lead = raw - level;
    }
    else
    {
        anchored = true;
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
    const double ahead = lead + (double) chunkOffset * nsPerSample;
    if (ahead < thresholdNs)
        return 0;
    const double left = ahead - (double) (nowNs - blockStartNs);
    return left > 0.0 ? (int64_t) std::min (left, (double) kMaxWaitNs) : 0;
}
