/*
 * Builds the preset list from built-in definitions and from JSON files in one user folder, and
 * saves or deletes those files. On loading, a file must pass the type and size checks, then the
 * text and nesting checks, before the JSON parser sees it. Saving works on a copy of the document,
 * writes it to a temporary file and renames that onto the target. No list is kept here, so a save
 * or delete shows up only after the caller runs reloadUserEntries or buildPresetList again.
 */
#include "state/UserPresets.h"

#include "state/FactoryPresets.h"
#include "state/JsonNumbers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

namespace rvpreset
{
namespace
{
// Bracket depth outside strings; stops early once the limit is passed.
bool nestingWithin (const char* text, size_t numBytes, int maxDepth)
{
    int depth = 0;
    // The tracker has to see every byte in order, which is why it is asked before any bracket
    // test; brackets inside strings are then skipped.
    JsonStringTracker strings;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = text[i];
        if (strings.inside (c))
            continue;
        if (c == '{' || c == '[')
        {
            // With a limit of 64 the 64th open bracket still passes and the 65th fails. Only depth
            // is counted: "[[{}]]" reaches 3, and mismatched bracket kinds are left to the parser.
            if (++depth > maxDepth)
                return false;
        }
        else if (c == '}' || c == ']')
            --depth;
    }
    return true;
}

std::filesystem::path toPath (const juce::File& f)
{
    // From UTF-8 explicitly: a plain std::string would be read in the local code page on Windows.
    const auto* utf8 = f.getFullPathName().toRawUTF8();
    return std::filesystem::path (std::u8string (reinterpret_cast<const char8_t*> (utf8)));
}

// Only plain files are read: a FIFO or device named "*.json" would block or never end.
bool isRegularFile (const juce::File& f)
{
    std::error_code ec;
    // The error_code overload returns false instead of throwing when the path cannot be examined.
    // Links are followed, so a link to a regular file is accepted.
    return std::filesystem::is_regular_file (toPath (f), ec);
}

bool readCapped (const juce::File& f, juce::MemoryBlock& dest)
{
    if (! isRegularFile (f) || f.getSize() > kMaxPresetFileBytes)
        return false;

    juce::FileInputStream in (f);
    if (! in.openedOk())
        return false;

    // The size may change between the check and the read; read one byte past the cap to notice.
    dest.reset();
    const auto got = in.readIntoMemoryBlock (dest, (juce::pointer_sized_int) kMaxPresetFileBytes + 1);
    return (juce::int64) got <= kMaxPresetFileBytes;
}

juce::String labelFrom (const juce::var& value)
{
    // Values that are not strings are converted, so a name stored as the number 7 is listed as
    // "7".
    return value.toString().substring (0, kMaxPresetLabelLength);
}

bool isReservedDeviceName (const juce::String& base)
{
    // Windows reserves these names with an extension too, so "con.v2" is tested as "con".
    const auto stem = base.upToFirstOccurrenceOf (".", false, false).trimEnd();
    for (const char* reserved : { "CON", "PRN", "AUX", "NUL" })
        if (stem.equalsIgnoreCase (reserved))
            return true;
    // Matches COM1 to COM9 and LPT1 to LPT9; "COM0" fails the digit test and "COM10" the length
    // test.
    if (stem.length() == 4 && (stem.startsWithIgnoreCase ("COM") || stem.startsWithIgnoreCase ("LPT")))
        return juce::CharacterFunctions::isDigit (stem[3]) && stem[3] != '0';
    return false;
}

// Cuts to at most maxBytes of UTF-8 without splitting a character.
juce::String limitUtf8Bytes (const juce::String& s, size_t maxBytes)
{
    if (s.getNumBytesAsUTF8() <= maxBytes)
        return s;

    auto p = s.getCharPointer();
    size_t used = 0;
    int chars = 0;
    // Whole characters are counted until the next one would exceed the limit: at 200 bytes, text
    // of 3-byte characters stops after 66 (198 bytes), since one more makes 201.
    while (! p.isEmpty())
    {
        const auto next = juce::CharPointer_UTF8::getBytesRequiredFor (p.getAndAdvance());
        if (used + next > maxBytes)
            break;
        used += next;
        ++chars;
    }
    return s.substring (0, chars);
}

juce::String withCrLf (const juce::String& text)
{
    // Everything is reduced to LF first; otherwise an existing CR LF would end up as CR CR LF.
    return text.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\n", "\r\n");
}
} // namespace

