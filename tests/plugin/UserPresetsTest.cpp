/*
 * Checks user presets on a real disk: saving, scanning, deleting, and merging them with the
 * factory list. Each test gets its own scratch root, writes files through the save call or
 * directly through the fixture's helpers, then compares what a scan returns and which paths exist
 * under the root. A save reports failure as an empty file, and a scan leaves out what it cannot
 * use instead of failing. The list tests rely on factory entries coming first and carrying no
 * file, which is how user entries are told apart on reload.
 */
#include "state/UserPresets.h"
#include "state/FactoryPresets.h"

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_MAC
#include <sys/stat.h>
#endif

namespace
{
// A scratch area with the presets folder one level down, so writes that
// escape the folder show up as extra files in the parent.
struct PresetFolder : ::testing::Test
{
    // Random, not "first free": tests run in parallel processes, and two that
    // pick the same free name race to create it and delete each other's files.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("rvpresets-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    // Declared after root because its initialiser reads root, and members are initialised in
    // declaration order.
    juce::File folder = root.getChildFile ("Presets");

    // Only the root is made here, so the first save in a test has to create the presets folder
    // itself.
    void SetUp() override { ASSERT_TRUE (root.createDirectory().wasOk()); }
    void TearDown() override { root.deleteRecursively(); }

    // Lists files and folders at every depth, hidden ones included, so a leftover temporary shows
    // up as well as an escaped file. Sorting makes the joined string independent of the order the
    // disk returns.
    juce::StringArray allPathsUnderRoot() const
    {
        juce::StringArray paths;
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            paths.add (f.getRelativePathFrom (root));
        paths.sort (false);
        return paths;
    }

    // Creates missing parents, so a relative path such as "Sub/Nested.json" works. The text goes
    // out as UTF-8 with no byte order mark; a test that wants one puts it in the text. A failed
    // assertion here leaves only this helper, not the calling test.
    void write (const juce::String& relative, const juce::String& text) const
    {
        auto f = folder.getChildFile (relative);
        ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (f.replaceWithText (text, false, false, "\n"));
    }

    // For contents that are not valid text, such as bad UTF-8 or embedded zero bytes, which need
    // their exact length kept.
    void writeBytes (const juce::String& relative, const juce::MemoryBlock& bytes) const
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile (relative).replaceWithData (bytes.getData(), bytes.getSize()));
    }

    std::vector<PresetEntry> scan() const { return rvpreset::scanUserPresets (folder); }
};

// Tests vary only the pitch, to tell two saves apart. The values they compare, such as 140 and -5,
// are exact in float, so they can be checked for equality after the trip through JSON.
juce::var sampleState (double pitch = 0.0)
{
    return rvpreset::buildState (4, { { "time", 140.0f } }, 1, { { "mix", 0.3f } }, "delay_swell", (float) pitch);
}

// Returns the first match, or null if there is none. The pointer goes into the caller's vector, so
// it is valid only while that vector is alive and unchanged.
const PresetEntry* entryNamed (const std::vector<PresetEntry>& entries, const juce::String& name)
{
    for (const auto& e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}
} // namespace

TEST_F (PresetFolder, SavingTheSameNameTwiceLeavesOneFileWithTheLatestState)
{
    // The name is trimmed before it becomes a file name, so both calls reach "Vocal Bed.json" and
    // the second replaces the first: pitch 3 is gone and -5 remains.
    const auto a = rvpreset::saveUserPreset (folder, "  Vocal Bed  ", sampleState (3.0));
    const auto b = rvpreset::saveUserPreset (folder, "Vocal Bed", sampleState (-5.0));

    ASSERT_TRUE (a.existsAsFile());
    EXPECT_EQ (a, b);
    EXPECT_EQ (a.getFileName(), "Vocal Bed.json");
    EXPECT_EQ (allPathsUnderRoot().joinIntoString ("|"), "Presets|Presets/Vocal Bed.json");

    const auto entries = scan();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].name, "Vocal Bed");
    EXPECT_EQ (entries[0].category, "User");
    EXPECT_FALSE (entries[0].isFactory);
    EXPECT_EQ (entries[0].file, a);
    EXPECT_EQ ((double) entries[0].state["pitch"], -5.0);
    EXPECT_EQ ((double) entries[0].state["delay"]["params"]["time"], 140.0);
}

