#pragma once

#include "core/dsp/StereoWidener.h"

#include <cstdint>

// The user's edit settings of a swell, read once per edit.
struct EditSettings
{
    int fadeIn = 0; // samples
    int fadeOut = 0; // samples
    int fadeInCurve = 1; // 0 Linear, 1 Exp, 2 Log, 3 S-Curve, 4 Equal Pwr
    int fadeOutCurve = 0;
    bool filterOn = false;
    bool filterMotion = false;
    float hpfStart = 20.0f, hpfEnd = 20.0f; // Hz
    float lpfStart = 20000.0f, lpfEnd = 20000.0f; // Hz
    int filterSlope = 1; // 0 = 12 dB, otherwise 24 dB
    int filterCurve = 0; // 0 Linear, 1 Exp, 2 Log, 3 S-Curve
    int filterMotionMode = 0; // 0 Rise Only, 1 Rise+Fall, 2 Fall Only
    float filterDrive = 0.25f;

    // Macros.
    float reveal = 1.0f;
    float damage = 0.0f;
    float width = 0.7f;
    float level = 0.8f;
};

namespace swelledit
{
constexpr int kFilterBlock = 64;
constexpr std::uint64_t kDamageSeed = 0x5EED5EEDull;

// Fade gain at x in [0, 1]; unknown curves are linear.
float fadeGain (int curve, float x) noexcept;

// Time curve of the filter motion; unknown curves are linear.
float motionCurve (int curve, float u) noexcept;

// Motion value e in [0, 1] at position t in [0, 1] of the trimmed swell, with
// the landing point at p.
float motionValue (int mode, int curve, float t, float p) noexcept;

// Output gain of the Level macro: 0.8 is unity, 1 is +6 dB, 0 is -24 dB.
float levelGain (float level) noexcept;

// Damage's grit generator: restarts from the same seed on every edit, so an
// edit is repeatable.
struct DamageNoise
{
    std::uint64_t state = kDamageSeed;

    float next() noexcept
    {
        state = state * 25214903917ull + 11ull;
        return (float) (std::uint32_t) (state >> 16) * 2.3283064365386963e-10f;
    }
};

// Runs every stage after the copy: filter, fades, Reveal, Damage, normalisation,
// width, level and cleaning, in place over the first n samples of each channel.
// `landing` is the landing point's offset from the start of the trimmed swell.
// The filter, Reveal and width touch channels 0 and 1 only.
void process (float* const* channels, int numChannels, int n, double sampleRate, int landing, const EditSettings& settings, StereoWidener& widener) noexcept;
} // namespace swelledit
