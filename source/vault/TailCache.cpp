/*
 * Holds rendered tails in a vector ordered newest first, with a running byte total that is
 * adjusted as entries come and go. Storing drops entries from the back until the new one fits;
 * fetching copies an entry out and moves it to the front, so eviction follows last use, not age.
 * The byte limit starts at zero, so setBound must run with a real size before store accepts
 * anything.
 */
#include "vault/TailCache.h"

#include <algorithm>

namespace
{
// Both counts are widened before multiplying, so the product is not formed in int: 2 channels of
// 48000 frames give 384000 bytes.
std::size_t bytesOf (int channels, int frames) { return (std::size_t) std::max (0, channels) * (std::size_t) std::max (0, frames) * sizeof (float); }

void copyInto (juce::AudioBuffer<float>& to, const juce::AudioBuffer<float>& from, int frames)
{
    // The source index stops at its last channel, so a mono source fills both sides. `from` needs
    // at least one channel, or the index would be -1.
    for (int c = 0; c < to.getNumChannels(); ++c)
        to.copyFrom (c, 0, from, std::min (c, from.getNumChannels() - 1), 0, frames);
}
} // namespace

std::size_t TailCache::boundFor (double rate) noexcept
{
    const std::size_t base = (std::size_t) 96 << 20;
    // 96000 gives twice the base, 192 MiB; 44100 keeps the plain 96 MiB.
    return rate > 48000.0 ? (std::size_t) ((double) base * rate / 48000.0) : base;
}

void TailCache::setBound (std::size_t bytes)
{
    maxBytes = bytes;
    while (used > maxBytes && ! entries.empty())
    {
        used -= entries.back().bytes;
        entries.pop_back();
    }
}

bool TailCache::contains (const TailRecipe& recipe) const noexcept
{
    return std::any_of (entries.begin(), entries.end(), [&] (const Entry& e)
        { return e.recipe == recipe; });
}

bool TailCache::store (const TailRecipe& recipe, const juce::AudioBuffer<float>& tail, int rendered, const juce::AudioBuffer<float>& layer)
{
    const int channels = 2;
    const int layerFrames = recipe.layer ? recipe.workLen : 0;
    if (rendered <= 0 || rendered > tail.getNumSamples() || tail.getNumChannels() < 1 || layerFrames > layer.getNumSamples()
        || (layerFrames > 0 && layer.getNumChannels() < 1))
        return false;
    const std::size_t need = bytesOf (channels, rendered) + bytesOf (channels, layerFrames);
    // Refusing here, before anything is dropped, keeps the existing entries. It also lets the
    // eviction loop end: with no entries left `used` is 0 and `need` fits.
    if (need > maxBytes)
        return false;

    // An entry for the same recipe is replaced; then the oldest make room.
    const auto drop = [&] (std::vector<Entry>::iterator it)
    {
        used -= it->bytes;
        entries.erase (it);
    };
    if (auto it = std::find_if (entries.begin(), entries.end(), [&] (const Entry& e)
            { return e.recipe == recipe; });
        it != entries.end())
        drop (it);
    while (used + need > maxBytes || (int) entries.size() >= kMaxEntries)
        drop (entries.end() - 1);

    Entry entry;
    entry.recipe = recipe;
    entry.rendered = rendered;
    entry.bytes = need;
    entry.tail.setSize (channels, rendered);
    copyInto (entry.tail, tail, rendered);
    entry.layer.setSize (layerFrames > 0 ? channels : 0, layerFrames);
    if (layerFrames > 0)
        copyInto (entry.layer, layer, layerFrames);
    used += need;
    entries.insert (entries.begin(), std::move (entry));
    return true;
}

int TailCache::fetch (const TailRecipe& recipe, juce::AudioBuffer<float>& tail, juce::AudioBuffer<float>& layer)
{
    auto it = std::find_if (entries.begin(), entries.end(), [&] (const Entry& e)
        { return e.recipe == recipe; });
    // A destination that is too short counts as a miss, and neither buffer has been touched yet.
    if (it == entries.end() || tail.getNumSamples() < it->rendered)
        return -1;
    copyInto (tail, it->tail, it->rendered);
    if (recipe.layer)
    {
        layer.setSize (2, recipe.workLen, false, false, true);
        copyInto (layer, it->layer, recipe.workLen);
    }
    // The newest again: it is the one in use.
    std::rotate (entries.begin(), it, it + 1);
    // After the rotate, `it` refers to whichever entry now sits in the old position, so the result
    // comes from the front.
    return entries.front().rendered;
}

void TailCache::clear()
{
    entries.clear();
    used = 0;
}
