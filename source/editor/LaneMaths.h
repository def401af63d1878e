#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// The geometry and mouse rules of the source and swell lanes, free of components so they can be
// checked case by case. Pure functions, called on the message thread.
namespace lanes
{
/** Level of a fade curve (0 Linear, 1 Exp, 2 Log, 3 S-Curve, 4 Equal Pwr; others Linear) at t in [0, 1]. */
float fadeCurve (int curve, float t);

/** Pixel column of a sample on a lane showing [viewStart, viewStart + span), truncated. */
int sampleToX (juce::int64 sample, int width, juce::int64 viewStart, juce::int64 span);

// ---- Source lane --------------------------------------------------------------------------

enum SourceMode
{
    sourceNone = 0,
    sourceTrimIn = 1,
    sourceTrimOut = 2,
    sourceTail = 3
};

struct SourceSelection
{
    int trimIn = 0, trimOut = 0, tail = 0;
    bool operator== (const SourceSelection& o) const { return trimIn == o.trimIn && trimOut == o.trimOut && tail == o.tail; }
};

constexpr int kSourceGrabPixels = 12;

/** Which point a press at (x, y) takes: TAIL near its marker in the lower half, else the nearer
    of A and B (B on a tie beyond the grab distance). */
SourceMode pickSourceHandle (float x, float y, int width, int height, int numSamples, const SourceSelection&);

/** The sample under x on a lane of numSamples. */
int sourceSampleAt (float x, int width, int numSamples);

/** Moves the point of `mode` to `sample`. A stays before B, B after A; moving either puts TAIL on B. */
SourceSelection applySourceDrag (SourceMode mode, int sample, int numSamples, SourceSelection);

// ---- Swell lane ---------------------------------------------------------------------------

enum SwellMode
{
    swellNone = 0,
    swellTrimIn = 1,
    swellTrimOut = 2,
    swellFadeIn = 3,
    swellFadeOut = 4
};

struct SwellEdit
{
    int trimIn = 0, trimOut = 0, fadeIn = 0, fadeOut = 0;
    bool operator== (const SwellEdit& o) const
    {
        return trimIn == o.trimIn && trimOut == o.trimOut && fadeIn == o.fadeIn && fadeOut == o.fadeOut;
    }
};

struct SwellGrid
{
    int numSamples = 0;
    int viewStart = 0, viewEnd = 0;
    double bars = 2.0;
    int beatsPerBar = 4;
    int snapMode = 0; // 0 off, 1 bar, 2 two beats, 3 beat, 4 half beat, 5 quarter beat

    int span() const { return juce::jmax (viewEnd - viewStart, 1); }
    /** Samples per beat of the grid; below 1 there is no grid. */
    double beatLength() const { return numSamples / juce::jmax (beatsPerBar * bars, 1.0); }
};

constexpr int kRulerHeight = 15;
constexpr int kFadeHandleZone = 40; // presses above this y grab a fade handle
constexpr int kSwellGrabPixels = 16;
constexpr int kDragOutPixels = 7;

struct SwellPress
{
    SwellMode mode = swellNone;
    bool armDragOut = false;
    int menuFor = -1; // 0 fade-in, 1 fade-out: a pop-up click asks for that fade's menu
};

/** What a press does. The ruler strip does nothing (no menu either). */
SwellPress pickSwellHandle (float x, float y, bool popupClick, int width, const SwellGrid&, const SwellEdit&);

/** The sample under x, snapped to the grid when snapping is on. */
int swellSampleAt (float x, int width, const SwellGrid&);

/** Moves trim or fade handle `mode` to `sample`. Trims keep one sample apart; the two fades
    never overlap (fadeIn + fadeOut <= trimOut - trimIn). */
SwellEdit applySwellDrag (SwellMode mode, int sample, int numSamples, SwellEdit);

/** True once the pointer is more than 7 pixels (rounded) from the press. */
bool movedFarEnoughToDrag (juce::Point<float> press, juce::Point<float> now);

/** The grid's beats in sample positions, k = 0 .. ceil(beats); empty without a grid. */
std::vector<int> gridBeats (const SwellGrid&);

/** "bar.beat" label of grid beat k. */
juce::String gridLabel (int k, int beatsPerBar);

struct GridSize
{
    double bars = 2.0;
    int beatsPerBar = 4;
};

/** The swell lane's grid: the host metre, and the printed swell's own length in bars at the host
    tempo, or the swell length setting while there is no swell. */
GridSize swellGridSize (double hostBpm, int numerator, int denominator, double swellBarsSetting, bool swellPrinted, int swellLength, double swellRate);

/** The zoomed view: factor < 1 zooms in. The span stays within 64 .. total and the view within
    the lane, around the same centre. */
std::pair<int, int> zoomView (int viewStart, int viewEnd, int total, double factor);

// ---- Peaks and playheads ------------------------------------------------------------------

/** One peak per pixel column over the whole buffer (integer samples per column). */
std::vector<float> buildSourcePeaks (const juce::AudioBuffer<float>& buffer, int numSamples, int width);

/** One peak per column over the visible window (neighbouring columns share one sample). */
std::vector<float> buildSwellPeaks (const juce::AudioBuffer<float>& buffer, int numSamples, int viewStart, int viewEnd, int width);

/** Existing peaks resampled to another width (nearest column), for when the buffer may not be read. */
std::vector<float> stretchPeaks (const std::vector<float>& peaks, int width);

/** Column of a playhead, or none when there is nothing to show at that position. */
std::optional<int> playheadColumn (int position, int width, int numSamples, int viewStart, int viewEnd);

/** The strip to repaint around a playhead column: five pixels, clipped to the lane. */
juce::Rectangle<int> playheadStrip (int column, int width, int height);
} // namespace lanes
