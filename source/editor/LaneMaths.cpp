/*
 * Holds the arithmetic behind the source and swell lanes, without state of its own. A press goes
 * to a pick function that names the handle; each drag position is then turned into a sample and
 * given to an apply function, which returns a corrected copy of the selection. The rest computes
 * the beat grid, the zoomed view, one peak per pixel column and the playhead position. Sample
 * positions may equal the sample count, so an end marker can sit after the last sample.
 */
#include "LaneMaths.h"

#include <cmath>

namespace lanes
{
// Each curve runs from 0 at t = 0 to 1 at t = 1, and an unknown number gives the straight line. At
// t = 0.25, curve 1 gives 0.0625, curve 2 gives 0.5 and curve 3 about 0.156.
float fadeCurve (int curve, float t)
{
    t = juce::jlimit (0.0f, 1.0f, t);
    switch (curve)
    {
        case 1:
            return t * t;
        case 2:
            return std::sqrt (t);
        case 3:
            return (3.0f - 2.0f * t) * t * t;
        case 4:
            return std::sin (t * juce::MathConstants<float>::halfPi);
        default:
            return t;
    }
}

// The result is not limited to the lane, so samples outside the view can land below 0 or beyond
// width. With width 800, viewStart 1000 and span 2000, sample 1500 lands at 800 * 500 / 2000 =
// 200.
int sampleToX (juce::int64 sample, int width, juce::int64 viewStart, juce::int64 span)
{
    if (span < 1)
        return 0;
    // 64-bit product: a minute at 96 kHz times a wide lane overflows an int.
    return (int) ((juce::int64) width * (sample - viewStart) / span);
}

// ---- Source lane --------------------------------------------------------------------------

SourceMode pickSourceHandle (float x, float y, int width, int height, int numSamples, const SourceSelection& sel)
{
    auto xOf = [&] (int s)
    { return numSamples < 1 ? 0 : sampleToX (s, width, 0, numSamples); };
    const float dTail = std::abs (x - (float) xOf (sel.tail));
    const float dIn = std::abs (x - (float) xOf (sel.trimIn));
    const float dOut = std::abs (x - (float) xOf (sel.trimOut));

    // The tail is tested first, but only in the lower half. A trim drag puts the tail on trimOut,
    // and the upper half is then where the out handle can still be grabbed.
    if (dTail <= kSourceGrabPixels && y > height / 2.0f)
        return sourceTail;
    if (dIn <= kSourceGrabPixels && dIn <= dOut)
        return sourceTrimIn;
    if (dOut <= kSourceGrabPixels)
        return sourceTrimOut;
    // A press away from the handles still takes the nearer trim, so this function does not return
    // sourceNone.
    return dIn < dOut ? sourceTrimIn : sourceTrimOut;
}

int sourceSampleAt (float x, int width, int numSamples)
{
    if (width < 1)
        return 0;
    const auto s = (juce::int64) ((double) x / width * numSamples);
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) juce::jmax (numSamples, 0), s);
}

SourceSelection applySourceDrag (SourceMode mode, int sample, int numSamples, SourceSelection sel)
{
    switch (mode)
    {
        case sourceTrimIn:
            // Keeps at least one sample selected: with trimOut at 1000, a drag to 1500 stops at
            // 999.
            sel.trimIn = juce::jmax (0, juce::jmin (sample, juce::jmax (sel.trimOut - 1, 0)));
            // Moving either trim discards the old tail position and puts the tail back on the out
            // point.
            sel.tail = sel.trimOut;
            break;
        case sourceTrimOut:
            sel.trimOut = juce::jmin (juce::jmax (sample, juce::jmin (sel.trimIn + 1, numSamples)), numSamples);
            sel.tail = sel.trimOut;
            break;
        case sourceTail:
            sel.tail = juce::jmax (sel.trimIn, juce::jmin (sample, sel.trimOut));
            break;
        case sourceNone:
            break;
    }
    return sel;
}

// ---- Swell lane ---------------------------------------------------------------------------

SwellPress pickSwellHandle (float x, float y, bool popupClick, int width, const SwellGrid& g, const SwellEdit& e)
{
    SwellPress press;
    if (y < kRulerHeight)
        return press;

    auto xOf = [&] (int s)
    { return (float) sampleToX (s, width, g.viewStart, g.span()); };
    // The fade handles sit at the inner ends of the fades, not at the trim edges.
    const float dFadeIn = std::abs (x - xOf (e.trimIn + e.fadeIn));
    const float dFadeOut = std::abs (x - xOf (e.trimOut - e.fadeOut));
    const bool fadeOutNearer = dFadeOut < dFadeIn;

    // A popup click takes the nearer fade at any distance; on a tie, the fade-in.
    if (popupClick)
    {
        press.menuFor = fadeOutNearer ? 1 : 0;
        return press;
    }
    if (y <= kFadeHandleZone)
    {
        press.mode = fadeOutNearer ? swellFadeOut : swellFadeIn;
        return press;
    }
    // The in edge is tested first and wins when both edges are within reach. A press near neither
    // edge arms dragging the swell out.
    if (std::abs (x - xOf (e.trimIn)) <= kSwellGrabPixels)
        press.mode = swellTrimIn;
    else if (std::abs (x - xOf (e.trimOut)) <= kSwellGrabPixels)
        press.mode = swellTrimOut;
    else
        press.armDragOut = true;
    return press;
}

