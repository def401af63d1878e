/*
 * Tracks, per worker thread, which matching names already stood in the output folder, so an
 * interrupt deletes just the ones that appeared since. A scope takes that listing before it
 * registers and before its worker writes; its destructor drops the entry, and from then on the
 * files count as finished.
 */
#include "cli/PartialOutputs.h"

std::set<juce::String> PartialOutputs::matching (const Entry& e)
{
    std::set<juce::String> names;
    for (const auto& f : e.folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto name = f.getFileName();
        if (name.startsWith (e.prefix) || name.startsWith ("." + e.prefix))
            names.insert (name);
    }
    return names;
}

PartialOutputs::Scope::Scope (PartialOutputs* o, const juce::File& folder, const juce::String& prefix)
    : owner (o)
{
    if (owner == nullptr)
        return;
    Entry e { folder, prefix, {} };
    e.before = matching (e);
    std::lock_guard<std::mutex> guard (owner->lock);
    // One entry per thread: a second scope opened on the same thread would replace this one.
    owner->entries[std::this_thread::get_id()] = std::move (e);
}

PartialOutputs::Scope::~Scope()
{
    if (owner == nullptr)
        return;
    std::lock_guard<std::mutex> guard (owner->lock);
    owner->entries.erase (std::this_thread::get_id());
}

void PartialOutputs::removeUnfinishedAndHold()
{
    lock.lock();
    // Twice: a worker may have been creating a file while the first pass listed.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const auto& [thread, e] : entries)
            for (const auto& name : matching (e))
                if (e.before.count (name) == 0)
                    e.folder.getChildFile (name).deleteFile();
        if (pass == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}
