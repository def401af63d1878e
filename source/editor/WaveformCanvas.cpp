/*
 * Draws the source waveform with its A, B and TAIL markers and lets the user move them or drop
 * files on the lane. setSource and resized cache one peak per pixel column, and paint reads that
 * cache instead of the audio. Mouse drags and marker moves both end in applyDragSample, which
 * stores the new selection and then calls a callback, whereas setSelection stores values without
 * reporting them. The audio buffer is held by pointer and read again when the width changes, so it
 * must outlive its use here.
 */
#include "WaveformCanvas.h"

#include "DropImport.h"
#include "NanoUI.h"

namespace
{
const juce::Colour kLaneBody (0xFF14171A);
const juce::Colour kBlue (0xFF3AA0DD);
const juce::Colour kPeakOutside (0x402A6F96);
const juce::Colour kGreenA (0xFF3AD17A);
const juce::Colour kAmberB (0xFFE2A44A);
const juce::Colour kTailRed (0xFFD1593A);
const juce::Colour kCentreLine (0x18FFFFFF);
} // namespace

// The order of these markers is a contract: markerValue reads them by index, and applyMarker and
// mouseDown convert between index and drag mode by adding or subtracting lanes::sourceTrimIn.
WaveformCanvas::WaveformCanvas()
    : MarkerLane ({ { "A (selection start)", 'A', false }, { "B (selection end)", 'B', false }, { "TAIL", 'T', false } })
{
    setTitle ("Source lane");
    setDescription ("The source with its selection: A, B and TAIL. Letters A, B and T pick a marker; arrow keys move it (Shift: one beat).");
    setOpaque (false);
}

bool WaveformCanvas::isAudioFile (const juce::String& path)
{
    // The leading :: selects the free function; without it this method would call itself.
    return ::isAudioFile (path);
}

// A null buffer counts as 0 samples. A new source starts fully selected with TAIL at its end, so
// an earlier selection has to be set again afterwards. The playhead is left as it was.
void WaveformCanvas::setSource (const juce::AudioBuffer<float>* buffer, int n, double rate)
{
    source = buffer;
    numSamples = buffer != nullptr ? juce::jmax (n, 0) : 0;
    sampleRate = rate;
    setRate (rate);
    trimIn = 0;
    trimOut = numSamples;
    tailStart = numSamples;
    rebuildPeaks();
    placeMarkers();
    repaint();
}

void WaveformCanvas::clearSource()
{
    source = nullptr;
    numSamples = 0;
    trimIn = trimOut = tailStart = 0;
    peaks.clear();
    peaksValid = false;
    playhead = -1;
    placeMarkers();
    repaint();
}

// Each limit depends on the value clamped before it, so the order matters and A <= TAIL <= B holds
// afterwards. With 1000 samples, (800, 500, 900) becomes 800, 800, 800.
void WaveformCanvas::setSelection (int in, int out, int tail)
{
    trimIn = juce::jlimit (0, numSamples, in);
    trimOut = juce::jlimit (trimIn, numSamples, out);
    tailStart = juce::jlimit (trimIn, trimOut, tail);
    placeMarkers();
    repaint();
}

void WaveformCanvas::setPlayhead (int position)
{
    if (position == playhead)
        return;
    // Both the old and the new strip are repainted, which erases the previous line without
    // redrawing the whole lane. The old position is needed here, so playhead is assigned only
    // after the loop.
    for (const int p : { playhead, position })
        if (const auto col = lanes::playheadColumn (p, getWidth(), numSamples, 0, numSamples))
            repaint (lanes::playheadStrip (*col, getWidth(), getHeight()));
    playhead = position;
}

void WaveformCanvas::setEmptyText (const juce::String& text)
{
    if (text == emptyText)
        return;
    emptyText = text;
    // The text is drawn only while there are no peaks, so otherwise a change needs no repaint.
    if (! hasPeaks())
        repaint();
}

void WaveformCanvas::rebuildPeaks()
{
    // The width is remembered so that resized can skip the scan of the audio when only the height
    // changes; paint scales the peaks to the height itself.
    peaksWidth = getWidth();
    peaks = source != nullptr ? lanes::buildSourcePeaks (*source, numSamples, peaksWidth) : std::vector<float>();
    peaksValid = ! peaks.empty();
}

