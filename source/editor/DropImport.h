#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

// Turning what the desktop or a host drops on the window into files and sample ranges, and
// spreading those files over the source bank. Everything here runs on the message thread; the
// functions are pure apart from stat() calls on the dropped paths and the calls into the
// DropImportTarget, which owns all locking.

/** True when the path ends, ignoring case, in one of the audio extensions the Vault accepts. */
bool isAudioFile (const juce::String& path);

/** Replaces the five named XML entities and numeric character references, each exactly once. */
juce::String rvUnescapeXml (juce::String text);

/** The trimmed text between the first "<tag>" (any case) and the "</tag>" after it, or "". */
juce::String rvXmlField (const juce::String& xml, const juce::String& tag);

/** Why a dropped path can or cannot be opened. Only `ok` is ever handed to a decoder. */
enum class DropFileCheck
{
    ok,
    notAudio, // no accepted audio extension
    missing, // nothing at that path (or a path we refuse to resolve)
    folder,
    notRegular // device, FIFO, socket: opening it could block or read forever
};

DropFileCheck checkDropFile (const juce::File& file);

/** A path written in a drop: absolute, "~" or "~/..." (this user's home only), or a local file
    URL. Anything else (relative paths, "~otheruser", remote URLs, control characters) gives an
    empty juce::File. Surrounding white space and quotes are removed first. */
juce::File resolveDroppedPath (juce::String text);

/** A whole decimal sample index: optional sign, 1 to 18 digits, nothing else. */
std::optional<juce::int64> parseSampleIndex (const juce::String& text);

struct RegionRange
{
    juce::int64 start = 0;
    juce::int64 len = 0; // 0 = to the end of the file

    bool operator== (const RegionRange& o) const { return start == o.start && len == o.len; }
};

/** A host region's first and end sample turned into the range to import. Missing, non-numeric,
    negative, empty or reversed values give the whole file {0, 0}. A start beyond the file is
    caught by the importer, and importDragText then falls back to the whole file. */
RegionRange regionRange (const juce::String& startText, const juce::String& endText);

/** One "<filename>" element of a host drag text with the start/end of its region (raw text). */
struct RegionEntry
{
    juce::String path; // unescaped and trimmed
    juce::String startText; // "" when absent
    juce::String endText;
};

std::vector<RegionEntry> parseRegionText (const juce::String& text);

/** The importable audio files named in a drag text (filename elements first, then one path or
    file URL per line), without duplicates, in order. */
juce::StringArray pathsFromDragText (const juce::String& text);

/** The slot each of fileCount files goes to: consecutive free (status 0) slots, -1 when none is
    left. A taken slot, including one whose file went missing, is never chosen. */
std::vector<int> distributeOverFreeSlots (const std::array<int, 8>& statuses, int fileCount);

/** The Vault operations a drop needs. The editor implements it over the processor. */
struct DropImportTarget
{
    virtual ~DropImportTarget() = default;
    virtual int sourceStatus (int slot) const = 0;
    /** Decodes the file (or its range) into the source slot; false leaves the slot as it was. */
    virtual bool importToSlot (int slot, const juce::File& file, juce::int64 start, juce::int64 len) = 0;
    /** Makes the slot the active source with its whole take selected. */
    virtual void selectWholeSource (int slot) = 0;
};

struct DropOutcome
{
    int imported = 0;
    int skipped = 0; // no free slot left
    int firstSlot = -1;
    juce::File firstFile;
    /** The status text. Empty after a success without skips: the caller's "source loaded"
        message stands. */
    juce::String message;
};

namespace rvdrop
{
inline constexpr const char* kCouldNotImport = "Could not import audio file";
}

/** Files dropped on the window or the source lane (targetSlot -1: spread over the free source
    slots) or on one slot button (that slot, first usable file only). */
DropOutcome importFiles (const juce::StringArray& paths, int targetSlot, DropImportTarget& target);

/** A host drag text: regions with sample ranges, or else paths and file URLs one per line. */
DropOutcome importDragText (const juce::String& text, DropImportTarget& target);