TEST_F (PresetFolder, FileIsCrLfMultiLineJsonWithoutBomAndCallerDocumentIsUntouched)
{
    // A var refers to its object rather than copying it, so keys set through a plain copy of this
    // var would turn up here too.
    const auto state = sampleState();
    const auto file = rvpreset::saveUserPreset (folder, "Line Ends", state);
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    // Guards the read of the first byte below; 0xef is how a UTF-8 byte order mark starts.
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE ((juce::uint8) bytes[0], 0xef);
    EXPECT_GT (text.indexOf ("\r\n"), 0);
    // With the CR LF pairs taken out, a remaining CR or LF would be a line end of the wrong kind.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\r'));

    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ (parsed["name"].toString(), "Line Ends");
    EXPECT_EQ (parsed["category"].toString(), "User");
    EXPECT_EQ (parsed["routing"].toString(), "delay_swell");

    // The document is the caller's live state; the preset keys belong only in the file.
    EXPECT_FALSE (state.hasProperty ("name"));
    EXPECT_FALSE (state.hasProperty ("category"));
}

TEST_F (PresetFolder, BlankNamesAndNonObjectsWriteNothing)
{
    // Each refusal has its own cause: no name, a name that is blank once trimmed, a state that is
    // not an object, and no folder to write to.
    EXPECT_EQ (rvpreset::saveUserPreset (folder, "", sampleState()), juce::File());
    EXPECT_EQ (rvpreset::saveUserPreset (folder, " \t\r\n ", sampleState()), juce::File());
    EXPECT_EQ (rvpreset::saveUserPreset (folder, "Array", juce::var (juce::Array<juce::var> { 1, 2 })), juce::File());
    EXPECT_EQ (rvpreset::saveUserPreset (juce::File(), "No Folder", sampleState()), juce::File());
    EXPECT_TRUE (scan().empty());
    EXPECT_FALSE (folder.getChildFile ("Array.json").exists());

    // A folder squatting on the file name: the save fails and leaves no temporary behind.
    ASSERT_TRUE (folder.getChildFile ("Taken.json").createDirectory().wasOk());
    EXPECT_EQ (rvpreset::saveUserPreset (folder, "Taken", sampleState()), juce::File());
    EXPECT_EQ (allPathsUnderRoot().joinIntoString ("|"), "Presets|Presets/Taken.json");
}

TEST_F (PresetFolder, EntriesTakeNameAndCategoryFromTheFileOrItsName)
{
    // The property wins when it is present. Otherwise the name comes from the file name without
    // its extension, and the category is "User".
    write ("Only Category.json", R"({ "category": "Drums" })");
    write ("Empty Name.json", R"({ "name": "", "category": "" })");
    write ("Bare.json", "{}");
    write ("Renamed.json", R"({ "name": "Shown Name", "pitch": 2 })");

    const auto entries = scan();
    ASSERT_EQ (entries.size(), 4u);

    const auto* onlyCategory = entryNamed (entries, "Only Category");
    ASSERT_NE (onlyCategory, nullptr);
    EXPECT_EQ (onlyCategory->category, "Drums");

    const auto* bare = entryNamed (entries, "Bare");
    ASSERT_NE (bare, nullptr);
    EXPECT_EQ (bare->category, "User");

    // A present but empty property still counts.
    const auto* emptyName = entryNamed (entries, "");
    ASSERT_NE (emptyName, nullptr);
    EXPECT_EQ (emptyName->category, "");
    EXPECT_EQ (emptyName->file.getFileName(), "Empty Name.json");

    const auto* renamed = entryNamed (entries, "Shown Name");
    ASSERT_NE (renamed, nullptr);
    EXPECT_EQ ((int) renamed->state["pitch"], 2);
}

TEST_F (PresetFolder, OnlyLowerCaseJsonFilesDirectlyInTheFolderAreListed)
{
    // Of these, only the first passes: the others fail by the case of the extension, by lying in a
    // subfolder, by another extension, or by being a folder.
    write ("Listed.json", R"({ "name": "Listed" })");
    write ("Upper.JSON", R"({ "name": "Upper" })");
    write ("Mixed.Json", R"({ "name": "Mixed" })");
    write ("Sub/Nested.json", R"({ "name": "Nested" })");
    write ("notes.txt", R"({ "name": "Text" })");
    write (".revenant-preset1.tmp", R"({ "name": "Leftover" })");
    ASSERT_TRUE (folder.getChildFile ("Folder.json").createDirectory().wasOk());

    const auto entries = scan();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].name, "Listed");

    // Scanning a missing folder gives an empty list and must not create the folder as a side
    // effect.
    EXPECT_TRUE (rvpreset::scanUserPresets (root.getChildFile ("Missing")).empty());
    EXPECT_FALSE (root.getChildFile ("Missing").exists());
    EXPECT_TRUE (rvpreset::scanUserPresets (juce::File()).empty());
}

