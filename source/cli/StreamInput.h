#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// Inputs that are not regular files: pipes, FIFOs and sockets are read once,
// into memory, by the worker that renders them. Any thread; no shared state.

enum class InputKind
{
    missing,
    folder,
    regular,
    stream, // pipe, FIFO or socket
    device // character or block device: never audio
};

InputKind classifyInput (const juce::File& file);

struct StreamContents
{
    juce::MemoryBlock bytes;
    bool cut = false; // stopped at the byte limit with more to come
    juce::String error; // nothing usable; the reason, for "<file>: <error>"
};

// Reads until the writer closes, `cancel` is set, no byte arrives for
// `idleTimeoutSeconds` (a FIFO nobody writes into included: it is opened
// without blocking), or the limit is reached. `limitFor` is asked as the bytes
// grow and returns how many are enough, or 0 while it cannot tell yet; when it
// still cannot tell after `maxUnknownBytes`, reading stops there.
StreamContents readStream (const juce::File& file,
    double idleTimeoutSeconds,
    const std::atomic<bool>& cancel,
    const std::function<juce::int64 (const void* data, size_t size)>& limitFor,
    juce::int64 maxUnknownBytes);
