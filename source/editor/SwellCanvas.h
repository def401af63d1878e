#pragma once

#include "LaneMaths.h"
#include "MarkerLane.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The swell lane: the printed swell inside a zoomable view with a bar/beat ruler and grid, its
// own A/B trim, two fade handles with their curve shapes, grid snap, the landing marker and a
// drag-out of the printed file. Message thread only. The displayed buffer (not owned) is read
// only when peaks are rebuilt (new swell, view or width), never while painting.
class SwellCanvas : public MarkerLane
{
public:
    SwellCanvas();

    std::function<void (int, int)> onTrimChanged; // (trim in, trim out)
    std::function<void (int, int)> onFadesChanged; // (fade-in length, fade-out length)
    std::function<juce::File()> getDragFile; // written on demand when a drag-out starts
    std::function<void (int)> onFadeMenu; // 0 fade-in handle, 1 fade-out handle

    /** Shows a swell. The view resets to the whole swell when the buffer or its length changed
        since the last call, otherwise it is kept (limited to the swell). Builds the peaks. */
    void setSwell (const juce::AudioBuffer<float>* buffer, int numSamples, double sampleRate);
    /** No swell: the empty text appears. */
    void clearSwell();
    /** Trims and fades as stored; trims are limited to the swell, each fade to the kept part. */
    void setEdit (lanes::SwellEdit);
    void setCurves (int fadeInCurve, int fadeOutCurve);
    void setGrid (double bars, int beatsPerBar);
    void setSnapMode (int mode);
    /** Where the swell lands; negative or beyond the swell means at trim out. */
    void setLanding (int sample);
    /** Moves the playhead (-1 for none), repainting only the strips it leaves and enters. */
    void setPlayhead (int position);
    void setEmptyText (const juce::String&);

    /** Zooms around the centre (factor < 1 zooms in) or shows the whole swell; rebuilds peaks. */
    void zoom (double factor);
    void fit();
    void setView (int viewStart, int viewEnd);
    void rebuildPeaks();
    /** While false (a render owns the swell buffer) the lane never reads the buffer: a resize
        stretches the peaks it has. */
    void setBufferReadable (bool readable);

    int getNumSamples() const { return numSamples; }
    double getSampleRate() const { return sampleRate; }
    lanes::SwellEdit getEdit() const { return { trimIn, trimOut, fadeIn, fadeOut }; }
    std::pair<int, int> getView() const { return { viewStart, viewEnd }; }
    const lanes::SwellGrid& getGrid() const { return grid; }
    int getPlayhead() const { return playhead; }
    bool hasPeaks() const { return ! peaks.empty(); }
    const std::vector<float>& getPeaks() const { return peaks; }
    bool isDraggingOut() const { return dragging; }

    void paint (juce::Graphics&) override;
    void resized() override;
    int markerValue (int index) const override;
    bool hasMarkers() const override { return numSamples > 0 && ! peaks.empty(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

private:
    void applyDrag (float x);
    void applyDragSample (int mode, int sample);
    void applyMarker (int index, int value) override;
    float markerX (int index) const override;
    double samplesPerPixel() const override;
    void syncGrid();
    float xOf (int sample) const;
    void paintEnvelope (juce::Graphics&, float inX, float fadeInX, float fadeOutX, float outX) const;
    void paintRuler (juce::Graphics&) const;

    const juce::AudioBuffer<float>* source = nullptr;
    int numSamples = 0;
    double sampleRate = 44100.0;
    std::vector<float> peaks;
    int trimIn = 0, trimOut = 0, fadeIn = 0, fadeOut = 0;
    int fadeInCurve = 0, fadeOutCurve = 0;
    int viewStart = 0, viewEnd = 1;
    double bars = 2.0;
    int beatsPerBar = 4;
    int snapMode = 0;
    int dragMode = lanes::swellNone;
    int playhead = -1;
    int landing = -1;
    bool dragArmed = false, dragging = false;
    bool bufferReadable = true;
    juce::String emptyText;

    lanes::SwellGrid grid;
    std::vector<int> beats; // grid positions, rebuilt with the grid
    juce::Point<float> pressPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwellCanvas)
};
