#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

// Level envelopes of the work in progress and of the live output.
// Message thread only: painting, measuring and the feed calls all happen there.

// A read-only view of planar float audio; the owner keeps it alive during the call.
struct EnvelopeSource
{
    const float* const* channels = nullptr;
    int numChannels = 0;
    int numSamples = 0;
};

// 900 peak points over [start, start + count): each point covers at least one
// sample and is limited to 1. Empty when count < 2, no channel is readable, or
// the range does not lie inside the buffer.
constexpr int kEnvelopePoints = 900;
std::vector<float> measureEnvelope (const EnvelopeSource& source, int start, int count);

class EvidenceScope : public juce::Component
{
public:
    // The feed fills exactly kFeedPoints values, oldest first.
    static constexpr int kFeedPoints = 512;

    struct Seg
    {
        const std::vector<float>* envelope = nullptr;
        double seconds = 0.0;
        juce::Colour colour;
        juce::String label;
    };

    EvidenceScope();

    std::function<void (float*)> feed;
    const int numPoints = kFeedPoints;
    std::vector<float> inputEnv, leadEnv, tailEnv;
    std::vector<float> liveEnv;
    double inputSeconds = 0.0, leadSeconds = 0.0, tailSeconds = 0.0;
    int segX[3] = { 0, 0, 0 };
    int segW[3] = { 0, 0, 0 };
    bool showLive = false;

    void paint (juce::Graphics&) override;

    static juce::String formatTime (double seconds);

    // Left edges and widths of the three clip-view layers for a plot W pixels wide starting at x = 8.
    static void layoutSegments (int plotWidth, const double seconds[3], int outX[3], int outW[3]);

private:
    struct Rows
    {
        int W, top, bottom, P, legendH, rulerH, L;
    };
    Rows rows() const;
    std::array<Seg, 3> segments() const;

    void drawLegend (juce::Graphics&, juce::Rectangle<int> area, const Seg* segs, int highlight) const;
    void drawEnvelope (juce::Graphics&, juce::Rectangle<int> r, const std::vector<float>& env, juce::Colour c);
    void drawIdleSegment (juce::Graphics&, juce::Rectangle<int> r, juce::Colour c, const juce::String& text);
    void paintLive (juce::Graphics&, const Rows&);
    void paintClip (juce::Graphics&, const Rows&);

    juce::Path scratchPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EvidenceScope)
};

// The simpler live envelope shown on the Vault page while Live Preverb runs.
class LiveScope : public juce::Component
{
public:
    LiveScope();

    std::function<void (float*)> feed;
    const int numPoints = EvidenceScope::kFeedPoints;
    std::vector<float> liveEnv;

    void paint (juce::Graphics&) override;

private:
    juce::Path scratchPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveScope)
};

// What the scope needs to know about the active source slot.
struct EvidenceSourceView
{
    EnvelopeSource buffer;
    const void* identity = nullptr; // the slot's buffer object; a new object means new audio
    juce::uint64 contentStamp = 0;  // changes whenever audio is loaded into the same buffer object
    int slotSamples = 0;
    int trimIn = 0, trimOut = 0;
    double slotRate = 0.0, sessionRate = 0.0;
};

// What the scope needs to know about the printed swell.
struct EvidenceSwellView
{
    bool renderBusyOrRequested = false;
    bool printed = false;
    EnvelopeSource buffer;
    int length = 0;
    int trimIn = 0, trimOut = 0;
    int landing = 0;
    double rate = 0.0;
};

// Measures the three clip-view layers into the scope. The INPUT layer is measured
// only when its selection changed; the swell layers on every call.
class EvidenceLayers
{
public:
    void refresh (const EvidenceSourceView& source, const EvidenceSwellView& swell, EvidenceScope& scope);

    int inputMeasurements() const { return inputMeasureCount; }

private:
    void refreshInput (const EvidenceSourceView&, EvidenceScope&);
    static void refreshSwell (const EvidenceSwellView&, EvidenceScope&);

    bool remembered = false;
    const void* lastIdentity = nullptr;
    juce::uint64 lastStamp = 0;
    int lastTrimIn = 0, lastLength = 0;
    double lastRate = 0.0;
    int inputMeasureCount = 0;
};
