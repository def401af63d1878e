#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The platform's message dispatch, as JUCE's own run loop uses it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace rvtest
{
// Delivers the messages already posted to the message thread (the caller is it).
inline void pumpMessages (int maxMessages = 1000)
{
    for (int i = 0; i < maxMessages; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}
} // namespace rvtest