int swellSampleAt (float x, int width, const SwellGrid& g)
{
    const int n = juce::jmax (g.numSamples, 0);
    juce::int64 s = width < 1 ? g.viewStart : g.viewStart + (juce::int64) ((double) x / width * g.span());
    s = juce::jlimit ((juce::int64) 0, (juce::int64) n, s);

    static constexpr double beatsPerStep[] = { 0.0, 0.0, 2.0, 1.0, 0.5, 0.25 };
    if (g.snapMode > 0 && g.snapMode <= 5 && n > 0)
    {
        // Mode 1 steps by whole bars and takes its size from the meter, so the first two table
        // entries are not used. Modes 2 to 5 run from two beats down to a quarter beat.
        const double beats = g.snapMode == 1 ? (double) g.beatsPerBar : beatsPerStep[g.snapMode];
        // A step under one sample leaves the position unsnapped. With step 22050, sample 50000 is
        // 2.27 steps and snaps to 44100; a grid point past the end is limited to n.
        const double step = g.beatLength() * beats;
        // Rounding the grid point, not the step, keeps far grid lines where the ruler draws them.
        if (step >= 1.0)
            s = juce::jlimit ((juce::int64) 0, (juce::int64) n, std::llround (std::llround ((double) s / step) * step));
    }
    return (int) s;
}

SwellEdit applySwellDrag (SwellMode mode, int sample, int numSamples, SwellEdit e)
{
    // Shrinking the kept part shortens the fade at the moving edge first, so the fades never meet.
    auto fitFades = [&e] (bool movingIn)
    {
        const int len = juce::jmax (e.trimOut - e.trimIn, 0);
        int& moving = movingIn ? e.fadeIn : e.fadeOut;
        int& other = movingIn ? e.fadeOut : e.fadeIn;
        // The other fade is limited first, so the upper limit for the moving one cannot go
        // negative. Moving trimIn from 0 to 700 with trimOut 1000, fadeIn 400 and fadeOut 200
        // leaves 300 samples: fadeOut stays 200 and fadeIn becomes 100.
        other = juce::jlimit (0, len, other);
        moving = juce::jlimit (0, len - other, moving);
    };

    // This is the length before the drag and serves only the fade cases; the trim cases measure
    // again in fitFades after the edge has moved.
    const int len = juce::jmax (e.trimOut - e.trimIn, 1);
    switch (mode)
    {
        case swellTrimIn:
            e.trimIn = juce::jlimit (0, juce::jmax (e.trimOut - 1, 0), sample);
            fitFades (true);
            break;
        case swellTrimOut:
            e.trimOut = juce::jmin (juce::jmax (sample, juce::jmin (e.trimIn + 1, numSamples)), numSamples);
            fitFades (false);
            break;
        case swellFadeIn:
            e.fadeOut = juce::jlimit (0, len, e.fadeOut);
            // A fade is a length measured from its edge, and it stops where the other fade begins.
            // With trimIn 100, trimOut 1100 and fadeOut 300, a drag to 1000 asks for 900 and gets
            // 700.
            e.fadeIn = juce::jlimit (0, len - e.fadeOut, sample - e.trimIn);
            break;
        case swellFadeOut:
            e.fadeIn = juce::jlimit (0, len, e.fadeIn);
            e.fadeOut = juce::jlimit (0, len - e.fadeIn, e.trimOut - sample);
            break;
        case swellNone:
            break;
    }
    return e;
}

bool movedFarEnoughToDrag (juce::Point<float> press, juce::Point<float> now)
{
    return juce::roundToInt (press.getDistanceFrom (now)) > kDragOutPixels;
}

std::vector<int> gridBeats (const SwellGrid& g)
{
    std::vector<int> beats;
    const double beat = g.beatLength();
    // Written as a negated test so that a NaN beat length is rejected too.
    if (! (beat >= 1.0) || g.numSamples < 1)
        return beats;
    // Part beats round up and the closing line is included: 4 beats over 1.1 bars gives count 5
    // and six entries. The cap bounds the size of the list.
    const int count = (int) std::ceil (juce::jmin (g.beatsPerBar * g.bars, 100000.0));
    beats.reserve ((size_t) count + 1);
    for (int k = 0; k <= count; ++k)
        beats.push_back ((int) (k * beat));
    return beats;
}

juce::String gridLabel (int k, int beatsPerBar)
{
    const int bpb = juce::jmax (beatsPerBar, 1);
    // Bars and beats count from 1: with four beats to the bar, k = 5 reads 2.2.
    return juce::String (k / bpb + 1) + "." + juce::String (k % bpb + 1);
}

