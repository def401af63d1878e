#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opens audio for the importer and measures what it really holds. Any thread;
// each call works on its own reader and stream, the format manager is only read.

// An audio file, or the bytes of one a caller already read (a pipe can only be
// read once). The file then only names them and picks the format to try first.
struct AudioSource
{
    juce::File file;
    const juce::MemoryBlock* contents = nullptr;
};

struct OpenedAudio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool uncompressed = false;
    bool* shortRead = nullptr; // set by the reader's stream when a read came back short
};

// The format matching the extension first, then every other registered one.
// A file (without contents) must be a regular file: a FIFO or device would
// block or never end. No reader: `reader` is null.
OpenedAudio openAudio (juce::AudioFormatManager& formats, const AudioSource& source);

struct AudioExtent
{
    double sampleRate = 0.0;
    juce::int64 claimed = 0; // frames the header announces
    juce::int64 readable = 0; // frames the data really holds
};

// PCM readers zero-fill past the end of the data, so a file cut short would
// pass for whole: the frames that really exist are found by reading single
// frames and watching for a short read. Compressed readers are trusted.
AudioExtent measureExtent (OpenedAudio& audio);

// "truncated: header says 2.00 s, data holds 0.69 s", or "" when the data is whole.
juce::String truncationNote (const AudioExtent& extent);

// Why nothing can be imported when a header holds no audio; "" when it does.
juce::String noAudioNote (const AudioExtent& extent);
