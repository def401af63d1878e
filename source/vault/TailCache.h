#pragma once

#include "core/ChainInputs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <vector>

// Everything a swell's forward tail, its render length and its delay layer are
// made from: two renders of the same recipe leave the same samples.
struct TailRecipe
{
    double rate = 0.0;
    ChainInputs inputs; // as the passes read them
    juce::uint64 selection = 0; // the selection's samples, hashed before the pitch stage
    int selLen = 0, routing = 0, workLen = 0, swellLen = 0, tailOff = 0, ringout = 0;
    float pitch = 0.0f;
    bool fitting = false, shortcuts = false, helper = false, layer = false;

    bool operator== (const TailRecipe&) const = default;
};

// The tails of the last renders, newest first, so going back to a setting, an
// undo or another source slot finds its tail made. Bounded in bytes; the
// oldest goes first. Threads: whoever holds the render lock.
class TailCache
{
public:
    static constexpr int kMaxEntries = 16;

    // Room for four of the longest tails (30 s with a delay layer) at 48 kHz,
    // and as many seconds at higher rates.
    static std::size_t boundFor (double rate) noexcept;
    void setBound (std::size_t bytes);
    std::size_t bound() const noexcept { return maxBytes; }

    bool contains (const TailRecipe& recipe) const noexcept;
    // Keeps frames [0, rendered) of `tail` and, when the recipe has a layer,
    // the whole work length of `layer`. False when it cannot hold them.
    bool store (const TailRecipe& recipe, const juce::AudioBuffer<float>& tail, int rendered, const juce::AudioBuffer<float>& layer);
    // Copies a kept tail back into `tail` (already sized for the recipe's work
    // length) and its layer into `layer`; returns the frames the tail's last
    // pass wrote, or -1 when none is kept.
    int fetch (const TailRecipe& recipe, juce::AudioBuffer<float>& tail, juce::AudioBuffer<float>& layer);
    void clear();

    std::size_t bytes() const noexcept { return used; }
    int size() const noexcept { return (int) entries.size(); }

private:
    struct Entry
    {
        TailRecipe recipe;
        juce::AudioBuffer<float> tail, layer;
        int rendered = 0;
        std::size_t bytes = 0;
    };
    std::vector<Entry> entries; // newest first
    std::size_t used = 0, maxBytes = 0;
};
