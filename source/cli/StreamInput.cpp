/*
 * Sorts an input path by its file type and reads pipe-like inputs into memory without ever being
 * stuck on a silent writer. The type found by classifyInput tells a caller which route to take;
 * readStream then alternates short polls with reads until the data ends, an error or cancellation
 * comes, the input stays silent too long, or enough bytes are in. The caller's callback inspects
 * the growing data to say how much is enough.
 */
#include "cli/StreamInput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

InputKind classifyInput (const juce::File& file)
{
    struct stat st
    {
    };
    // stat follows symbolic links, so a link to a FIFO counts as a stream; any failed lookup, not
    // just an absent path, counts as missing.
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return InputKind::missing;
    if (S_ISREG (st.st_mode))
        return InputKind::regular;
    if (S_ISDIR (st.st_mode))
        return InputKind::folder;
    if (S_ISFIFO (st.st_mode) || S_ISSOCK (st.st_mode))
        return InputKind::stream;
    return InputKind::device;
}

StreamContents readStream (const juce::File& file,
    double idleTimeoutSeconds,
    const std::atomic<bool>& cancel,
    const std::function<juce::int64 (const void* data, size_t size)>& limitFor,
    juce::int64 maxUnknownBytes)
{
    StreamContents result;
    // Without O_NONBLOCK, opening a FIFO waits for a writer and cannot be abandoned.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        result.error = "unreadable (" + juce::String (std::strerror (errno)) + ")";
        return result;
    }

    juce::int64 limit = 0, nextAsk = 64 * 1024;
    auto lastData = juce::Time::getMillisecondCounterHiRes();
    juce::HeapBlock<char> chunk (65536);
    // Grows geometrically; trims the block to what was written when it goes.
    auto out = std::make_unique<juce::MemoryOutputStream> (result.bytes, false);

    for (;;)
    {
        if (cancel.load())
        {
            result.error = "interrupted";
            break;
        }
        // A FIFO that never had a writer polls as idle (not hung up) until one comes.
        pollfd p { fd, POLLIN, 0 };
        // Waits 100 ms at most, so cancellation and the idle limit are still looked at during
        // silence.
        const int ready = ::poll (&p, 1, 100);
        if (ready < 0 && errno != EINTR)
        {
            result.error = "unreadable (" + juce::String (std::strerror (errno)) + ")";
            break;
        }
        if (ready <= 0)
        {
            if (juce::Time::getMillisecondCounterHiRes() - lastData > idleTimeoutSeconds * 1000.0)
            {
                result.error = "no data for " + juce::String (idleTimeoutSeconds, 0) + " s (is anything writing into it?)";
                break;
            }
            continue;
        }

        const auto got = ::read (fd, chunk.get(), 65536);
        if (got < 0)
        {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            result.error = "unreadable (" + juce::String (std::strerror (errno)) + ")";
            break;
        }
        if (got == 0)
            break; // the writer closed

        lastData = juce::Time::getMillisecondCounterHiRes();
        out->write (chunk.get(), (size_t) got);
        const auto size = (juce::int64) out->getDataSize();
        // Asks at 64 KiB, 128 KiB and so on until the answer is positive. The pointer is good only
        // during the call, since later writes may move the block.
        if (limit == 0 && size >= nextAsk)
        {
            limit = limitFor (out->getData(), (size_t) size);
            nextAsk *= 2;
        }
        const auto stopAt = limit > 0 ? limit : maxUnknownBytes;
        if (size >= stopAt)
        {
            result.cut = true;
            // The stream goes first because its destructor would size the block back to everything
            // written. With a limit of 100000 and two reads of 65536, the block shrinks from
            // 131072 to 100000.
            out.reset();
            result.bytes.setSize ((size_t) stopAt);
            break;
        }
    }
    ::close (fd);
    out.reset();
    // Bytes read before an error stay in the result, so callers must test the error first.
    if (result.error.isEmpty() && result.bytes.isEmpty())
        result.error = "empty (the writer closed without sending any data)";
    return result;
}