GridSize swellGridSize (double hostBpm, int numerator, int denominator, double swellBarsSetting, bool swellPrinted, int swellLength, double swellRate)
{
    const int num = numerator > 0 ? numerator : 4;
    const int den = denominator > 0 ? denominator : 4;
    const double tempo = hostBpm > 1.0 ? hostBpm : 120.0;
    double bars = swellBarsSetting;
    // A printed swell is measured instead of taking the setting: 192000 samples at 48 kHz are 4 s,
    // which at 120 BPM in 4/4 makes 2 bars.
    if (swellPrinted)
    {
        const double secondsPerBar = 60.0 / tempo * (num * 4.0 / den);
        if (secondsPerBar > 0.0 && swellLength > 0 && swellRate > 0.0)
            bars = swellLength / swellRate / secondsPerBar;
    }
    if (! std::isfinite (bars))
        bars = 2.0;
    return { juce::jmax (bars, 0.0625), juce::jmax (num, 1) };
}

std::pair<int, int> zoomView (int viewStart, int viewEnd, int total, double factor)
{
    // The view shrinks to no less than 64 samples, unless the whole buffer is shorter than that.
    const double span = juce::jmin ((double) total, juce::jmax (64.0, (viewEnd - viewStart) * factor));
    const double centre = (viewStart + viewEnd) * 0.5;
    double s = centre - span * 0.5;
    // At an edge the view slides instead of shrinking: 0 to 200 of 1000 with factor 2 would start
    // at -100 and becomes 0 to 400.
    s = juce::jlimit (0.0, juce::jmax (0.0, total - span), s);
    const int start = (int) std::llround (s);
    return { start, juce::jmin (total, start + (int) std::llround (span)) };
}

// ---- Peaks and playheads ------------------------------------------------------------------

namespace
{
// The range must lie inside the buffer; both callers limit it before the call.
float columnPeak (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, from, to - from));
    return juce::jmin (peak, 1.0f);
}
} // namespace

std::vector<float> buildSourcePeaks (const juce::AudioBuffer<float>& buffer, int numSamples, int width)
{
    std::vector<float> peaks;
    if (numSamples < 1 || width < 1 || buffer.getNumSamples() < numSamples || buffer.getNumChannels() < 1)
        return peaks;

    const int step = juce::jmax (1, numSamples / width);
    peaks.reserve ((size_t) width);
    for (int i = 0; i < width; ++i)
    {
        const auto from = (juce::int64) i * step;
        // Audio shorter than the lane gives fewer peaks than pixels: 300 samples at width 800 use
        // step 1 and end after 300 columns.
        if (from >= numSamples)
            break;
        peaks.push_back (columnPeak (buffer, (int) from, (int) juce::jmin (from + step, (juce::int64) numSamples)));
    }
    return peaks;
}

std::vector<float> buildSwellPeaks (const juce::AudioBuffer<float>& buffer, int numSamples, int viewStart, int viewEnd, int width)
{
    std::vector<float> peaks;
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (numSamples < 1 || width < 1 || buffer.getNumChannels() < 1)
        return peaks;

    // The fractional step lets the columns span the whole view, also when zoomed in below one
    // sample per pixel.
    const double f = (double) juce::jmax (viewEnd - viewStart, 1) / width;
    peaks.reserve ((size_t) width);
    for (int i = 0; i < width; ++i)
    {
        const auto from = juce::jmax ((juce::int64) 0, (juce::int64) viewStart + (juce::int64) (i * f));
        if (from >= numSamples)
            break;
        // The extra sample keeps zoomed-in columns from being empty: at f = 0.25, column 1 covers
        // samples 0 to 1 of the view instead of 0 to 0.
        const auto to = juce::jmin ((juce::int64) numSamples, (juce::int64) viewStart + (juce::int64) ((i + 1) * f) + 1);
        peaks.push_back (to > from ? columnPeak (buffer, (int) from, (int) to) : 0.0f);
    }
    return peaks;
}

std::vector<float> stretchPeaks (const std::vector<float>& peaks, int width)
{
    std::vector<float> out;
    if (peaks.empty() || width < 1)
        return out;
    out.resize ((size_t) width);
    // Picks existing peaks without blending: stretching 300 peaks to 800 columns, column 400 takes
    // peak 150. Going to fewer columns skips peaks.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = peaks[juce::jmin (peaks.size() - 1, i * peaks.size() / out.size())];
    return out;
}

std::optional<int> playheadColumn (int position, int width, int numSamples, int viewStart, int viewEnd)
{
    // Both ends are inclusive, so a playhead at viewEnd gives column width, one past the last
    // pixel.
    if (numSamples < 1 || position < 0 || position > numSamples || position < viewStart || position > viewEnd)
        return std::nullopt;
    return sampleToX (position, width, viewStart, juce::jmax (viewEnd - viewStart, 1));
}

juce::Rectangle<int> playheadStrip (int column, int width, int height)
{
    // The strip reaches two pixels to each side of the column and is cut to the lane: column 800
    // in a lane 800 wide leaves pixels 798 and 799.
    return juce::Rectangle<int> (column - 2, 0, 5, height).getIntersection ({ 0, 0, width, height });
}
} // namespace lanes
