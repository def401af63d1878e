/*
 * Opens audio from a file or from memory with the first format that accepts it, then measures how
 * many of the claimed frames can really be read. openAudio wraps the stream in a watcher and
 * passes on a pointer to its short-read flag, which measureExtent uses to probe single frames.
 * That flag lives in the stream owned by the reader, so the pointer is valid only as long as the
 * reader. The note functions turn the measured extent into text.
 */
#include "vault/AudioProbe.h"

#include <algorithm>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace
{
bool isRegularFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat st
    {
    };
    // stat does not open the file, so a FIFO is turned away without blocking.
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return false;
    return S_ISREG (st.st_mode);
#endif
}

// Forwards everything and remembers whether a read came back short.
class ShortReadWatch final : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> s)
        : source (std::move (s))
    {
    }

    bool shortRead = false;

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 pos) override { return source->setPosition (pos); }

    int read (void* dest, int numBytes) override
    {
        const int got = source->read (dest, numBytes);
        // The flag stays set until someone clears it, and an ordinary read past the end sets it
        // too.
        if (got < numBytes)
            shortRead = true;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
};

std::unique_ptr<juce::InputStream> openStream (const AudioSource& source)
{
    // With false the stream refers to the block instead of copying it, so the contents must
    // outlive the reader.
    if (source.contents != nullptr)
        return std::make_unique<juce::MemoryInputStream> (*source.contents, false);
    return source.file.createInputStream();
}

juce::String seconds (juce::int64 frames, double rate) { return juce::String ((double) frames / rate, 2) + " s"; }
} // namespace

OpenedAudio openAudio (juce::AudioFormatManager& formats, const AudioSource& source)
{
    OpenedAudio opened;
    if (source.contents == nullptr && ! isRegularFile (source.file))
        return opened;

    // Formats that claim the file's extension are tried first, then the rest, so a misnamed file
    // can still open. No format is tried twice.
    juce::Array<juce::AudioFormat*> order;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (auto* f = formats.getKnownFormat (i); f->canHandleFile (source.file))
            order.add (f);
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        order.addIfNotAlreadyThere (formats.getKnownFormat (i));

    for (auto* format : order)
    {
        // Each attempt needs a new stream, because createReaderFor with true deletes the one it
        // was given when it fails.
        auto stream = openStream (source);
        if (stream == nullptr)
            return opened;
        auto watch = std::make_unique<ShortReadWatch> (std::move (stream));
        // Taken before release() gives up ownership; used only on success, when the reader keeps
        // the stream alive.
        auto* watched = watch.get();
        if (auto* r = format->createReaderFor (watch.release(), true))
        {
            opened.reader.reset (r);
            opened.uncompressed = ! format->isCompressed();
            opened.shortRead = &watched->shortRead;
            return opened;
        }
    }
    return opened;
}

AudioExtent measureExtent (OpenedAudio& audio)
{
    AudioExtent extent;
    auto* reader = audio.reader.get();
    if (reader == nullptr)
        return extent;
    extent.sampleRate = reader->sampleRate;
    extent.claimed = std::max<juce::int64> (reader->lengthInSamples, 0);
    extent.readable = extent.claimed;
    // In these cases the claimed length stands as readable. A claim of 0 has to stop here, since
    // the first probe would ask for frame -1.
    if (! audio.uncompressed || audio.shortRead == nullptr || extent.claimed == 0)
        return extent;

    auto* shortRead = audio.shortRead;
    juce::AudioBuffer<float> frame (2, 1);
    // Clears the flag before each probe; otherwise one missing frame would make all later probes
    // fail.
    const auto frameExists = [&] (juce::int64 index)
    {
        *shortRead = false;
        reader->read (&frame, 0, 1, index, true, true);
        return ! *shortRead;
    };

    // Readable frames are a prefix: binary search for its end.
    if (frameExists (extent.claimed - 1))
        return extent;
    juce::int64 lo = -1, hi = extent.claimed - 1; // lo exists (or is -1), hi does not
    // With 8 frames claimed and 5 present, frame 7 fails; then 3 exists, 5 does not and 4 does,
    // leaving lo at 4 and readable at 5. If no frame exists, lo stays -1 and readable is 0.
    while (hi - lo > 1)
    {
        const auto mid = lo + (hi - lo) / 2;
        (frameExists (mid) ? lo : hi) = mid;
    }
    extent.readable = lo + 1;
    return extent;
}

juce::String truncationNote (const AudioExtent& e)
{
    // An extent with nothing readable is left to noAudioNote, so the two notes never both appear.
    // The negated comparison also rejects a NaN rate.
    if (e.readable >= e.claimed || e.readable <= 0 || ! (e.sampleRate > 0.0))
        return {};
    return "truncated: header says " + seconds (e.claimed, e.sampleRate) + ", data holds " + seconds (e.readable, e.sampleRate);
}

juce::String noAudioNote (const AudioExtent& e)
{
    if (e.readable > 0)
        return {};
    // Without a positive rate the claimed length cannot be given in seconds, so the general text
    // is used.
    if (e.claimed > 0 && e.sampleRate > 0.0)
        return "no audio data: header says " + seconds (e.claimed, e.sampleRate) + ", data holds none";
    return "no audio in the file";
}
