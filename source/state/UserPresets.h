#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One entry of the preset list: factory entries carry no file.
struct PresetEntry
{
    juce::String name;
    juce::String category;
    bool isFactory = false;
    juce::var state;
    juce::File file;
    juce::String purpose; // factory entries only
};

namespace rvpreset
{
// Preset files larger than this are skipped unread: a real document is a few kilobytes.
constexpr juce::int64 kMaxPresetFileBytes = 4 * 1024 * 1024;

// Deeper JSON is refused before parsing, since the parser recurses per level.
constexpr int kMaxJsonDepth = 64;

// Names and categories read from files are cut to this many characters for the menu.
constexpr int kMaxPresetLabelLength = 256;

// Parses UTF-8 JSON text defensively: invalid UTF-8, NUL bytes, nesting deeper
// than kMaxJsonDepth or unparsable text give a void var. A leading UTF-8 BOM is skipped.
juce::var parseJsonDocument (const void* data, size_t numBytes);

// The factory presets as list entries, in menu order.
std::vector<PresetEntry> factoryEntries();

// The user presets in `folder` (not its sub-folders), in directory listing order.
// Only regular files whose name ends in lower-case ".json" and that hold a JSON
// object are listed; anything else is skipped silently.
std::vector<PresetEntry> scanUserPresets (const juce::File& folder);

// Drops every non-factory entry of `presets` and appends the user presets of `folder`.
void reloadUserEntries (std::vector<PresetEntry>& presets, const juce::File& folder);

// Factory entries first, then the user presets of `folder`.
std::vector<PresetEntry> buildPresetList (const juce::File& folder);

// The file name ("<legal name>.json") a preset of this name is saved under.
// Never holds a path separator, never starts with a dot, never empty.
juce::String presetFileName (const juce::String& presetName);

// Saves `stateDocument` plus "name" (the trimmed name) and "category" "User"
// as CR LF multi-line JSON in `folder` (created when missing), replacing a
// preset file of the same name. The caller's document is not modified.
// Returns the written file, or an empty File when the name is blank, the
// document is not an object, or the write failed.
juce::File saveUserPreset (const juce::File& folder, const juce::String& typedName, const juce::var& stateDocument);

// Deletes a user preset file, but only a ".json" file directly inside `folder`.
bool deleteUserPreset (const juce::File& folder, const juce::File& presetFile);

// Index of the first entry whose file is `file` (paths compared without regard to case), or -1.
int findPresetByFile (const std::vector<PresetEntry>& presets, const juce::File& file);

// Index of the first entry whose name equals `name`, or -1.
int findPresetByName (const std::vector<PresetEntry>& presets, const juce::String& name);

// What written swells are named after: the current preset's name, "Swell" when
// none is current (-1), "" when the index lies beyond the list.
juce::String presetLabel (const std::vector<PresetEntry>& presets, int currentPreset);
} // namespace rvpreset