TEST_F (PresetFolder, HostileNamesNeverWriteOutsideTheFolder)
{
    // The explicit length of 12 carries the text past the embedded zero; without it the
    // std::string would stop at "abc".
    const juce::String nul (std::string ("abc\0/../../x", 12));
    // The names cover path separators, parent steps, a home shortcut, leading and trailing dots,
    // Windows device names, control characters and excess length. The two-character string takes
    // five bytes in UTF-8, so 300 repeats make 1500 bytes, and a limit counted in characters would
    // not be enough.
    const juce::String names[] = {
        "/",
        "..",
        "../../escaped",
        "a/../../b",
        "..\\..\\win",
        "/etc/passwd",
        "~/home",
        ".hidden",
        "...",
        "CON",
        "lpt1.txt",
        "line\nbreak\ttab",
        "trailing dots...",
        nul,
        juce::String::repeatedString ("x", 300),
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9\xe6\xbc\xa2"), 300),
        juce::String::repeatedString ("../", 100),
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        const auto file = rvpreset::saveUserPreset (folder, name, sampleState());
        // An awkward name is not refused: the save has to succeed under a file name that was made
        // acceptable.
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_TRUE (file.getFileName().endsWith (".json"));
        EXPECT_FALSE (file.getFileName().startsWithChar ('.'));
        // 255 bytes is the usual limit for one file name on Linux, and it includes the extension.
        EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u);

        // The typed name survives inside the file even where the file name had to change.
        const auto parsed = juce::JSON::parse (file);
        EXPECT_EQ (parsed["name"].toString(), name.trim());
        // Removed on each pass, so names that reduce to the same file name do not meet, and the
        // final listing can expect an empty folder.
        EXPECT_TRUE (file.deleteFile());
    }

    // Only the folder itself is left: no temporary or stray files anywhere.
    EXPECT_EQ (allPathsUnderRoot().joinIntoString ("|"), "Presets");
}

TEST_F (PresetFolder, HostileFileContentsAreSkipped)
{
    write ("Good.json", R"({ "name": "Good" })");
    write ("Array.json", R"([ { "name": "In Array" } ])");
    write ("Scalar.json", "42");
    write ("String.json", R"("just text")");
    write ("Truncated.json", R"({ "name": "Cut)");
    write ("Empty.json", "");
    // Nesting this deep would exhaust the stack of a parser that recurses once per level without a
    // limit.
    write ("DeepArray.json", juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000));
    write ("DeepObject.json", juce::String::repeatedString (R"({"a":)", 100000) + "1" + juce::String::repeatedString ("}", 100000));
    write ("Bom.json", juce::String::fromUTF8 ("\xef\xbb\xbf") + R"({ "name": "With Bom" })");

    // The fixed seed gives the same noise on each run. The first byte is then set to a brace so
    // that the data at least starts like an object.
    juce::Random rng (1234);
    juce::MemoryBlock noise (65536);
    rng.fillBitsRandomly (noise.getData(), noise.getSize());
    static_cast<char*> (noise.getData())[0] = '{';
    writeBytes ("Noise.json", noise);

    // The bytes 0xff, 0xfe and 0xc0 never occur in valid UTF-8. Taking one off sizeof drops only
    // the terminator, so the zero inside the next array still reaches its file.
    const char badUtf8[] = "{ \"name\": \"\xff\xfe\xc0\" }";
    writeBytes ("BadUtf8.json", juce::MemoryBlock (badUtf8, sizeof (badUtf8) - 1));
    const char withNul[] = "{ \"name\": \"a\0b\" }";
    writeBytes ("Nul.json", juce::MemoryBlock (withNul, sizeof (withNul) - 1));

    // A valid object, but far larger than any preset: skipped unread.
    write ("Huge.json", R"({ "name": "Huge", "pad": ")" + juce::String::repeatedString ("x", (int) rvpreset::kMaxPresetFileBytes) + "\" }");

    // A name long enough to choke a menu is cut, not refused.
    write ("LongName.json", R"({ "name": ")" + juce::String::repeatedString ("n", 100000) + "\" }");

#if JUCE_LINUX || JUCE_MAC
    // Reading a FIFO would block forever.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Pipe.json").getFullPathName().toRawUTF8(), 0600), 0);
