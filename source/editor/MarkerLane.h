#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// What the source and swell lanes share for the keyboard and for assistive technology: named
// markers (A, B, TAIL, fade lengths) that can be selected, moved by arrow keys (one pixel's worth
// of samples; with Shift one beat) and read or set as values in bar.beat and milliseconds. Each
// marker is an invisible child that carries its own accessibility handler. Every move made here
// goes through the lane's own drag rules and is reported as one gesture. Message thread only.
class MarkerLane : public juce::Component
{
public:
    struct Marker
    {
        juce::String name; // the accessible title, e.g. "A (start)"
        juce::juce_wchar key; // the letter that selects it
        bool isLength; // a fade: the value is a length, not a position
    };

    explicit MarkerLane (std::vector<Marker>);
    ~MarkerLane() override;

    std::function<void (bool)> onGesture; // true as a marker move starts, false as it ends

    int getNumMarkers() const { return (int) markers.size(); }
    const Marker& getMarker (int index) const { return markers[(size_t) index]; }
    int getSelectedMarker() const { return selected; }
    void selectMarker (int index);

    /** The marker's value in samples: its position, or its length for a fade. */
    virtual int markerValue (int index) const = 0;
    /** Whether the lane shows anything whose markers can move. */
    virtual bool hasMarkers() const = 0;
    double getSampleRate() const { return markerRate; }

    /** Moves a marker as the user would: the lane's drag rules, reported as one gesture. */
    void setMarkerByUser (int index, int value);
    /** "2.3, 1250 ms" (a position) or "180 ms" (a length). */
    juce::String markerText (int index) const;
    /** Accepts milliseconds ("1250", "1250 ms") or, for a position, "bar.beat" ("2.3"). */
    bool setMarkerFromText (int index, const juce::String& text);
    /** Samples per beat and beats per bar for bar.beat texts and Shift steps (0: no tempo). */
    void setBeat (double beatSamples, int beatsPerBar);

    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

protected:
    /** Puts the marker at `value` samples through the lane's drag rules and reports it. */
    virtual void applyMarker (int index, int value) = 0;
    /** The x of a marker, for the invisible child that stands for it. */
    virtual float markerX (int index) const = 0;
    /** Samples one pixel covers at the current view. */
    virtual double samplesPerPixel() const = 0;
    void setRate (double sampleRate) { markerRate = sampleRate > 0.0 ? sampleRate : 44100.0; }
    /** Keeps the marker children over their markers; call after markers move. */
    void placeMarkers();
    /** Screen readers hear that the marker values changed. */
    void announceMarkers();

private:
    class Handle;

    std::vector<Marker> markers;
    std::vector<std::unique_ptr<Handle>> handles;
    int selected = 0;
    double markerRate = 44100.0, beatLength = 0.0;
    int barBeats = 4;

    JUCE_DECLARE_NON_COPYABLE (MarkerLane)
};
