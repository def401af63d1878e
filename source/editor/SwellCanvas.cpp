/*
 * Shows a swell as a waveform lane under a beat ruler and lets the user move its trims and fades.
 * Trims are sample positions and fades are lengths measured inwards from them. Mouse drags and
 * marker edits meet in applyDragSample, which stores the result and calls the listeners, whereas
 * setEdit changes the same fields silently. New audio, view changes and resizes go through
 * rebuildPeaks, which refreshes the grid and the peaks that paint draws. The audio buffer is
 * borrowed, so it must stay alive until it is replaced or cleared.
 */
#include "SwellCanvas.h"

#include "DragOutZone.h"
#include "NanoUI.h"

namespace
{
const juce::Colour kLaneBody (0xFF141A18);
const juce::Colour kAmber (0xFFD9A441);
const juce::Colour kFadeBlue (0xFF7AD1FF);
const juce::Colour kGreenA (0xFF3AD17A);
const juce::Colour kAmberB (0xFFE2A44A);
const juce::Colour kLandRed (0xFFD1593A);
constexpr int kRuler = lanes::kRulerHeight;
} // namespace

// The marker order A, B, Fade In, Fade Out is the index used by markerValue, markerX and
// applyMarker; change them together.
SwellCanvas::SwellCanvas()
    : MarkerLane ({ { "A (swell start)", 'A', false }, { "B (swell end)", 'B', false }, { "Fade In", 'I', true }, { "Fade Out", 'O', true } })
{
    setTitle ("Swell lane");
    setDescription ("The printed swell with its trims A and B and its fades. Letters A, B, I and O pick a marker; arrow keys move it (Shift: one beat).");
    syncGrid();
}

// Takes a fresh copy of length, view and tempo settings. Call it after changing any of them, or
// the beats, markers and sample-to-pixel mapping stay on the old values.
void SwellCanvas::syncGrid()
{
    grid = { numSamples, viewStart, viewEnd, bars, beatsPerBar, snapMode };
    beats = lanes::gridBeats (grid);
    setBeat (grid.beatLength(), beatsPerBar);
    setRate (sampleRate);
    placeMarkers();
}

void SwellCanvas::setSwell (const juce::AudioBuffer<float>* buffer, int n, double rate)
{
    n = buffer != nullptr ? juce::jmax (n, 0) : 0;
    // At least 1, so that an empty swell still has a view with a non-zero span.
    const int total = juce::jmax (n, 1);
    // A new buffer or length shows the whole swell; the same buffer at the same length keeps the
    // user's zoom.
    if (buffer != source || n != numSamples)
    {
        viewStart = 0;
        viewEnd = total;
    }
    else
    {
        viewStart = juce::jlimit (0, total - 1, viewStart);
        viewEnd = juce::jmin (viewEnd, total) > viewStart ? juce::jmin (viewEnd, total) : viewStart + 1;
    }
    source = buffer;
    numSamples = n;
    sampleRate = rate;
    // Fits the existing trims and fades to the new length, so numSamples must be set first.
    setEdit (getEdit());
    rebuildPeaks();
    repaint();
}

void SwellCanvas::clearSwell()
{
    source = nullptr;
    numSamples = 0;
    // Cleared directly because rebuildPeaks would keep stretched old peaks while the buffer is
    // unreadable. Empty peaks make paint show the message and mouseDown ignore presses.
    peaks.clear();
    playhead = -1;
    syncGrid();
    repaint();
}

// Each limit depends on the one before, so the order matters. An end below 1 means the end of the
// swell: with 1000 samples, a start of 200, an end of 0 and a fade-in of 900 become 200, 1000 and
// 800. No listener is called.
void SwellCanvas::setEdit (lanes::SwellEdit e)
{
    trimIn = juce::jlimit (0, numSamples, e.trimIn);
    trimOut = juce::jlimit (trimIn, numSamples, e.trimOut < 1 ? numSamples : e.trimOut);
    fadeIn = juce::jlimit (0, trimOut - trimIn, e.fadeIn);
    fadeOut = juce::jlimit (0, trimOut - trimIn, e.fadeOut);
    placeMarkers();
    repaint();
}