#endif

    const auto entries = scan();
    juce::StringArray names;
    for (const auto& e : entries)
        names.add (e.name.substring (0, 8));
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), "Good|With Bom|nnnnnnnn");

    const auto* longName = entryNamed (entries, juce::String::repeatedString ("n", rvpreset::kMaxPresetLabelLength));
    EXPECT_NE (longName, nullptr);
}

TEST_F (PresetFolder, DeleteRemovesOnlyPresetFilesInsideTheFolder)
{
    const auto kept = rvpreset::saveUserPreset (folder, "Kept", sampleState());
    const auto doomed = rvpreset::saveUserPreset (folder, "Doomed", sampleState());
    const auto outside = root.getChildFile ("Outside.json");
    ASSERT_TRUE (outside.replaceWithText ("{}"));
    write ("notes.txt", "keep me");
    write ("Sub/Inner.json", "{}");

    // Refused in turn: a file outside, the same file through a parent step, a wrong extension, a
    // preset in a subfolder, the folder itself, an empty file, an empty folder and a file that
    // does not exist.
    EXPECT_FALSE (rvpreset::deleteUserPreset (folder, outside));
    EXPECT_FALSE (rvpreset::deleteUserPreset (folder, juce::File (folder.getFullPathName() + "/../Outside.json")));
    EXPECT_FALSE (rvpreset::deleteUserPreset (folder, folder.getChildFile ("notes.txt")));
    EXPECT_FALSE (rvpreset::deleteUserPreset (folder, folder.getChildFile ("Sub/Inner.json")));
    EXPECT_FALSE (rvpreset::deleteUserPreset (folder, folder));
    EXPECT_FALSE (rvpreset::deleteUserPreset (folder, juce::File()));
    EXPECT_FALSE (rvpreset::deleteUserPreset (juce::File(), doomed));
    EXPECT_FALSE (rvpreset::deleteUserPreset (folder, folder.getChildFile ("Absent.json")));

    EXPECT_TRUE (rvpreset::deleteUserPreset (folder, doomed));
    EXPECT_FALSE (doomed.exists());
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("notes.txt").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Sub/Inner.json").existsAsFile());
}

TEST_F (PresetFolder, PresetListHasFactoryEntriesFirstAndReloadReplacesOnlyUserEntries)
{
    const auto factoryCount = rvpreset::all().size();
    // Takes the name of the first factory preset on purpose, so the two lookups below have a clash
    // to settle.
    const auto saved = rvpreset::saveUserPreset (folder, "INIT - Clean Revenant", sampleState());
    rvpreset::saveUserPreset (folder, "Second", sampleState());

    auto presets = rvpreset::buildPresetList (folder);
    ASSERT_EQ (presets.size(), factoryCount + 2);
    for (size_t i = 0; i < presets.size(); ++i)
    {
        // Factory entries fill the front of the list without a gap and are the ones with an empty
        // file.
        EXPECT_EQ (presets[i].isFactory, i < factoryCount) << i;
        EXPECT_EQ (presets[i].file == juce::File(), i < factoryCount) << i;
    }
    EXPECT_EQ (presets[0].name, "INIT - Clean Revenant");
    EXPECT_EQ (presets[0].category, "Utility / Init");

    // The factory entry wins a name lookup; the user copy is found by its file.
    EXPECT_EQ (rvpreset::findPresetByName (presets, "INIT - Clean Revenant"), 0);
    // The whole path is upper-cased, so the lookup has to ignore case to find the entry.
    const auto byFile = rvpreset::findPresetByFile (presets, juce::File (saved.getFullPathName().toUpperCase()));
    ASSERT_GE (byFile, (int) factoryCount);
    EXPECT_EQ (presets[(size_t) byFile].file, saved);
    // Factory entries also hold an empty file, so without a special case this lookup would return
    // one of them.
    EXPECT_EQ (rvpreset::findPresetByFile (presets, juce::File()), -1);
    EXPECT_EQ (rvpreset::findPresetByName (presets, "No Such Preset"), -1);

    ASSERT_TRUE (rvpreset::deleteUserPreset (folder, saved));
    // The list is a snapshot: deleting the file does not alter it until the user entries are
    // reloaded.
    rvpreset::reloadUserEntries (presets, folder);
    ASSERT_EQ (presets.size(), factoryCount + 1);
    EXPECT_EQ (presets.back().name, "Second");
    EXPECT_TRUE (presets[factoryCount - 1].isFactory);

    // With the folder gone the reload drops the remaining user entry and leaves the factory part
    // whole.
    root.deleteRecursively();
    rvpreset::reloadUserEntries (presets, folder);
    EXPECT_EQ (presets.size(), factoryCount);
}
