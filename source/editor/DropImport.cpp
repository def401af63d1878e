/*
 * Takes dropped paths or drag text to imports into eight source slots. Each candidate is resolved
 * to an absolute file, checked on disk and then handed to a DropImportTarget. Text holding
 * filename tags is split into regions that may carry a sample range; other text is read line by
 * line for paths. A drop aimed at one slot replaces it, while the rest go through Spreader, which
 * fills free slots in order and builds the final message. The outcome reports counts, the first
 * slot and file, and the text to show.
 */
#include "DropImport.h"

#include "paths/FileUri.h"

#include <filesystem>

namespace
{
bool hasControlCharacters (const juce::String& s)
{
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return true;
    return false;
}

juce::String stripQuotes (juce::String s)
{
    s = s.trim();
    // Only a matching pair is removed, and only one layer of it. The length test keeps a lone
    // quote from counting as both ends.
    if (s.length() >= 2 && (s[0] == '"' || s[0] == '\'') && s.getLastCharacter() == s[0])
        s = s.substring (1, s.length() - 1).trim();
    return s;
}

// Decodes one entity starting at text[amp] ('&'); returns its code point and length, or 0.
juce::juce_wchar decodeEntity (const juce::String& text, int amp, int& length)
{
    // The distance limit stops a stray ampersand from pairing with a semicolon far along the text.
    // The longest code point, "&#x10FFFF;", has a distance of 9 and still fits.
    const int semi = text.indexOfChar (amp + 1, ';');
    if (semi < 0 || semi - amp > 10)
        return 0;

    const auto name = text.substring (amp + 1, semi);
    // Covers both the ampersand and the semicolon, so "&#65;" gives 5. The caller reads it only
    // when the returned code is not 0.
    length = semi - amp + 1;

    if (name == "amp")
        return '&';
    if (name == "lt")
        return '<';
    if (name == "gt")
        return '>';
    if (name == "quot")
        return '"';
    if (name == "apos")
        return '\'';

    if (name.startsWithChar ('#') && name.length() > 1)
    {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const auto digits = name.substring (hex ? 2 : 1);
        if (digits.isEmpty() || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789") || digits.length() > 7)
            return 0;

        const auto code = hex ? digits.getHexValue64() : digits.getLargeIntValue();
        // Refuses control characters, surrogate halves and values past the Unicode range; the
        // entity then stays in the text as written.
        const bool valid = code >= 0x20 && code <= 0x10FFFF && ! (code >= 0xD800 && code <= 0xDFFF) && code != 0x7f;
        return valid ? (juce::juce_wchar) code : 0;
    }
    return 0;
}
} // namespace

bool isAudioFile (const juce::String& path)
{
    for (auto* ext : { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".m4a", ".ogg", ".caf" })
        if (path.endsWithIgnoreCase (ext))
            return true;
    return false;
}

juce::String rvUnescapeXml (juce::String text)
{
    // One left-to-right pass: "&amp;lt;" is the five characters "&lt;", not "<".
    if (! text.containsChar ('&'))
        return text;

    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    int i = 0;
    const int n = text.length();

    while (i < n)
    {
        const int amp = text.indexOfChar (i, '&');
        if (amp < 0)
        {
            out << text.substring (i);
            break;
        }
        out << text.substring (i, amp);

        int length = 0;
        if (const auto c = decodeEntity (text, amp, length))
        {
            out << juce::String::charToString (c);
            i = amp + length;
        }
        else
        {
            // An ampersand that starts no known entity is kept, and the scan resumes just after
            // it. In "R&D &amp; x" the first attempt sees the name "D &amp" and fails, the next
            // one decodes, giving "R&D & x".
            out << "&";
            i = amp + 1;
        }
    }
    return out;
}

juce::String rvXmlField (const juce::String& xml, const juce::String& tag)
{
    // Matches the bare tag in either case, so a tag with attributes is not found. The first
    // occurrence wins.
    const auto open = "<" + tag + ">";
    const int a = xml.indexOfIgnoreCase (open);
    if (a < 0)
        return {};
    const int from = a + open.length();
    const int b = xml.indexOfIgnoreCase (from, "</" + tag + ">");
    if (b < 0)
        return {};
    return xml.substring (from, b).trim();
}

DropFileCheck checkDropFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return DropFileCheck::missing;

    // The error_code overload reports failures without throwing. A path whose status cannot be
    // read counts as missing.
    std::error_code ec;
    // Follows symbolic links, so a link to a regular file passes. The extension is tested last: a
    // folder named "a.wav" is reported as a folder.
    const auto st = std::filesystem::status (std::filesystem::path (path.toStdString()), ec);
    if (ec || ! std::filesystem::exists (st))
        return DropFileCheck::missing;
    if (std::filesystem::is_directory (st))
        return DropFileCheck::folder;
    if (! std::filesystem::is_regular_file (st))
        return DropFileCheck::notRegular;
    return isAudioFile (path) ? DropFileCheck::ok : DropFileCheck::notAudio;
}