void SwellCanvas::setCurves (int in, int out)
{
    fadeInCurve = in;
    fadeOutCurve = out;
    repaint();
}

void SwellCanvas::setGrid (double newBars, int newBeatsPerBar)
{
    // A NaN or infinite bar count becomes 2, and the floor of 1/16 bar keeps the beat length above
    // zero.
    bars = juce::jmax (std::isfinite (newBars) ? newBars : 2.0, 0.0625);
    beatsPerBar = juce::jmax (newBeatsPerBar, 1);
    syncGrid();
    repaint();
}

void SwellCanvas::setSnapMode (int mode)
{
    snapMode = juce::jlimit (0, 5, mode);
    syncGrid();
}

void SwellCanvas::setLanding (int sample)
{
    if (sample != landing)
    {
        landing = sample;
        repaint();
    }
}

void SwellCanvas::setPlayhead (int position)
{
    if (position == playhead)
        return;
    // Repaints only the strips around the old and new positions, so both must be worked out before
    // playhead changes. A position without a column in the view needs no repaint.
    for (const int p : { playhead, position })
        if (const auto col = lanes::playheadColumn (p, getWidth(), numSamples, viewStart, viewEnd))
            repaint (lanes::playheadStrip (*col, getWidth(), getHeight()));
    playhead = position;
}

void SwellCanvas::setEmptyText (const juce::String& text)
{
    if (text == emptyText)
        return;
    emptyText = text;
    if (peaks.empty())
        repaint();
}

void SwellCanvas::zoom (double factor)
{
    if (numSamples < 1)
        return;
    const auto v = lanes::zoomView (viewStart, viewEnd, numSamples, factor);
    setView (v.first, v.second);
}

void SwellCanvas::fit()
{
    if (numSamples >= 1)
        setView (0, juce::jmax (numSamples, 1));
}

void SwellCanvas::setView (int s, int e)
{
    viewStart = s;
    // Keeps at least one sample in view, because the span is used as a divisor.
    viewEnd = juce::jmax (e, s + 1);
    rebuildPeaks();
    repaint();
}

void SwellCanvas::rebuildPeaks()
{
    // Runs even when the buffer is unreadable, so that grid and markers still follow the view.
    syncGrid();
    if (! bufferReadable)
    {
        // The render thread may be rewriting the buffer: stretch the peaks we have instead.
        peaks = lanes::stretchPeaks (peaks, getWidth());
        return;
    }
    peaks = source != nullptr ? lanes::buildSwellPeaks (*source, numSamples, viewStart, viewEnd, getWidth()) : std::vector<float>();
}

// Only sets the flag. Stretched peaks stay on show until the next rebuild, for instance from
// setSwell, a zoom or a resize.
void SwellCanvas::setBufferReadable (bool readable)
{
    bufferReadable = readable;
}

void SwellCanvas::resized()
{
    rebuildPeaks();
}

int SwellCanvas::markerValue (int index) const
{
    const int values[] = { trimIn, trimOut, fadeIn, fadeOut };
    return values[juce::jlimit (0, 3, index)];
}

void SwellCanvas::applyMarker (int index, int value)
{
    // A fade's value is its length; its handle sits that far inside the trims.
    const int sample = index == 2 ? trimIn + value : index == 3 ? trimOut - value
                                                                : value;
    // Relies on the drag modes following swellTrimIn in marker order. With the end trim at 1000, a
    // fade-out length of 200 arrives here as sample 800.
    applyDragSample (lanes::swellTrimIn + index, juce::jlimit (0, numSamples, sample));
}

float SwellCanvas::markerX (int index) const
{
    const int positions[] = { trimIn, trimOut, trimIn + fadeIn, trimOut - fadeOut };
    return xOf (positions[juce::jlimit (0, 3, index)]);
}

// The width may still be 0 before the first layout.
double SwellCanvas::samplesPerPixel() const { return (double) grid.span() / juce::jmax (1, getWidth()); }

float SwellCanvas::xOf (int sample) const
{
    return (float) lanes::sampleToX (sample, getWidth(), viewStart, grid.span());
}

