/*
 * Tests the path from dropped text or files to imported sources, from the small text helpers up to
 * whole imports. DropFixture supplies real files of several kinds in a scratch folder that also
 * serves as HOME, and FakeBank stands in for the source slots. The helpers are checked first:
 * entity decoding, field lookup, ranges, file checks, path resolution and slot choice. The import
 * tests then run importFiles and importDragText against the bank and compare its recorded calls,
 * the selected slot and the message.
 */
#include "editor/DropImport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A scratch folder with files of every kind a drop can name, and HOME pointed at it.
struct DropFixture : ::testing::Test
{
    // Supplies an unused path, at which SetUp creates a folder instead of a file.
    juce::TemporaryFile tmpHolder;
    juce::File dir;
    juce::String oldHome;

    void SetUp() override
    {
        dir = tmpHolder.getFile();
        ASSERT_TRUE (dir.createDirectory());
        // The content is a single letter and no real audio, so the tests depend on names and file
        // types; FakeBank decides what decodes.
        for (auto* name : { "a.wav", "b.aiff", "C.WAV", "d.flac", "e.ogg", "notes.txt", "R&B take.wav", "a+b.wav", "bad.wav" })
            ASSERT_TRUE (dir.getChildFile (name).replaceWithText ("x"));
        // This folder, the pipe and the link to a device below all carry a .wav name, so a check
        // of the extension alone would let them through. Opening a pipe for reading can block
        // until something writes to it.
        ASSERT_TRUE (dir.getChildFile ("folder.wav").createDirectory());
        ASSERT_EQ (::mkfifo (dir.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
        ASSERT_EQ (::symlink ("/dev/null", dir.getChildFile ("device.wav").getFullPathName().toRawUTF8()), 0);
        // Saved before HOME is replaced, so that TearDown can put it back.
        oldHome = juce::String (::getenv ("HOME"));
        ::setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("HOME", oldHome.toRawUTF8(), 1);
        dir.deleteRecursively();
    }

    // Only builds the path; the file need not exist, which the tests use for missing files and for
    // names still holding XML entities.
    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }
};

// Records imports; slots start with the given statuses; "bad.wav" never decodes and a start
// at or past 1000 samples is past the end of every file.
struct FakeBank : DropImportTarget
{
    // In these tests 0 is a free slot; any other value keeps a spread import out of it.
    std::array<int, 8> status {};
    struct Call
    {
        int slot;
        juce::String file;
        juce::int64 start, len;
    };
    std::vector<Call> calls;
    // Stays -1 until an import selects a slot.
    int selected = -1;

    int sourceStatus (int slot) const override { return status[(size_t) slot]; }
    bool importToSlot (int slot, const juce::File& f, juce::int64 start, juce::int64 len) override
    {
        // Recorded before the outcome is decided, so failed attempts appear in calls too.
        calls.push_back ({ slot, f.getFileName(), start, len });
        // A failure leaves the status unchanged, so the slot remains free for another attempt.
        if (f.getFileName() == "bad.wav" || start >= 1000)
            return false;
        // Marks the slot as taken for later status queries.
        status[(size_t) slot] = 1;
        return true;
    }
    void selectWholeSource (int slot) override { selected = slot; }
};
} // namespace

TEST (DropText, UnescapeAndFields)
{
    // Covers named, decimal and hexadecimal entities: 233 is é, whose UTF-8 bytes are c3 a9.
    // Unknown names, a zero code and the surrogate D800 are left as written instead of being
    // dropped.
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "R&amp;B &lt;1&gt; &quot;x&quot; &apos;y&apos;", "R&B <1> \"x\" 'y'" },
        { "a&amp;lt;b", "a&lt;b" }, // decoded once, never twice
        { "caf&#233; &#x41;", "caf\xc3\xa9 A" },
        { "loose & end &bogus; &#0; &#xD800; &", "loose & end &bogus; &#0; &#xD800; &" },
        { "no entities", "no entities" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rvUnescapeXml (juce::String::fromUTF8 (c.in)), juce::String::fromUTF8 (c.out)) << c.in;

    // Tag names match in any mix of case and the content is trimmed. An element that is unclosed,
    // closed before it opens or absent gives an empty string.
    EXPECT_EQ (rvXmlField ("<Region><START> 12 </start><end>40</END>", "start"), "12");
    EXPECT_EQ (rvXmlField ("<region><start>12", "start"), "");
    EXPECT_EQ (rvXmlField ("<region></start>12<start>", "start"), "");
    EXPECT_EQ (rvXmlField ("<end>1</end>", "start"), "");
}

