#pragma once

#include "engines/EngineInterfaces.h"
#include "engines/layout/KnobLayouts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// One engine pass over a buffer, in place. The caller's knob values are copied,
// `adjust (label, value)` may change any labelled entry (labels compare without
// regard to case: the layout labels are the interface), then the engine is reset
// and given the copy. A mono buffer feeds its channel to both inputs and keeps
// the left output. Returns false when the cancel flag stopped the pass early.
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

    numFrames = juce::jmin (numFrames, buffer.getNumSamples());
    const int numChannels = buffer.getNumChannels();
    if (numChannels <= 0 || numFrames <= 0)
        return true;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int start = 0; start < numFrames; start += kCancelStride)
    {
        if (start > 0 && cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return false;
        const int end = juce::jmin (numFrames, start + kCancelStride);
        if (right != nullptr)
        {
            for (int i = start; i < end; ++i)
                engine->process (left[i], right[i], left[i], right[i]);
        }
        else
        {
            float unused = 0.0f;
            for (int i = start; i < end; ++i)
                engine->process (left[i], left[i], left[i], unused);
        }
    }
    return true;
}