void WaveformCanvas::resized()
{
    MarkerLane::resized();
    if (getWidth() != peaksWidth)
        rebuildPeaks();
}

int WaveformCanvas::xOf (int sample) const
{
    return numSamples < 1 ? 0 : lanes::sampleToX (sample, getWidth(), 0, numSamples);
}

void WaveformCanvas::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (kLaneBody);
    g.fillRoundedRectangle (bounds, 6.0f);
    if (dragHover)
    {
        g.setColour (juce::Colour (0x333AA0DD));
        g.fillRoundedRectangle (bounds, 6.0f);
        g.setColour (kBlue);
        g.drawRoundedRectangle (bounds.reduced (1.0f), 6.0f, 2.0f);
    }

    auto centreLine = [&]
    {
        if (w > 0)
        {
            g.setColour (kCentreLine);
            g.fillRect (0, h / 2, w, 1);
        }
    };

    if (! hasPeaks())
    {
        centreLine();
        g.setColour (juce::Colour (0xAA3AA0DD));
        g.setFont (NanoUI::labelFont (14.0f, true));
        g.drawFittedText (emptyText, 20, 20, w - 40, h - 40, juce::Justification::centred, 3);
        return;
    }

    const int ax = xOf (trimIn), bx = xOf (trimOut);
    g.setColour (juce::Colour (0x223AA0DD));
    g.fillRect ((float) ax, 0.0f, (float) (bx - ax), (float) h);
    centreLine();

    // Vertical lines are the renderer's cheapest shape; only the columns being repainted are drawn.
    const auto clip = g.getClipBounds();
    // The range is limited to the cached peaks as well as the clip, so the index stays valid. A
    // playhead move therefore redraws just a few columns.
    const int first = juce::jmax (0, clip.getX()), last = juce::jmin ((int) peaks.size(), clip.getRight());
    const float mid = h * 0.5f;
    // The first pass draws the columns from A to B inclusive, the second those outside, so the
    // colour is set once per pass. A peak of 1.0 covers 92 percent of the height, centred on the
    // middle line.
    for (int pass = 0; pass < 2; ++pass)
    {
        g.setColour (pass == 0 ? kBlue : kPeakOutside);
        for (int x = first; x < last; ++x)
        {
            const bool inside = x >= ax && x <= bx;
            const float half = peaks[(size_t) x] * 0.46f * (float) h;
            if (half > 0.0f && inside == (pass == 0))
                g.drawVerticalLine (x, mid - half, mid + half);
        }
    }

    if (playhead >= 0 && playhead <= numSamples)
    {
        g.setColour (juce::Colours::white);
        g.fillRect ((float) w * (float) playhead / (float) numSamples - 0.5f, 0.0f, 1.5f, (float) h);
    }

    auto marker = [&] (int x, juce::Colour c, const char* letter)
    {
        g.setColour (c);
        g.fillRect (x, 0, 1, h);
        g.fillRect (x - 9, 0, 18, 15);
        g.setColour (kLaneBody);
        g.setFont (NanoUI::labelFont (11.0f, false));
        g.drawText (letter, x - 9, 0, 18, 15, juce::Justification::centred, false);
    };
    marker (ax, kGreenA, "A");
    marker (bx, kAmberB, "B");

    const float tx = (float) w * (float) tailStart / (float) juce::jmax (numSamples, 1);
    g.setColour (kTailRed.withAlpha ((juce::uint8) 0xD9));
    // Dashes of 4 pixels with gaps of 3 set TAIL apart from the solid A and B lines.
    for (int y = 0; y < h; y += 7)
        g.fillRect (tx - 0.75f, (float) y, 1.5f, 4.0f);
    // The tag is centred on the line but kept inside the lane: at a width of 600 with the line at
    // 590, it starts at 534 instead of 557. The inner jmax keeps the range valid in a lane
    // narrower than the tag.
    const int tagX = juce::jlimit (0, juce::jmax (0, w - 66), (int) tx - 33);
    g.setColour (kTailRed);
    g.fillRect (tagX, h - 15, 66, 15);
    // The time is counted from A, not from the start of the source: A at 48000 and TAIL at 72000
    // at 48000 Hz show 500 ms. The lower bound of 1.0 avoids dividing by a zero rate.
    const auto ms = (juce::int64) ((double) (tailStart - trimIn) / juce::jmax (sampleRate, 1.0) * 1000.0);
    g.setColour (kLaneBody);
    g.setFont (NanoUI::labelFont (10.0f, true));
    g.drawText ("TAIL " + juce::String (ms) + " ms", tagX, h - 15, 66, 15, juce::Justification::centred, false);
}