TEST (DropText, RegionRangeIsWholeFileUnlessSane)
{
    // The expected pair is start and length, not start and end: 48000 to 96000 gives { 48000,
    // 48000 }. The default value stands for the whole file. Eighteen nines still fit in 64 bits,
    // while forty digits do not and fall back to the default.
    struct Case
    {
        const char *s, *e;
        RegionRange want;
    } cases[] = {
        { "48000", "96000", { 48000, 48000 } },
        { " 0 ", "+10", { 0, 10 } },
        { "2000", "1000", {} }, // reversed
        { "500", "500", {} }, // equal
        { "-5", "100", {} }, // negative
        { "abc", "100", {} }, // not a number
        { "12.5", "100", {} }, // not a whole number
        { "10", "", {} }, // missing end
        { "", "10", {} }, // missing start
        { "0", "1234567890123456789012345678901234567890", {} }, // 40 digits
        { "999999999999999999", "-999999999999999999", {} }, // extremes, no overflow
        { "0", "999999999999999999", { 0, 999999999999999999LL } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (regionRange (c.s, c.e), c.want) << c.s << " .. " << c.e;
}

TEST_F (DropFixture, OnlyExistingRegularAudioFilesAreOpened)
{
    // The extension is compared without regard to case. device.wav is judged by what its link
    // points to, and an empty File counts as missing.
    struct Case
    {
        juce::File file;
        DropFileCheck want;
    } cases[] = {
        { dir.getChildFile ("a.wav"), DropFileCheck::ok },
        { dir.getChildFile ("C.WAV"), DropFileCheck::ok },
        { dir.getChildFile ("notes.txt"), DropFileCheck::notAudio },
        { dir.getChildFile ("gone.wav"), DropFileCheck::missing },
        { dir.getChildFile ("folder.wav"), DropFileCheck::folder },
        { dir.getChildFile ("pipe.wav"), DropFileCheck::notRegular },
        { dir.getChildFile ("device.wav"), DropFileCheck::notRegular },
        { juce::File(), DropFileCheck::missing },
    };
    for (const auto& c : cases)
        EXPECT_EQ (checkDropFile (c.file), c.want) << c.file.getFullPathName();
}

TEST_F (DropFixture, DroppedPathsResolveOnlyToLocalAbsoluteFiles)
{
    const auto d = dir.getFullPathName();
    // An empty expected path means the text was refused. "~" resolves through the HOME set by the
    // fixture, but another user's home is refused. Percent escapes are decoded only in URLs, where
    // a plus sign stays a plus. A URL may name no host or localhost, and an encoded zero byte or a
    // tab rejects the path.
    struct Case
    {
        juce::String in, want;
    } cases[] = {
        { d + "/a.wav", d + "/a.wav" },
        { "  \"" + d + "/a.wav\"  ", d + "/a.wav" },
        { "~/a.wav", d + "/a.wav" },
        { "~root/a.wav", "" },
        { "~", d },
        { "file://" + d + "/R%26B%20take.wav", d + "/R&B take.wav" },
        { "FILE://localhost" + d + "/a+b.wav", d + "/a+b.wav" },
        { "file://server/share/a.wav", "" },
        { "file://" + d + "/a%00.wav", "" },
        { "a.wav", "" },
        { "C:\\Music\\a.wav", "" },
        { "http://example.invalid/a.wav", "" },
        { d + "/a\tb.wav", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (resolveDroppedPath (c.in).getFullPathName(), c.want) << c.in;
}

TEST_F (DropFixture, RegionTextParsesSeveralFilesEachWithItsOwnRange)
{
    // Mixes full regions with bare filename elements. The first name carries an entity and
    // padding, and the last element is never closed, so five openings give four entries.
    const auto text = "<Regions><region><FILENAME> " + path ("R&amp;B take.wav") + " </filename>"
                      + "<start>48000</start><end>96000</end></region>"
                      + "<region><filename>" + path ("a.wav") + "</filename></region>"
                      + "<filename>" + path ("b.aiff") + "</filename><start>7</start>"
                      + "<filename>" + path ("d.flac") + "</filename><start>1</start><end>9</end>"
                      + "<filename>unterminated";
    const auto entries = parseRegionText (text);
    // Fatal, because the lines below index the entries.
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0].path, path ("R&B take.wav"));
    EXPECT_EQ (regionRange (entries[0].startText, entries[0].endText), (RegionRange { 48000, 48000 }));
    EXPECT_EQ (entries[1].startText, "");
    // b.aiff's region stops where d.flac begins: it must not borrow d.flac's end.
    EXPECT_EQ (entries[2].startText, "7");
    EXPECT_EQ (entries[2].endText, "");
    EXPECT_EQ (entries[3].endText, "9");
}

TEST_F (DropFixture, PathsFromTextKeepOnlyUsableFilesOnce)
{
    // a.wav comes both as an element and as a URL but is kept once. Quotes, spaces and a carriage
    // return around d.flac are stripped, and lines that name no usable file are dropped without
    // ending the scan.
    const auto text = "<filename>" + path ("a.wav") + "</filename>\n"
                      + "file://" + dir.getFullPathName() + "/a.wav\n"
                      + "~/b.aiff\n"
                      + "C:\\Music\\c.wav\n"
                      + "  '" + path ("d.flac") + "'  \r\n"
                      + path ("folder.wav") + "\n" + path ("pipe.wav") + "\n" + path ("notes.txt") + "\n"
                      + path ("missing.wav") + "\n" + "just some words\n";
    const auto paths = pathsFromDragText (text);
    // Joining the paths checks content, order and count in one comparison.
    EXPECT_EQ (paths.joinIntoString ("|"), path ("a.wav") + "|" + path ("b.aiff") + "|" + path ("d.flac"));
}

TEST (DropText, FilesGoToConsecutiveFreeSlotsNeverTakenOnes)
{
    // The result holds one slot for each file, in file order, with -1 once the free slots run out.
    // Statuses 3 and 4 in the next case are passed over just like 1.
    EXPECT_EQ (distributeOverFreeSlots ({ 1, 0, 1, 0, 0, 0, 0, 0 }, 3), (std::vector<int> { 1, 3, 4 }));
    EXPECT_EQ (distributeOverFreeSlots ({ 1, 4, 1, 0, 1, 3, 0, 1 }, 4), (std::vector<int> { 3, 6, -1, -1 }));
    EXPECT_EQ (distributeOverFreeSlots ({ 1, 1, 1, 1, 1, 1, 1, 1 }, 1), (std::vector<int> { -1 }));
    EXPECT_TRUE (distributeOverFreeSlots ({}, 0).empty());
}

TEST_F (DropFixture, ImportFilesSpreadsOverFreeSlotsAndReportsSkips)
{
    {
        FakeBank bank;
        bank.status = { 1, 0, 1, 0, 0, 0, 0, 0 };
        // A slot of -1 means the drop named none, so the files spread over the free ones.
        // folder.wav is dropped before slots are handed out, so b.aiff gets slot 3 and no gap is
        // left.
        const auto out = importFiles ({ path ("a.wav"), path ("folder.wav"), path ("b.aiff"), path ("d.flac") }, -1, bank);
        ASSERT_EQ (bank.calls.size(), 3u);
        EXPECT_EQ (bank.calls[0].slot, 1);
        EXPECT_EQ (bank.calls[1].slot, 3);
        EXPECT_EQ (bank.calls[2].slot, 4);
        // The first slot filled is selected, not the last.
        EXPECT_EQ (bank.selected, 1);
        EXPECT_EQ (out.firstFile.getFileName(), "a.wav");
        EXPECT_EQ (out.message, ""); // the caller's "Source loaded" message stands
    }
    {
        // Two free slots (one holds a missing file's entry) for five files; a failed decode
        // leaves its slot to the next file.
        FakeBank bank;
        bank.status = { 1, 4, 1, 0, 1, 1, 0, 1 };
        // bad.wav fails in slot 3, a.wav then takes slot 3 and b.aiff slot 6. The remaining three
        // files are the skipped ones; the failed decode is not among them.
        const auto out = importFiles ({ path ("bad.wav"), path ("a.wav"), path ("b.aiff"), path ("C.WAV"), path ("d.flac"), path ("e.ogg") }, -1, bank);
        EXPECT_EQ (out.imported, 2);
        EXPECT_EQ (out.skipped, 3);
        EXPECT_EQ (out.message, "Imported 2 files. 3 skipped (source slots full).");
        // Slot 1 keeps its 4, as only slots with status 0 were filled.
        EXPECT_EQ (bank.status, (std::array<int, 8> { 1, 4, 1, 1, 1, 1, 1, 1 }));
        EXPECT_EQ (bank.calls[0].slot, 3); // bad.wav
        EXPECT_EQ (bank.calls[1].slot, 3); // a.wav takes the slot bad.wav left
        EXPECT_EQ (bank.selected, 3);
    }
    {
        FakeBank bank;
        bank.status.fill (1);
        const auto out = importFiles ({ path ("a.wav") }, -1, bank);
        // With no free slot, no import is even attempted.
        EXPECT_TRUE (bank.calls.empty());
        EXPECT_EQ (out.imported, 0);
        EXPECT_EQ (out.message, "Source slots full - discard a slot to import");
    }
    {
        // A drop on a slot button replaces that slot with the first usable file only.
        FakeBank bank;
        bank.status.fill (1);
        // Slot 5 is already taken, yet naming it allows the replacement. notes.txt is passed over
        // as unusable and a.wav is never tried.
        const auto out = importFiles ({ path ("notes.txt"), path ("b.aiff"), path ("a.wav") }, 5, bank);
        ASSERT_EQ (bank.calls.size(), 1u);
        EXPECT_EQ (bank.calls[0].slot, 5);
        EXPECT_EQ (bank.calls[0].file, "b.aiff");
        EXPECT_EQ (out.imported, 1);
    }
    // Having only unusable files and having no files at all end in the same message.
    for (const auto& nothing : { juce::StringArray { path ("notes.txt"), path ("pipe.wav"), path ("folder.wav") }, juce::StringArray {} })
    {
        FakeBank bank;
        EXPECT_EQ (importFiles (nothing, -1, bank).message, "Could not import audio file");
        EXPECT_TRUE (bank.calls.empty());
    }
}

TEST_F (DropFixture, RegionDropImportsRangesOrWholeFiles)
{
    {
        FakeBank bank;
        bank.status = { 1, 0, 0, 0, 0, 0, 0, 0 };
        // The three regions cover a valid range, a reversed one and one past the 1000 samples
        // FakeBank accepts.
        const auto text = "<region><filename>" + path ("R&amp;B take.wav") + "</filename><start>400</start><end>900</end></region>"
                          + "<region><filename>" + path ("a.wav") + "</filename><start>2000</start><end>1000</end></region>"
                          + "<region><filename>" + path ("b.aiff") + "</filename><start>5000</start><end>9000</end></region>";
        const auto out = importDragText (text, bank);
        // Three regions make four calls, because the last region is tried twice.
        ASSERT_EQ (bank.calls.size(), 4u);
        EXPECT_EQ (bank.calls[0].file, "R&B take.wav");
        EXPECT_EQ (bank.calls[0].slot, 1);
        EXPECT_EQ (bank.calls[0].start, 400);
        // The bank receives a length: 900 minus 400.
        EXPECT_EQ (bank.calls[0].len, 500);
        EXPECT_EQ (bank.calls[1].start, 0); // reversed: whole file
        EXPECT_EQ (bank.calls[1].len, 0);
        // Beyond the file: the ranged import fails, the whole file comes in instead.
        EXPECT_EQ (bank.calls[2].start, 5000);
        EXPECT_EQ (bank.calls[3].start, 0);
        // The retry uses the same slot, which the failed attempt left free.
        EXPECT_EQ (bank.calls[3].slot, 3);
        // Counts files that came in, not calls made.
        EXPECT_EQ (out.imported, 3);
        EXPECT_EQ (bank.selected, 1);
        EXPECT_EQ (out.message, "");
    }
    {
        FakeBank bank;
        // One free slot for two files: the first is imported and the second is reported as
        // skipped.
        bank.status = { 1, 1, 1, 1, 1, 1, 1, 0 };
        const auto text = "<filename>" + path ("a.wav") + "</filename><filename>" + path ("b.aiff") + "</filename>";
        EXPECT_EQ (importDragText (text, bank).message, "Imported 1, 1 skipped (source slots full)");
    }
    {
        // No filename elements: paths one per line.
        FakeBank bank;
        // The path begins with a slash, so the URL has an empty host and counts as local.
        const auto out = importDragText ("file://" + path ("a.wav") + "\n~/d.flac\n", bank);
        EXPECT_EQ (out.imported, 2);
        EXPECT_EQ (bank.calls[1].file, "d.flac");
    }
    {
        FakeBank bank;
        // Files named in elements pass the same type check as plain paths, so the pipe never
        // reaches the bank.
        EXPECT_EQ (importDragText ("<filename>" + path ("pipe.wav") + "</filename><start>x</start>", bank).message, "Could not import audio file");
        EXPECT_TRUE (bank.calls.empty());
    }
}
