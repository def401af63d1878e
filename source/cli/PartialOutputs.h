#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

// The outputs workers are writing, so that a signal can remove what an
// interrupted render left half made. Workers register under the lock; the
// signal thread removes under it and ends the process without releasing it.
class PartialOutputs
{
public:
    // A worker's writes into `folder` of files named `prefix`... (or hidden
    // ".prefix..." partials), from construction to destruction. Names that
    // already exist when it begins are never removed.
    class Scope
    {
    public:
        Scope (PartialOutputs* owner, const juce::File& folder, const juce::String& prefix);
        ~Scope();

    private:
        PartialOutputs* owner;
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    // Removes every file an unfinished scope wrote. Returns with the lock held
    // for good: no worker can begin or finish a scope afterwards. Signal thread only.
    void removeUnfinishedAndHold();

private:
    struct Entry
    {
        juce::File folder;
        juce::String prefix;
        std::set<juce::String> before;
    };
    std::mutex lock;
    std::map<std::thread::id, Entry> entries;

    static std::set<juce::String> matching (const Entry&);
};