// Draws each fade as 24 straight segments, with gain 0 at the bottom and 1 at the top. In a lane
// 105 high these are y = 100 and y = 19, so a gain of 0.5 lands at 59.5. The fade-out runs its
// curve backwards, from 1 - t.
void SwellCanvas::paintEnvelope (juce::Graphics& g, float inX, float fadeInX, float fadeOutX, float outX) const
{
    const float h = (float) getHeight();
    const float bottom = h - 5.0f, top = 19.0f;
    juce::Path p;
    p.startNewSubPath (inX, bottom);
    for (int k = 1; k <= 24; ++k)
    {
        const float t = (float) k / 24.0f;
        p.lineTo (inX + (fadeInX - inX) * t, bottom + lanes::fadeCurve (fadeInCurve, t) * (top - bottom));
    }
    p.lineTo (fadeOutX, top);
    for (int k = 1; k <= 24; ++k)
    {
        const float t = (float) k / 24.0f;
        p.lineTo (fadeOutX + (outX - fadeOutX) * t, bottom + lanes::fadeCurve (fadeOutCurve, 1.0f - t) * (top - bottom));
    }
    g.setColour (juce::Colour (0xDD7AD1FF));
    g.strokePath (p, juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void SwellCanvas::paintRuler (juce::Graphics& g) const
{
    const int w = getWidth();
    g.setColour (juce::Colour (0xFF10120F));
    g.fillRect (0, 0, w, kRuler);
    g.setFont (NanoUI::labelFont (9.5f, false));

    // Beats other than bar starts get a label only when they are more than 26 pixels apart. A beat
    // of 24000 samples in a 480000-sample view is 40 pixels at width 800 and is labelled; at width
    // 400 it is 20 and is not.
    const double beatPixels = grid.beatLength() * w / grid.span();
    for (size_t k = 0; k < beats.size(); ++k)
    {
        const int s = beats[k];
        if (s < viewStart || s > viewEnd)
            continue;
        // Bars are counted from the start of the swell, so k must index the full beat list,
        // including beats outside the view.
        const bool barStart = (int) k % beatsPerBar == 0;
        const float x = xOf (s);
        g.setColour (barStart ? juce::Colour (0x99FFD9A4) : juce::Colour (0x44FFFFFF));
        g.fillRect (x, barStart ? 2.0f : 6.0f, 1.0f, barStart ? 13.0f : 9.0f);
        const juce::Rectangle<int> labelArea ((int) x + 2, 1, 36, 14);
        if ((barStart || beatPixels > 26.0) && g.clipRegionIntersects (labelArea))
        {
            g.setColour (barStart ? kAmber : juce::Colour (0x88FFFFFF));
            g.drawText (lanes::gridLabel ((int) k, beatsPerBar), labelArea, juce::Justification::centredLeft, false);
        }
    }
}

void SwellCanvas::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (kLaneBody);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    if (peaks.empty())
    {
        if (w > 0)
        {
            g.setColour (juce::Colour (0x18FFFFFF));
            g.fillRect (0, h / 2, w, 1);
        }
        g.setColour (juce::Colour (0x88FFD9A4));
        g.setFont (NanoUI::labelFont (13.0f, false));
        g.drawFittedText (emptyText, 20, 20, w - 40, h - 40, juce::Justification::centred, 3);
        return;
    }

    const float hf = (float) h, laneH = (float) (h - kRuler);
    const float inX = xOf (trimIn), outX = xOf (trimOut);
    const float fadeInX = xOf (trimIn + fadeIn), fadeOutX = xOf (trimOut - fadeOut);

    g.setColour (juce::Colour (0x22D9A441));
    g.fillRect (inX, (float) kRuler, outX - inX, laneH);

    if (h >= 16)
        for (size_t k = 0; k < beats.size(); ++k)
            if (beats[k] >= viewStart && beats[k] <= viewEnd)
            {
                g.setColour ((int) k % beatsPerBar == 0 ? juce::Colour (0x33FFFFFF) : juce::Colour (0x14FFFFFF));
                g.fillRect (xOf (beats[k]), (float) kRuler, 1.0f, laneH);
            }

    const auto clip = g.getClipBounds();
    // Draws only the columns being repainted, which keeps playhead strips cheap, and stops at the
    // end of peaks in case their count differs from the width.
    const int first = juce::jmax (0, clip.getX()), last = juce::jmin ((int) peaks.size(), clip.getRight());
    const float mid = laneH * 0.5f + (float) kRuler;
    // Two passes let the colour be set once each: the first draws the columns between the trims,
    // the second the dimmer ones outside.
    for (int pass = 0; pass < 2; ++pass)
    {
        g.setColour (pass == 0 ? kAmber : juce::Colour (0x40916B2A));
        for (int x = first; x < last; ++x)
        {
            const bool inside = (float) x >= inX && (float) x <= outX;
            // A peak of 1.0 reaches 44 pixels either side of the middle in a lane of 100, leaving
            // a margin at both edges.
            const float half = peaks[(size_t) x] * 0.44f * laneH;
            if (half > 0.0f && inside == (pass == 0))
                g.drawVerticalLine (x, mid - half, mid + half);
        }
    }

    g.setColour (juce::Colour (0x1CFFFFFF));
    if (fadeInX > inX)
        g.fillRect (inX, (float) kRuler, fadeInX - inX, laneH);
    if (outX > fadeOutX)
        g.fillRect (fadeOutX, (float) kRuler, outX - fadeOutX, laneH);

    paintEnvelope (g, inX, fadeInX, fadeOutX, outX);

    for (const float x : { fadeInX, fadeOutX })
    {
        if (h > 19)
        {
            g.setColour (juce::Colour (0x557AD1FF));
            g.fillRect (x, 19.0f, 1.0f, hf - 19.0f);
        }
        juce::Path tri;
        tri.addTriangle (x - 8.0f, 16.0f, x + 8.0f, 16.0f, x, 31.0f);
        g.setColour (kFadeBlue);
        g.fillPath (tri);
        g.setColour (juce::Colour (0xFF0E1416));
        g.fillRect (x - 2.0f, 20.0f, 4.0f, 4.0f);
    }

    if (playhead >= viewStart && playhead <= viewEnd && playhead <= numSamples)
    {
        g.setColour (juce::Colours::white);
        g.fillRect (xOf (playhead) - 0.5f, (float) kRuler, 1.5f, laneH);
    }

    auto marker = [&] (float x, juce::Colour c, const char* letter)
    {
        g.setColour (c);
        if (h > kRuler)
            g.fillRect (x, (float) kRuler, 1.0f, laneH);
        g.fillRect (x - 9.0f, hf - 15.0f, 18.0f, 15.0f);
        g.setColour (kLaneBody);
        g.setFont (NanoUI::labelFont (11.0f, false));
        g.drawText (letter, juce::Rectangle<float> (x - 9.0f, hf - 15.0f, 18.0f, 15.0f), juce::Justification::centred, false);
    };
    marker (inX, kGreenA, "A");
    marker (outX, kAmberB, "B");

    // A landing outside the swell is drawn at the end trim.
    const int land = landing < 0 || landing > numSamples ? trimOut : landing;
    const float lx = xOf (land);
    g.setColour (kLandRed.withAlpha ((juce::uint8) 0xD9));
    g.fillRect (lx - 0.75f, (float) kRuler, 1.5f, laneH);
    // The tag is 62 wide and sits 2 left of the line, but never closer than 2 to the lane's left
    // edge: a line at x = 30 would give -34, so the tag stays at 2 and overlaps the line.
    const float tagX = juce::jmax (2.0f, lx - 64.0f);
    g.setColour (kLandRed);
    g.fillRect (tagX, hf - 14.0f, 62.0f, 13.0f);
    g.setColour (juce::Colour (0xFF14171A));
    g.setFont (NanoUI::labelFont (9.0f, true));
    g.drawText ("LANDING >", juce::Rectangle<float> (tagX, hf - 14.0f, 62.0f, 13.0f), juce::Justification::centred, false);

    // Painted last so that the ruler band stays on top of whatever reaches into it.
    paintRuler (g);
}

void SwellCanvas::applyDrag (float x)
{
    applyDragSample (dragMode, lanes::swellSampleAt (x, getWidth(), grid));
}

// Common end of mouse and marker edits. Trim listeners hear only trim moves, but fades are
// reported after every edit, because their limits depend on the trims. Markers are not re-placed
// here; for a mouse drag, mouseUp does that.
void SwellCanvas::applyDragSample (int mode, int sample)
{
    const auto e = lanes::applySwellDrag ((lanes::SwellMode) mode, sample, numSamples, getEdit());
    trimIn = e.trimIn;
    trimOut = e.trimOut;
    fadeIn = e.fadeIn;
    fadeOut = e.fadeOut;

    if (mode == lanes::swellTrimIn || mode == lanes::swellTrimOut)
        if (onTrimChanged)
            onTrimChanged (trimIn, trimOut);
    if (onFadesChanged)
        onFadesChanged (fadeIn, fadeOut);
    repaint();
}

// Decides what the whole press will do: open a fade menu, move a marker or arm a drag-out.
// mouseDrag and mouseUp then act on dragMode and dragArmed alone.
void SwellCanvas::mouseDown (const juce::MouseEvent& e)
{
    if (peaks.empty())
        return;
    pressPosition = e.position;
    const bool popup = e.mods.isPopupMenu() || e.mods.isCtrlDown();
    const auto press = lanes::pickSwellHandle (e.position.x, e.position.y, popup, getWidth(), grid, getEdit());
    dragMode = press.mode;
    dragArmed = press.armDragOut;

    if (press.menuFor >= 0)
    {
        if (onFadeMenu)
            onFadeMenu (press.menuFor);
        return;
    }
    if (dragMode != lanes::swellNone)
    {
        selectMarker (dragMode - lanes::swellTrimIn);
        // The gesture opens before the first change, so every value of the drag falls between
        // onGesture (true) and the onGesture (false) in mouseUp.
        if (onGesture)
            onGesture (true);
        // The marker takes the pointer's position at once, so a click without movement is also an
        // edit.
        applyDrag (e.position.x);
    }
}

void SwellCanvas::mouseDrag (const juce::MouseEvent& e)
{
    // A marker drag takes precedence; a file drag-out starts only from a press that picked no
    // marker.
    if (dragMode != lanes::swellNone)
    {
        applyDrag (e.position.x);
        return;
    }
    if (! dragArmed || dragging || ! getDragFile || ! lanes::movedFarEnoughToDrag (pressPosition, e.position))
        return;

    dragArmed = false; // one attempt per press: each attempt may render and write a file
    startFileDragOut (*this, getDragFile(), dragging);
}

void SwellCanvas::mouseUp (const juce::MouseEvent&)
{
    // Tests dragMode before it is reset below, otherwise the gesture would never be closed.
    if (dragMode != lanes::swellNone && onGesture)
        onGesture (false);
    dragMode = lanes::swellNone;
    placeMarkers();
    dragArmed = false;
}

void SwellCanvas::mouseMove (const juce::MouseEvent& e)
{
    auto shape = juce::MouseCursor::NormalCursor;
    if (! peaks.empty() && e.position.y >= kRuler)
    {
        // Within the grab distance of a handle the resize cursor appears. The upper zone tests
        // only the fade handles and the area below it only the trims, so a trim line gives no
        // resize cursor near the top.
        const auto near = [&] (int s)
        { return std::abs (e.position.x - xOf (s)) <= lanes::kSwellGrabPixels; };
        if (e.position.y <= lanes::kFadeHandleZone)
            shape = near (trimIn + fadeIn) || near (trimOut - fadeOut) ? juce::MouseCursor::LeftRightResizeCursor : shape;
        else if (near (trimIn) || near (trimOut))
            shape = juce::MouseCursor::LeftRightResizeCursor;
        else if (getDragFile)
            shape = juce::MouseCursor::DraggingHandCursor;
    }
    setMouseCursor (shape);
}
