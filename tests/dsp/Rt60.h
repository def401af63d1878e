#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Reverberation time of an impulse response: Schroeder backward integration of
// the energy, then a least-squares line through the decay curve between
// upperDb and lowerDb, extrapolated to -60 dB. NaN when the curve never
// reaches lowerDb (response too short, or not decaying).
namespace rvtest
{
// Energy decay curve in dB relative to the total energy.
inline std::vector<double> schroederDb (const std::vector<double>& energy)
{
    std::vector<double> curve (energy.size(), -std::numeric_limits<double>::infinity());
    double tail = 0.0;
    for (size_t i = energy.size(); i-- > 0;)
    {
        tail += energy[i];
        curve[i] = tail;
    }
    const double total = curve.empty() ? 0.0 : curve[0];
    if (! (total > 0.0) || ! std::isfinite (total))
        return {};
    for (auto& v : curve)
        v = v > 0.0 ? 10.0 * std::log10 (v / total) : -std::numeric_limits<double>::infinity();
    return curve;
}

inline double rt60FromEnergy (const std::vector<double>& energy, double sampleRate, double upperDb = -5.0, double lowerDb = -35.0)
{
    const auto curve = schroederDb (energy);
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    bool reachedLower = false;
    for (size_t i = 0; i < curve.size(); ++i)
    {
        const double db = curve[i];
        if (db > upperDb)
            continue;
        if (db < lowerDb)
        {
            reachedLower = true;
            break;
        }
        const double t = (double) i / sampleRate;
        n += 1.0;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
    }
    const double denom = n * sxx - sx * sx;
    if (! reachedLower || n < 2.0 || denom <= 0.0)
        return std::numeric_limits<double>::quiet_NaN();
    const double slope = (n * sxy - sx * sy) / denom; // dB per second
    return slope < 0.0 ? -60.0 / slope : std::numeric_limits<double>::quiet_NaN();
}

inline double rt60Seconds (const std::vector<float>& ir, double sampleRate, double upperDb = -5.0, double lowerDb = -35.0)
{
    std::vector<double> energy (ir.size());
    for (size_t i = 0; i < ir.size(); ++i)
        energy[i] = (double) ir[i] * (double) ir[i];
    return rt60FromEnergy (energy, sampleRate, upperDb, lowerDb);
}

// Both channels of a stereo response count towards one decay curve.
inline double rt60Seconds (const std::vector<float>& left, const std::vector<float>& right, double sampleRate, double upperDb = -5.0, double lowerDb = -35.0)
{
    std::vector<double> energy (std::min (left.size(), right.size()));
    for (size_t i = 0; i < energy.size(); ++i)
        energy[i] = (double) left[i] * (double) left[i] + (double) right[i] * (double) right[i];
    return rt60FromEnergy (energy, sampleRate, upperDb, lowerDb);
}
} // namespace rvtest
