/*
 * Rounds a sample to steps spaced evenly on a logarithmic mu-law scale, then expands it back, so
 * quiet samples get finer steps than loud ones.
 */
#include "engines/DspHelpers.h"

namespace rvdsp
{
float muLawQuantise (float v, float levels) noexcept
{
    static const float kLn256 = std::log (256.0f);
    const float c = clampf (v, -1.0f, 1.0f);
    const float sign = c < 0.0f ? -1.0f : 1.0f;
    const float compressed = sign * std::log (1.0f + 255.0f * std::abs (c)) / kLn256;
    const float q = std::round (compressed * levels) / levels; // std::round: halves away from zero
    const float qs = q < 0.0f ? -1.0f : 1.0f;
    return qs * (std::exp (std::abs (q) * kLn256) - 1.0f) / 255.0f;
}
} // namespace rvdsp
