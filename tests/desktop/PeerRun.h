/*
 * Starts the peer program with the caller's arguments, collects its exit code and printed lines,
 * and offers lookups on them. The helpers at the end build the point and URI arguments that the
 * peer takes.
 */
#pragma once

#include "../support/MessagePump.h"

#include <juce_core/juce_core.h>

#include <cctype>
#include <thread>

// Runs the other side of a desktop drag (tests/xdnd/XdndPeer.cpp) while this thread goes on
// serving the window's messages, and reads what it printed. Message thread only.
namespace
{
struct PeerRun
{
    // Stays -1 with empty output when the peer could not be started.
    int exitCode = -1;
    juce::String output;
    // Matches a whole line, so trailing spaces count: "finished 0 " does not match "finished 0".
    bool has (const juce::String& line) const { return juce::StringArray::fromLines (output).contains (line); }
    // The first line with the key wins. The added space keeps "data" from matching a longer word;
    // no match gives an empty string.
    juce::String valueOf (const juce::String& key) const
    {
        for (const auto& l : juce::StringArray::fromLines (output))
            if (l.startsWith (key + " "))
                return l.fromFirstOccurrenceOf (" ", false, false);
        return {};
    }
};

inline PeerRun runPeer (const juce::StringArray& args)
{
    juce::StringArray command { REVENANT_XDND_PEER };
    command.addArray (args);
    juce::ChildProcess peer;
    PeerRun run;
    if (! peer.start (command))
        return run;
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    // The peer waits on answers from our window, so blocking here without pumping would stall both
    // sides.
    while (peer.isRunning() && juce::Time::getMillisecondCounter() < until)
    {
        rvtest::pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    run.output = peer.readAllProcessOutput();
    run.exitCode = (int) peer.getExitCode();
    // What the drop posted for later (the import itself).
    for (int i = 0; i < 20; ++i)
    {
        rvtest::pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return run;
}

inline juce::String at (juce::Point<int> p) { return juce::String (p.x) + "," + juce::String (p.y); }

inline juce::String fileUri (const juce::File& f)
{
    juce::String out = "file://";
    for (const char* p = f.getFullPathName().toRawUTF8(); *p != 0; ++p)
    {
        // Unsigned, because a negative char is not valid for isalnum and would print as more than
        // two hex digits.
        const auto c = (unsigned char) *p;
        out += (std::isalnum (c) && c < 0x80) || c == '/' || c == '.' || c == '_' || c == '-' ? juce::String::charToString ((juce::juce_wchar) c)
                                                                                              : "%" + juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return out;
}
} // namespace
