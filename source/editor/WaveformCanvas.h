#pragma once

#include "LaneMaths.h"
#include "MarkerLane.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The source lane: peak columns of the active source with the A (trim in), B (trim out) and TAIL
// points, and a drop target for audio files. Message thread only. It reads the displayed buffer
// only when its peaks are rebuilt (on a new source or width), never while painting; the owner
// keeps the buffer alive and unchanged between setSource calls.
class WaveformCanvas : public MarkerLane,
                       public juce::FileDragAndDropTarget
{
public:
    WaveformCanvas();

    std::function<void (int, int)> onSelectionChanged; // (trim in, trim out)
    std::function<void (int)> onTailChanged; // TAIL relative to trim in
    std::function<void (const juce::StringArray&)> onFilesDropped;

    /** Shows a buffer (not owned) with its whole take selected, TAIL on B, and builds the peaks. */
    void setSource (const juce::AudioBuffer<float>* buffer, int numSamples, double sampleRate);
    /** Nothing to show: the empty text appears. */
    void clearSource();
    /** The selection as stored elsewhere, without reporting it back. */
    void setSelection (int trimIn, int trimOut, int tail);
    /** Moves the playhead (-1 for none), repainting only the strips it leaves and enters. */
    void setPlayhead (int position);
    void setEmptyText (const juce::String&);
    void rebuildPeaks();

    int getNumSamples() const { return numSamples; }
    double getSampleRate() const { return sampleRate; }
    lanes::SourceSelection getSelection() const { return { trimIn, trimOut, tailStart }; }
    int getPlayhead() const { return playhead; }
    bool hasPeaks() const { return peaksValid && ! peaks.empty(); }
    const std::vector<float>& getPeaks() const { return peaks; }
    bool isDragHovering() const { return dragHover; }

    static bool isAudioFile (const juce::String& path);

    void paint (juce::Graphics&) override;
    void resized() override;
    int markerValue (int index) const override;
    bool hasMarkers() const override { return numSamples > 0; }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

private:
    void applyDrag (float x);
    void applyDragSample (int mode, int sample);
    void applyMarker (int index, int value) override;
    float markerX (int index) const override;
    double samplesPerPixel() const override;
    int xOf (int sample) const;

    const juce::AudioBuffer<float>* source = nullptr;
    int numSamples = 0;
    double sampleRate = 44100.0;
    std::vector<float> peaks;
    int trimIn = 0, trimOut = 0, tailStart = 0;
    int dragMode = lanes::sourceNone;
    int playhead = -1;
    bool peaksValid = false;
    int peaksWidth = 0;
    bool dragHover = false;
    juce::String emptyText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCanvas)
};
