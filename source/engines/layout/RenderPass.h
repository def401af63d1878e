#pragma once

#include "engines/EngineInterfaces.h"
#include "engines/layout/KnobLayouts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The start of an engine pass: the caller's knob values are copied,
// `adjust (label, value)` may change any labelled entry (labels compare without
// regard to case: the layout labels are the interface), then the engine is
// reset and given the copy.
template <typename Engine, typename Layout, typename Adjust>
void startEnginePass (Engine* engine, const Layout& layout, const float* knobValues, Adjust&& adjust)
{
    float params[16] {};
    const int numKnobs = juce::jmin (layout.size(), 16);
    for (int i = 0; i < numKnobs; ++i)
    {
        params[i] = knobValues[i];
        const auto& label = layout.getReference (i).label;
        if (label.isNotEmpty())
            adjust (label, params[i]);
    }
    engine->reset();
    engine->setParams (params);
}

// Frames [start, end) of a started pass, in place. A mono buffer feeds its
// channel to both inputs and keeps the left output. Passes run in pieces give
// the same samples as one run over the whole range.
// The same on raw channels (right null for mono): for a thread that must not
// touch the buffer object another thread reads.
template <typename Engine>
void processEngineFrames (Engine* engine, float* left, float* right, int start, int end)
{
    if (engine == nullptr || left == nullptr || start >= end)
        return;
    if (right != nullptr)
    {
        engine->processBlock (left + start, right + start, end - start);
    }
    else
    {
        float unused = 0.0f;
        for (int i = start; i < end; ++i)
            engine->process (left[i], left[i], left[i], unused);
    }
}

template <typename Engine>
void processEngineFrames (Engine* engine, juce::AudioBuffer<float>& buffer, int start, int end)
{
    end = juce::jmin (end, buffer.getNumSamples());
    if (buffer.getNumChannels() <= 0)
        return;
    processEngineFrames (engine, buffer.getWritePointer (0), buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr, start, end);
}

// One whole engine pass over a buffer, in place (see startEnginePass).
// Returns false when the cancel flag stopped the pass early.
template <typename Engine, typename Layout, typename Adjust>
bool runEnginePass (Engine* engine,
    const Layout& layout,
    const float* knobValues,
    juce::AudioBuffer<float>& buffer,
    int numFrames,
    const std::atomic<bool>* cancel,
    Adjust&& adjust)
{
    if (engine == nullptr)
        return true; // flavor "Off": the buffer stays as it is

    constexpr int kCancelStride = 65536;
    startEnginePass (engine, layout, knobValues, adjust);
    numFrames = juce::jmin (numFrames, buffer.getNumSamples());
    for (int start = 0; start < numFrames; start += kCancelStride)
    {
        if (start > 0 && cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return false;
        processEngineFrames (engine, buffer, start, juce::jmin (numFrames, start + kCancelStride));
    }
    return true;
}