juce::var parseJsonDocument (const void* data, size_t numBytes)
{
    // The upper bound protects the casts of the length to int further down.
    if (data == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    auto* bytes = static_cast<const char*> (data);
    // The casts are needed where char is signed: there the byte 0xef reads as -17 and would never
    // equal 0xef.
    if (numBytes >= 3 && (juce::uint8) bytes[0] == 0xef && (juce::uint8) bytes[1] == 0xbb && (juce::uint8) bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    // A NUL would end the text early for string code, so whatever follows it could be dropped
    // unnoticed. The depth check must come before the parse, because the parser recurses.
    if (std::memchr (bytes, 0, numBytes) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (bytes, (int) numBytes)
        || ! nestingWithin (bytes, numBytes, kMaxJsonDepth))
        return {};

    const auto screened = screenJsonNumbers (bytes, numBytes);
    juce::var result;
    if (juce::JSON::parse (juce::String::fromUTF8 (screened.data(), (int) screened.size()), result).failed())
        return {};
    return result;
}

std::vector<PresetEntry> factoryEntries()
{
    std::vector<PresetEntry> entries;
    for (auto& def : all())
        entries.push_back ({ def.name, def.category, true, def.state, juce::File(), def.purpose });
    return entries;
}

std::vector<PresetEntry> scanUserPresets (const juce::File& folder)
{
    std::vector<PresetEntry> entries;
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return entries;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        // Case-insensitive file systems match ".JSON" too; only the lower-case extension counts.
        if (! file.getFileName().endsWith (".json"))
            continue;

        juce::MemoryBlock bytes;
        if (! readCapped (file, bytes))
            continue;

        auto state = parseJsonDocument (bytes.getData(), bytes.getSize());
        auto* object = state.getDynamicObject();
        if (object == nullptr)
            continue;

        PresetEntry entry;
        entry.isFactory = false;
        entry.file = file;
        entry.name = object->hasProperty ("name") ? labelFrom (object->getProperty ("name"))
                                                  : file.getFileNameWithoutExtension();
        entry.category = object->hasProperty ("category") ? labelFrom (object->getProperty ("category"))
                                                          : juce::String ("User");
        // Moved only after name and category have been read; the entry then keeps the parsed
        // object alive.
        entry.state = std::move (state);
        entries.push_back (std::move (entry));
    }
    return entries;
}

void reloadUserEntries (std::vector<PresetEntry>& presets, const juce::File& folder)
{
    // Factory entries keep their relative order, but user entries are rebuilt, so an index held
    // for one may now mean another preset. findPresetByFile can find it again.
    presets.erase (std::remove_if (presets.begin(), presets.end(), [] (const PresetEntry& e)
                       { return ! e.isFactory; }),
        presets.end());

    for (auto& entry : scanUserPresets (folder))
        presets.push_back (std::move (entry));
}

std::vector<PresetEntry> buildPresetList (const juce::File& folder)
{
    auto presets = factoryEntries();
    reloadUserEntries (presets, folder);
    return presets;
}

juce::String presetFileName (const juce::String& presetName)
{
    auto base = juce::File::createLegalFileName (presetName);

    // Control characters are illegal on some systems and never wanted in a file name.
    juce::String printable;
    for (auto p = base.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f)
            printable += c;
    }

    // Leading dots would hide the file (or, alone, name the folder itself);
    // trailing dots and spaces are dropped by some file systems.
    base = printable.trim();
    // 200 bytes plus "_" and ".json" make at most 206, below the usual limit of 255 for a file
    // name. The cut comes before the loops below because it can expose a new trailing dot or
    // space.
    base = limitUtf8Bytes (base, 200);
    // For example "..Pad. " is trimmed to "..Pad.", loses its dots here and in the next loop, and
    // is saved as "Pad.json".
    while (base.startsWithChar ('.'))
        base = base.substring (1).trimStart();
    while (base.endsWithChar ('.') || base.endsWithChar (' '))
        base = base.dropLastCharacters (1);

    // Reached when the name held nothing but dots, spaces or removed characters.
    if (base.isEmpty())
        base = "Preset";
    if (isReservedDeviceName (base))
        base += "_";

    return base + ".json";
}

