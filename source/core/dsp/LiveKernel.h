#pragma once

// The live kernel's length and the shaping steps that turn the rendered reverb
// and delay tails into a reversed swell. The engine passes themselves run
// elsewhere; these steps are pure functions on planar float buffers
// (ch[c][i], c < numChannels, i < length) and are called in this order:
//
//   impulse -> reverb pass -> reverseChannels -> shapeReverbLayer -> tamePeaks
//   [delay layer: impulse -> delay pass -> reverseChannels -> shapeDelayLayer
//    -> placeDelayStereo -> mixDelayLayer]
//   -> bassToMono -> applyEdgeFades -> normaliseKernel
namespace rvlive
{
// Kernel length in samples for the tempo, the "live_time" index (0 "1/32" ..
// 7 "4 Bars") and the feel (0 Straight, 1 Dotted, 2 Triplet). A tempo of 1 or
// less (or NaN) falls back to captureBpm, then to 120; a metre value of 0 or
// less counts as 4. The result lies in [0.05 s, 5 s]; 0 for an unusable rate.
int liveKernelLength (double bpm, double captureBpm, int timeIndex, int feel, int numerator, int denominator, double sampleRate) noexcept;

// Quarter notes of the "live_time" choices, before the metre is applied.
double liveTimeBeats (int timeIndex) noexcept;

// Shortness factor S = clamp((0.3 - T) / 0.3, 0, 1) of a kernel of T seconds.
float kernelShortness (int length, double sampleRate) noexcept;

void reverseChannels (float* const* ch, int numChannels, int length) noexcept;

// The swell envelope E(x) at x in [0, 1] for a "live_shape" value and the
// shortness factor.
float liveShapeEnvelope (float x, float liveShape, float shortness) noexcept;

// Reverb layer shaping: 110 Hz one-pole high-pass, tone low-pass at
// clamp((0.6 v + 0.7) x 8500, 3000, 15000) Hz (v = the flavor's fourth reverb
// knob), then the swell envelope.
void shapeReverbLayer (float* const* ch, int numChannels, int length, double sampleRate, float toneKnob, float liveShape) noexcept;

// Soft-limits every sample to 24 x the RMS of the whole kernel.
void tamePeaks (float* const* ch, int numChannels, int length) noexcept;

// Delay layer filtering (110 Hz high-pass, 9 kHz low-pass), late bloom from
// "delay_swell_pos" and the lift of the early end from "delay_decay".
void shapeDelayLayer (float* const* ch, int numChannels, int length, double sampleRate, float delaySwell, float delayDecay) noexcept;

// Quarter-note factor of a delay division (0 "1/1" .. 8 "1/16").
double delayDivisionQuarters (int division) noexcept;

// Echo spacing in samples for the stereo placement: the synced or knob delay
// time, limited to the swell's longest delay time (T x 1000 / 5 ms).
int delayEchoSpacing (int length, double sampleRate, bool sync, int division, float timeKnobMs, double bpm) noexcept;

// Stereo placement of the delay layer: 0 Stereo (untouched), 1 Dual Mono,
// 2 Ping-Pong, 3 Orbit. Needs two channels; one channel is left alone.
void placeDelayStereo (float* const* ch, int numChannels, int length, double sampleRate, int stereoMode, int echoSpacing, double bpm, int numerator, int denominator) noexcept;

// Level-matches the delay layer to the reverb kernel and mixes it in:
// kernel = kernel x max(reverbBlend, 0.05) + delay x delayBlend x g.
void mixDelayLayer (float* const* kernel, const float* const* delay, int numChannels, int length, float reverbBlend, float delayBlend) noexcept;

// Side signal through a 240 Hz one-pole high-pass (two channels only).
void bassToMono (float* const* ch, int numChannels, int length, double sampleRate) noexcept;

// Quadratic fade-in over min(20 ms, L / 8) and linear fade-out to zero at the
// last sample over min(6 ms, L / 7).
void applyEdgeFades (float* const* ch, int numChannels, int length, double sampleRate) noexcept;

// Scales so that the louder channel's root energy is 0.4.
void normaliseKernel (float* const* ch, int numChannels, int length) noexcept;

} // namespace rvlive
