#pragma once

#include <algorithm>

namespace rvchain
{
// Delay time of a synced delay in ms for a division index 0..8 ("1/1" .. "1/16");
// 120 BPM when the host reports no tempo.
inline float syncedDelayMs (int division, double hostBpm) noexcept
{
    static constexpr double beats[] = { 4.0, 2.0, 1.5, 1.0, 2.0 / 3.0, 0.75, 0.5, 1.0 / 3.0, 0.25 };
    const double b = beats[std::clamp (division, 0, 8)];
    const double beatMs = ! (hostBpm > 1.0) ? 500.0 : 60000.0 / hostBpm;
    return (float) std::clamp (b * beatMs, 1.0, 2000.0);
}
} // namespace rvchain
