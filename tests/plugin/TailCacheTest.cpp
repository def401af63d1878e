/*
 * Checks a cache of tails that is keyed by recipe and bounded in bytes: what it keeps, what it
 * evicts, and that samples come back exactly. Recipes differ in their selection number, and a ramp
 * gives each sample in a buffer its own value, so shifted frames or swapped channels show. The
 * first test drives one cache throughout, so each step relies on the entries the steps before it
 * left.
 */
#include "vault/TailCache.h"

#include <gtest/gtest.h>

namespace
{
TailRecipe recipe (int n, bool layer = false)
{
    TailRecipe r;
    r.rate = 48000.0;
    r.selection = (juce::uint64) n;
    r.workLen = 1000;
    r.layer = layer;
    return r;
}

juce::AudioBuffer<float> ramp (int frames, float from)
{
    juce::AudioBuffer<float> b (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, from + (float) (c * frames + i));
    return b;
}
} // namespace

TEST (TailCache, KeepsTheNewestWithinItsBoundAndGivesThemBackExactly)
{
    TailCache cache;
    // Only 600 of the 1000 frames are kept, so an entry costs 2 * 600 * 4 = 4800 bytes and the
    // bound of 14400 holds three.
    const std::size_t entry = 2 * 600 * sizeof (float);
    cache.setBound (3 * entry);
    const auto noLayer = juce::AudioBuffer<float>();
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE (cache.store (recipe (n), ramp (1000, (float) n * 1.0e4f), 600, noLayer));
    EXPECT_EQ (cache.size(), 3);
    EXPECT_EQ (cache.bytes(), 3 * entry);
    EXPECT_FALSE (cache.contains (recipe (1))) << "the oldest goes first";

    // A fetch gives back the frames kept, and makes the entry the newest.
    juce::AudioBuffer<float> tail (2, 1000), layer;
    tail.clear();
    ASSERT_EQ (cache.fetch (recipe (2), tail, layer), 600);
    const auto expected = ramp (1000, 2.0e4f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 600; ++i)
            ASSERT_EQ (tail.getSample (c, i), expected.getSample (c, i));
    // The order from oldest is now 3, 4, 2, because the fetch moved 2 to the end; storing 5
    // therefore evicts 3.
    ASSERT_TRUE (cache.store (recipe (5), ramp (1000, 0.0f), 600, noLayer));
    EXPECT_TRUE (cache.contains (recipe (2)));
    EXPECT_FALSE (cache.contains (recipe (3)));
    EXPECT_EQ (cache.fetch (recipe (3), tail, layer), -1);

    // With a layer, its whole work length comes back too.
    cache.setBound (TailCache::boundFor (48000.0));
    const auto delay = ramp (1000, -5.0f);
    ASSERT_TRUE (cache.store (recipe (6, true), ramp (1000, 7.0f), 800, delay));
    ASSERT_EQ (cache.fetch (recipe (6, true), tail, layer), 800);
    ASSERT_EQ (layer.getNumSamples(), 1000);
    EXPECT_EQ (layer.getSample (1, 999), delay.getSample (1, 999));

    // What does not fit is refused, and nothing else is lost for it.
    cache.setBound (entry + entry / 2);
    EXPECT_EQ (cache.size(), 0) << "a smaller bound lets the oldest go";
    ASSERT_TRUE (cache.store (recipe (8), ramp (1000, 0.0f), 600, noLayer));
    EXPECT_FALSE (cache.store (recipe (7), ramp (1000, 0.0f), 1000, noLayer));
    EXPECT_EQ (cache.size(), 1);
    EXPECT_TRUE (cache.contains (recipe (8)));
    EXPECT_LE (cache.bytes(), cache.bound());
}

TEST (TailCache, BoundHoldsFourOfTheLongestTailsAtTheSessionRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // At 48 kHz this is 4 * 1440000 * 4 = 23040000 bytes; 44.1 kHz is counted as 48 kHz.
        const std::size_t longest = 2 * 2 * (std::size_t) (30.0 * std::max (rate, 48000.0)) * sizeof (float); // tail and layer
        EXPECT_GE (TailCache::boundFor (rate), 4 * longest) << rate;
        EXPECT_LE (TailCache::boundFor (rate), 5 * longest) << rate;
    }
}
