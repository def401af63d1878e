#pragma once

#include "core/Settings.h"
#include "vault/SwellStudio.h"
#include "vault/Vault.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// The window's undo history. Every edit the user makes from the window becomes one step that
// holds only what it changed: the values that moved (parameters, engine knobs, Vault selection,
// swell trims, fades and edit settings) and the slots whose contents it replaced. Undo writes back
// only those values, so host automation of other parameters in between is kept.
// Message thread only. Steps are recorded only between beginEdit and endEdit, so host automation,
// host state loads, capture and files written are never recorded. Undo refuses while a swell render
// is requested or running; slot contents are written back under the render lock.
class EditHistory
{
public:
    struct Context
    {
        juce::AudioProcessorValueTreeState& parameters;
        Settings& settings;
        Vault& vault;
        SwellStudio& studio;
        RenderLock& renderLock;
        std::atomic<int>& currentPreset;
        std::function<void()> wakeRenderer; // the live kernel follows restored engine knobs
    };

    explicit EditHistory (Context);
    ~EditHistory();

    // Brackets one edit made in code; nested brackets make one step. A step that changed
    // nothing is dropped. `slots`: the edit may replace slot contents, which are then recorded.
    // A `mergeable` step merges into the previous one when it has the same name, moved the same
    // values and came within kMergeMs (a wheel run or a held arrow key is one step).
    void beginEdit (bool slots = false);
    void endEdit (const juce::String& name, bool mergeable = false);

    // A mouse gesture (a lane or knob drag) around the edits it reports: one step. A gesture
    // whose end never came (a drag handed to the system) is closed by the next one.
    void beginGesture();
    void endGesture();

    // One step around a block of code.
    struct Scope
    {
        Scope (EditHistory& h, juce::String stepName, bool slots = false, bool merge = false)
            : history (h), name (std::move (stepName)), mergeable (merge)
        {
            history.beginEdit (slots);
        }
        ~Scope() { history.endEdit (name, mergeable); }
        EditHistory& history;
        const juce::String name;
        const bool mergeable;
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    enum class Outcome
    {
        done,
        nothingToDo,
        busy // a render owns the Vault: nothing changed
    };
    Outcome undo() { return walk (false); }
    Outcome redo() { return walk (true); }
    bool canUndo() const { return manager.canUndo(); }
    bool canRedo() const { return manager.canRedo(); }
    juce::String undoName() const { return manager.getUndoDescription(); }
    juce::String redoName() const { return manager.getRedoDescription(); }

    // What the last undo or redo wrote back, so the window can follow it.
    struct Applied
    {
        bool slots = false; // slot contents or the active source changed
        bool swellInputs = false; // the swell length or pitch mode changed: the swell re-renders
    };
    Applied lastApplied() const { return applied; }

    // Bytes the recorded steps hold (their own size and the audio they keep).
    size_t bytesHeld() const;
    int numSteps() const { return (int) liveSteps.size(); }
    void clear();

    static constexpr juce::uint32 kMergeMs = 700;

private:
    // What restoring a value sets off besides the value itself.
    enum class Kind
    {
        plain,
        render, // an input of the swell render and the live kernel
        swell, // the swell length or pitch mode: a valid swell re-renders
        source, // the active source: the source lane reloads
        view // the window's view state: no preset changes with it
    };
    struct Field
    {
        std::function<double()> get;
        std::function<void (double)> set;
        Kind kind = Kind::plain;
    };
    struct SlotRecord;
    class Step;
    // The trims and fades of the swell shown when an edit began (no markers: no swell).
    struct SwellShape
    {
        std::optional<SwellStudio::SwellMarkers> markers;
        int fadeIn = 0, fadeOut = 0;
    };
    friend class Step;

    Outcome walk (bool forwards);
    void addFields();
    void startStep();
    std::vector<double> readFields() const;
    void commit (const juce::String& name, bool mergeable);
    void slotWillChange (bool print, int index);
    void apply (Step&, bool forward);
    bool renderOwnsVault() const;
    void checkRate();

    Context context;
    std::vector<Field> fields;
    size_t presetDirtyField = 0;
    std::vector<Step*> liveSteps; // every step the manager holds, for bytesHeld
    Step* lastStep = nullptr; // the newest step, while a mergeable one may still join it
    juce::UndoManager manager;

    int depth = 0;
    bool gestureOpen = false, slotsOpen = false;
    juce::String gestureName;
    bool gestureMergeable = false;
    std::vector<double> before;
    std::vector<SlotRecord> openSlots;
    SwellShape openSwell;
    Applied applied;
    double historyRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE (EditHistory)
};