void WaveformCanvas::applyDrag (float x)
{
    applyDragSample (dragMode, lanes::sourceSampleAt (x, getWidth(), numSamples));
}

int WaveformCanvas::markerValue (int index) const
{
    return index == 0 ? trimIn : index == 1 ? trimOut
                                            : tailStart;
}

// Shares the mouse path, so the same callbacks fire, but onGesture is not called here.
void WaveformCanvas::applyMarker (int index, int value)
{
    applyDragSample (lanes::sourceTrimIn + index, juce::jmin (value, numSamples));
}

float WaveformCanvas::markerX (int index) const { return (float) xOf (markerValue (index)); }

double WaveformCanvas::samplesPerPixel() const { return (double) numSamples / juce::jmax (1, getWidth()); }

// All three positions are taken back from the result, yet only one callback runs. TAIL is reported
// relative to A, so TAIL at 72000 with A at 48000 sends 24000; other modes send A and B as
// absolute positions and leave TAIL out.
void WaveformCanvas::applyDragSample (int mode, int sample)
{
    const auto before = getSelection();
    const auto after = lanes::applySourceDrag ((lanes::SourceMode) mode, sample, numSamples, before);
    trimIn = after.trimIn;
    trimOut = after.trimOut;
    tailStart = after.tail;

    if (mode == lanes::sourceTail)
    {
        if (onTailChanged)
            onTailChanged (tailStart - trimIn);
    }
    else if (onSelectionChanged)
        onSelectionChanged (trimIn, trimOut);
    repaint();
}

void WaveformCanvas::mouseDown (const juce::MouseEvent& e)
{
    if (peaks.empty())
        return;
    dragMode = lanes::pickSourceHandle (e.position.x, e.position.y, getWidth(), getHeight(), numSamples, getSelection());
    if (dragMode != lanes::sourceNone)
    {
        selectMarker (dragMode - lanes::sourceTrimIn);
        // The gesture is announced before the first change, so a listener can prepare before
        // values arrive. The mode picked here stays in force until mouseUp.
        if (onGesture)
            onGesture (true);
    }
    applyDrag (e.position.x);
}

void WaveformCanvas::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode != lanes::sourceNone)
        applyDrag (e.position.x);
}

void WaveformCanvas::mouseUp (const juce::MouseEvent&)
{
    // The end is reported before the mode is cleared, because the mode tells whether a start was
    // sent. The markers are placed once here, since applyDragSample does not do it during the
    // drag.
    if (dragMode != lanes::sourceNone && onGesture)
        onGesture (false);
    dragMode = lanes::sourceNone;
    placeMarkers();
}

void WaveformCanvas::mouseMove (const juce::MouseEvent& e)
{
    // Any press moves a point, so the resize cursor only marks where a point sits under it.
    bool nearPoint = false;
    if (hasPeaks())
        for (const int s : { trimIn, trimOut, tailStart })
            nearPoint = nearPoint || std::abs (e.position.x - (float) xOf (s)) <= lanes::kSourceGrabPixels;
    setMouseCursor (nearPoint ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

// One audio file is enough to accept the drag, and filesDropped passes on the whole list, so the
// receiver must expect other files in it.
bool WaveformCanvas::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (isAudioFile (f))
            return true;
    return false;
}

void WaveformCanvas::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void WaveformCanvas::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void WaveformCanvas::filesDropped (const juce::StringArray& files, int, int)
{
    // The highlight is cleared before the callback runs, so it does not depend on what the
    // receiver does with the files.
    dragHover = false;
    repaint();
    if (onFilesDropped)
        onFilesDropped (files);
}
