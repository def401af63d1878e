#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <thread>

// Hands a drag's files to whoever asks for them, from a thread and an X connection of its own
// (XCB, so that no error ever reaches the process's error handler). A target in our own process,
// such as a Qt host, waits for the data on the very thread the drag runs on; answered from here
// it gets it at once. Made, started and destroyed on the message thread; the thread only reads
// the texts it was given and the stop flag.
class XdndSelectionServer
{
public:
    XdndSelectionServer (juce::String uriList, juce::String pathList);
    ~XdndSelectionServer();

    // Owns the XdndSelection from now on; false when there is no display or it could not.
    bool start();

    // The server time at which the selection became ours.
    juce::uint32 ownedSince() const noexcept { return ownerTime; }
    // Another program took the selection over (the drag is then over).
    bool lost() const noexcept { return lostOwnership.load(); }

private:
    void run();

    const std::string uris, paths;
    struct Connection;
    std::unique_ptr<Connection> c;
    juce::uint32 ownerTime = 0;
    std::atomic<bool> stop { false }, lostOwnership { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (XdndSelectionServer)
};