juce::File saveUserPreset (const juce::File& folder, const juce::String& typedName, const juce::var& stateDocument)
{
    const auto name = typedName.trim();
    // Arrays count as objects to juce::var but carry no properties.
    if (name.isEmpty() || stateDocument.getDynamicObject() == nullptr || folder.getFullPathName().isEmpty())
        return {};

    if (! folder.createDirectory().wasOk() || ! folder.isDirectory())
        return {};

    // Copying the var alone would share the object, and the setProperty calls below would then
    // rename the caller's document.
    auto document = stateDocument.clone();
    document.getDynamicObject()->setProperty ("name", name);
    document.getDynamicObject()->setProperty ("category", "User");

    // Not getChildFile: it reads a leading '~' as a home folder, outside this one.
    const juce::File target (folder.getFullPathName() + juce::File::getSeparatorString() + presetFileName (name));
    if (target.getParentDirectory() != folder)
        return {};

    const auto text = withCrLf (juce::JSON::toString (document, false));

    // Written beside the target under a name the scan ignores, then moved over it,
    // so a failed write never leaves a half-written preset.
    const auto temp = folder.getNonexistentChildFile (".revenant-preset", ".tmp", false);
    {
        // The inner scope closes the stream before the rename and before temp is used again;
        // Windows does not normally rename a file that is still open for writing.
        juce::FileOutputStream out (temp);
        if (! out.openedOk())
            return {};
        // FileOutputStream positions itself at the end of an existing file, so rewind and truncate
        // to start from an empty one.
        out.setPosition (0);
        out.truncate();
        const bool written = out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        // Flushed before the status is read, because buffered bytes may fail only when they reach
        // the disk.
        out.flush();
        if (! written || out.getStatus().failed())
        {
            temp.deleteFile();
            return {};
        }
    }

    std::error_code ec;
    // Both paths are in the same folder, so the rename stays on one volume, and it replaces an
    // existing preset of that file name.
    std::filesystem::rename (toPath (temp), toPath (target), ec);
    if (ec)
    {
        temp.deleteFile();
        return {};
    }
    return target;
}

bool deleteUserPreset (const juce::File& folder, const juce::File& presetFile)
{
    if (folder.getFullPathName().isEmpty() || presetFile.getFullPathName().isEmpty())
        return false;
    if (presetFile.getParentDirectory() != folder || ! presetFile.getFileName().endsWith (".json"))
        return false;

    std::error_code ec;
    // Looks at the link itself rather than its target, so a dangling link can still be removed,
    // while a directory named "x.json" is refused.
    const auto status = std::filesystem::symlink_status (toPath (presetFile), ec);
    if (ec || ! (std::filesystem::is_regular_file (status) || std::filesystem::is_symlink (status)))
        return false;

    return presetFile.deleteFile();
}

int findPresetByFile (const std::vector<PresetEntry>& presets, const juce::File& file)
{
    const auto path = file.getFullPathName();
    // Factory entries have an empty path, so without this an empty file would match the first of
    // them.
    if (path.isEmpty())
        return -1;
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].file.getFullPathName().equalsIgnoreCase (path))
            return (int) i;
    return -1;
}

int findPresetByName (const std::vector<PresetEntry>& presets, const juce::String& name)
{
    // The comparison is case-sensitive. In a list from buildPresetList a factory preset wins over
    // a user preset of the same name, since it comes first.
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return (int) i;
    return -1;
}

juce::String presetLabel (const std::vector<PresetEntry>& presets, int currentPreset)
{
    // The find functions also return -1 for no match, so passing such a result straight in gives
    // "Swell".
    if (currentPreset == -1)
        return "Swell";
    if (currentPreset < 0 || currentPreset >= (int) presets.size())
        return {};
    return presets[(size_t) currentPreset].name;
}
} // namespace rvpreset