juce::File resolveDroppedPath (juce::String text)
{
    text = stripQuotes (text);
    if (text.isEmpty() || hasControlCharacters (text))
        return {};

    if (text.startsWithIgnoreCase ("file://"))
    {
        const auto decoded = fileuri::toPath (text); // empty for another machine's file
        // Tested again because the check above saw only the URI form of the path.
        if (decoded.isEmpty() || hasControlCharacters (decoded))
            return {};
        return juce::File (decoded);
    }

    // Only this user's home: "~name" would make the framework look up another account.
    if (text == "~" || text.startsWith ("~/"))
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        // Both "~" and "~/" mean the home folder itself; "~/a.wav" loses its first two characters
        // and becomes a child of it.
        return text.length() <= 2 ? home : home.getChildFile (text.substring (2));
    }

    if (text.startsWithChar ('/'))
        return juce::File (text);

    // Relative paths and other text give an empty file, which checkDropFile reports as missing.
    return {};
}

std::optional<juce::int64> parseSampleIndex (const juce::String& text)
{
    const auto t = text.trim();
    int i = 0;
    bool negative = false;
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
    {
        negative = t[0] == '-';
        i = 1;
    }

    // Only one sign has been taken off, so "+-5" still holds a non-digit and is refused.
    const auto digits = t.substring (i);
    // 18 digits always fit in 64 bits; longer numbers are nonsense for a sample index.
    if (digits.isEmpty() || digits.length() > 18 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    juce::int64 value = 0;
    for (auto p = digits.getCharPointer(); ! p.isEmpty(); ++p)
        value = value * 10 + (juce::int64) (*p - '0');
    return negative ? -value : value;
}

RegionRange regionRange (const juce::String& startText, const juce::String& endText)
{
    const auto s = parseSampleIndex (startText);
    const auto e = parseSampleIndex (endText);
    if (! s || ! e || *s < 0 || *s >= *e)
        return {};
    // The end is exclusive: "100" and "250" give start 100 and length 150. Unusable, negative,
    // empty or reversed ranges gave the default range above.
    return { *s, *e - *s };
}

std::vector<RegionEntry> parseRegionText (const juce::String& text)
{
    static const juce::String open ("<filename>"), close ("</filename>");
    std::vector<RegionEntry> entries;
    int pos = 0;

    for (;;)
    {
        const int a = text.indexOfIgnoreCase (pos, open);
        if (a < 0)
            break;
        const int from = a + open.length();
        const int b = text.indexOfIgnoreCase (from, close);
        if (b < 0)
            break;

        // A region ends at its "</region>", or where the next file begins, so one file never
        // borrows the range of the next.
        const int regionFrom = b + close.length();
        int regionTo = text.length();
        for (auto* stop : { "</region>", "<filename>" })
        {
            const int at = text.indexOfIgnoreCase (regionFrom, stop);
            if (at >= 0)
                regionTo = juce::jmin (regionTo, at);
        }
        const auto region = text.substring (regionFrom, regionTo);

        RegionEntry e;
        // Trimmed again after decoding, because an entity such as "&#32;" turns into a space.
        e.path = rvUnescapeXml (text.substring (from, b).trim()).trim();
        e.startText = rvXmlField (region, "start");
        e.endText = rvXmlField (region, "end");
        entries.push_back (std::move (e));
        // Continues after the closing filename tag, so each round moves forward and the loop ends.
        pos = regionFrom;
    }
    return entries;
}

juce::StringArray pathsFromDragText (const juce::String& text)
{
    juce::StringArray out;
    auto add = [&out] (const juce::File& f)
    {
        // Files that fail the check are dropped silently, and a file named both in a region and on
        // a line of its own is listed once.
        if (checkDropFile (f) == DropFileCheck::ok)
            out.addIfNotAlreadyThere (f.getFullPathName());
    };

    for (const auto& e : parseRegionText (text))
        add (resolveDroppedPath (e.path));

    for (const auto& rawLine : juce::StringArray::fromLines (text))
    {
        const auto line = stripQuotes (rawLine);
        if (line.startsWithChar ('<'))
            continue;
        // Leaves out prose, bare file names and the "#" comment lines of a URI list.
        if (line.startsWithIgnoreCase ("file://") || line.startsWithChar ('/') || line.startsWithChar ('~'))
            add (resolveDroppedPath (line));
    }
    return out;
}

std::vector<int> distributeOverFreeSlots (const std::array<int, 8>& statuses, int fileCount)
{
    // Starts at -1, the mark for a file without a slot, and a negative count gives an empty list.
    // With only slots 1 and 3 free, three files get 1, 3 and -1.
    std::vector<int> slots ((size_t) juce::jmax (fileCount, 0), -1);
    size_t next = 0;
    for (auto& s : slots)
    {
        while (next < statuses.size() && statuses[next] != 0)
            ++next;
        if (next == statuses.size())
            break;
        s = (int) next++;
    }
    return slots;
}

namespace
{
// Spreads the files over the free source slots; a failed import leaves its slot for the next file.
struct Spreader
{
    DropImportTarget& target;
    std::array<int, 8> statuses {};
    DropOutcome outcome;

    explicit Spreader (DropImportTarget& t)
        : target (t)
    {
        // The statuses are read once here; add() then marks the slots it fills in this copy.
        for (int i = 0; i < 8; ++i)
            statuses[(size_t) i] = target.sourceStatus (i);
    }

    void add (const juce::File& file, RegionRange range)
    {
        // One file is asked for, so the list has exactly one entry and front() is valid.
        const int slot = distributeOverFreeSlots (statuses, 1).front();
        if (slot < 0)
        {
            ++outcome.skipped;
            return;
        }

        bool ok = target.importToSlot (slot, file, range.start, range.len);
        // A range the file cannot satisfy (start past its end) still brings the whole take in.
        if (! ok && ! (range == RegionRange {}))
            ok = target.importToSlot (slot, file, 0, 0);
        // A failed import counts as neither imported nor skipped, and its slot stays free in the
        // copy.
        if (! ok)
            return;

        statuses[(size_t) slot] = 1;
        // The old count is compared, so only the first success sets the slot that finish()
        // selects.
        if (outcome.imported++ == 0)
        {
            outcome.firstSlot = slot;
            outcome.firstFile = file;
        }
    }

    // Call once, after the last add(). The message stays empty when files came in and none were
    // skipped; the separator is used only when both counts are above zero.
    DropOutcome finish (const juce::String& skippedSeparator)
    {
        if (outcome.imported > 0)
        {
            target.selectWholeSource (outcome.firstSlot);
            if (outcome.skipped > 0)
                outcome.message = "Imported " + juce::String (outcome.imported) + skippedSeparator
                                  + juce::String (outcome.skipped) + " skipped (source slots full)";
        }
        else if (outcome.skipped > 0)
            outcome.message = "Source slots full - discard a slot to import";
        else
            outcome.message = rvdrop::kCouldNotImport;
        return outcome;
    }
};
} // namespace

DropOutcome importFiles (const juce::StringArray& paths, int targetSlot, DropImportTarget& target)
{
    juce::Array<juce::File> valid;
    for (const auto& p : paths)
    {
        const auto f = resolveDroppedPath (p);
        if (checkDropFile (f) == DropFileCheck::ok)
            valid.add (f);
    }

    DropOutcome outcome;
    // A negative slot means "spread over the free ones"; only numbers past the last slot are
    // refused.
    if (valid.isEmpty() || targetSlot > 7)
    {
        outcome.message = rvdrop::kCouldNotImport;
        return outcome;
    }

    // Occupancy is not looked at here, and further files in the same drop are ignored.
    if (targetSlot >= 0)
    {
        // A drop on one slot button replaces that slot with the first usable file.
        if (target.importToSlot (targetSlot, valid.getFirst(), 0, 0))
        {
            outcome.imported = 1;
            outcome.firstSlot = targetSlot;
            outcome.firstFile = valid.getFirst();
        }
        else
            outcome.message = rvdrop::kCouldNotImport;
        return outcome;
    }

    Spreader spreader (target);
    for (const auto& f : valid)
        spreader.add (f, {});
    auto result = spreader.finish (" files. ");
    // Together with the separator this reads "Imported 3 files. 2 skipped (source slots full)."
    if (result.imported > 0 && result.skipped > 0)
        result.message << ".";
    return result;
}

DropOutcome importDragText (const juce::String& text, DropImportTarget& target)
{
    if (text.containsIgnoreCase ("<filename>"))
    {
        Spreader spreader (target);
        for (const auto& e : parseRegionText (text))
        {
            const auto f = resolveDroppedPath (e.path);
            if (checkDropFile (f) == DropFileCheck::ok)
                spreader.add (f, regionRange (e.startText, e.endText));
        }
        if (spreader.outcome.imported > 0)
            return spreader.finish (", ");
        // Full slots end here too, so the user is told about them and the text is not read a
        // second time.
        if (spreader.outcome.skipped > 0)
            return spreader.finish (", ");
    }
    // Also reached when tagged text neither imported nor skipped anything: the text is then
    // searched again, this time including plain path lines, and files are taken whole.
    return importFiles (pathsFromDragText (text), -1, target);
}
