/*
 * Records edits as undoable steps by comparing a snapshot of all fields, and copies of the slots
 * touched, from before and after. beginEdit and beginGesture share one snapshot, and commit runs
 * when both the edit depth and the gesture have closed. It merges the changes into the last step
 * or hands a new Step to the undo manager, which owns it from then on. walk undoes or redoes
 * through the manager, whose steps call back into apply to write values and slots and raise the
 * flags the renderer and window follow. The vault must announce slot changes before making them.
 */
#include "EditHistory.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{
// Holds a reference, so the atomic must outlive the field list.
template <typename T>
std::function<double()> reader (std::atomic<T>& a)
{
    return [&a]
    { return (double) a.load(); };
}

template <typename T>
std::function<void (double)> writer (std::atomic<T>& a)
{
    return [&a] (double v)
    { a.store ((T) v); };
}

// The same pointer on both sides means shared samples and skips the comparison. Otherwise the
// samples are compared byte by byte, so even 0.0 and -0.0 count as different.
bool sameAudio (const VaultSlot& a, const VaultSlot& b)
{
    const auto& x = a.audio;
    const auto& y = b.audio;
    if (a.numSamples != b.numSamples || x.getNumChannels() != y.getNumChannels() || x.getNumSamples() != y.getNumSamples())
        return false;
    for (int c = 0; c < x.getNumChannels(); ++c)
        if (x.getReadPointer (c) != y.getReadPointer (c)
            && std::memcmp (x.getReadPointer (c), y.getReadPointer (c), sizeof (float) * (size_t) x.getNumSamples()) != 0)
            return false;
    return true;
}

// Everything about a slot that a step must restore even when its samples are unchanged.
bool sameLabel (const VaultSlot& a, const VaultSlot& b)
{
    return a.name == b.name && a.status == b.status && a.sampleRate == b.sampleRate && a.routing == b.routing
           && a.file == b.file && a.start == b.start && a.len == b.len;
}

// Two channels of 48000 samples count as 384000 bytes.
size_t audioBytes (const VaultSlot& s)
{
    return sizeof (float) * (size_t) s.audio.getNumChannels() * (size_t) s.audio.getNumSamples();
}
} // namespace

// One slot's contents before and after an edit. When the audio stayed the same (a rename),
// neither copy keeps it.
struct EditHistory::SlotRecord
{
    // Which of the vault's two arrays the index belongs to: prints or sources.
    bool print = false;
    int index = 0;
    VaultSlot before, after;
    bool audioChanged = true;
};

// Lives in the undo manager, but is also listed in liveSteps so that its memory can be counted.
class EditHistory::Step : public juce::UndoableAction
{
public:
    struct Change
    {
        // A position in the fields list. That list is built once in the constructor, so the number
        // stays valid for the life of the history.
        size_t field;
        double before, after;
    };

    Step (EditHistory& h, std::vector<Change> c, std::vector<SlotRecord> s)
        : owner (h), changes (std::move (c)), slots (std::move (s))
    {
        owner.liveSteps.push_back (this);
    }
    ~Step() override
    {
        auto& live = owner.liveSteps;
        live.erase (std::remove (live.begin(), live.end(), this), live.end());
        // The manager may delete old or undone steps by itself, and lastStep must not be left
        // pointing at one of them.
        if (owner.lastStep == this)
            owner.lastStep = nullptr;
    }

    // The first perform is the edit itself, already made.
    bool perform() override
    {
        if (performed)
            owner.apply (*this, true);
        performed = true;
        return true;
    }
    bool undo() override
    {
        owner.apply (*this, false);
        return true;
    }
    // The manager counts in int, so a step of 3 GiB reports 2147483647 instead of a wrapped
    // number.
    int getSizeInUnits() override { return (int) juce::jmin<size_t> (bytes(), (size_t) std::numeric_limits<int>::max()); }

    size_t bytes() const
    {
        size_t n = sizeof (*this) + changes.capacity() * sizeof (Change) + slots.capacity() * sizeof (SlotRecord);
        for (const auto& s : slots)
            n += audioBytes (s.before) + audioBytes (s.after);
        return n;
    }

    // Merges a later step that moved the same values (the preset's dirty mark aside).
    bool absorb (const std::vector<Change>& later, size_t ignoredField)
    {
        const auto fieldsOf = [ignoredField] (const std::vector<Change>& c)
        {
            std::vector<size_t> f;
            for (const auto& x : c)
                if (x.field != ignoredField)
                    f.push_back (x.field);
            return f;
        };
        // Both lists were built in rising field order, so comparing them directly is enough. Steps
        // that hold slots or an old swell stay separate.
        if (! slots.empty() || swellBefore || fieldsOf (changes) != fieldsOf (later))
            return false;
        for (const auto& x : later)
        {
            auto it = std::find_if (changes.begin(), changes.end(), [&x] (const Change& c)
                { return c.field == x.field; });
            // The first before and the last after are kept: 0.2 to 0.3 followed by 0.3 to 0.5
            // undoes straight to 0.2. The only field that can be missing here is the dirty mark,
            // as the others were just found equal.
            if (it != changes.end())
                it->after = x.after;
            else
                changes.push_back (x);
        }
        return true;
    }

    EditHistory& owner;
    std::vector<Change> changes;
    std::vector<SlotRecord> slots;
    juce::String name;
    juce::uint32 time = 0;
    bool performed = false;
    // A step that changed the swell length or pitch mode keeps the trims and fades of the swell
    // it replaced: its undo renders that swell again with them.
    std::optional<SwellShape> swellBefore;
};

// The units are bytes, as the steps report them: 256 MiB, though the latest 30 transactions are
// kept even beyond that.
EditHistory::EditHistory (Context c)
    : context (std::move (c)), manager (256 * 1024 * 1024, 30)
{
    addFields();
    context.vault.onSlotWillChange = [this] (bool print, int index)
    { slotWillChange (print, index); };
}

EditHistory::~EditHistory()
{
    // The hook captures this, so the vault must not call it once the history is gone.
    context.vault.onSlotWillChange = nullptr;
    // Each Step's destructor reaches into liveSteps and lastStep, so the steps go while those
    // members still exist.
    manager.clearUndoHistory();
}

// The order is part of the behaviour: apply writes the fields from first to last, for undo as well
// as redo.
void EditHistory::addFields()
{
    // Parameters go through the host like any edit from the window; the dispatch behind them
    // raises their change flags.
    for (auto* p : context.parameters.processor.getParameters())
        fields.push_back ({ [p]
            { return (double) p->getValue(); },
            [p] (double v)
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost ((float) v);
                p->endChangeGesture();
            } });

    auto& knobs = context.settings.knobs;
    // These are plain floats shared under a mutex, so each read and write takes the lock.
    const auto knob = [this, &knobs] (float& value)
    {
        fields.push_back ({ [&knobs, &value]
            {
                std::lock_guard<std::mutex> guard (knobs.lock);
                return (double) value;
            },
            [&knobs, &value] (double v)
            {
                std::lock_guard<std::mutex> guard (knobs.lock);
                value = (float) v;
            },
            Kind::render });
    };
    for (auto& v : knobs.delay)
        knob (v);
    for (auto& v : knobs.reverb)
        knob (v);

    const auto add = [this] (auto& atomic, Kind kind)
    { fields.push_back ({ reader (atomic), writer (atomic), kind }); };
    auto& vault = context.vault;
    auto& st = context.studio;
    add (context.settings.output.outFilterWet, Kind::plain);
    add (context.settings.chain.land, Kind::render);
    // The active source comes before its selection, so a restore reloads the lane first.
    fields.push_back ({ [&vault]
        { return (double) vault.activeSource; },
        [this, &vault] (double v)
        {
            // The active source changes under the render lock, so a render holding it does not see
            // the source switch halfway.
            std::lock_guard<RenderLock> lock (context.renderLock);
            vault.activeSource = juce::jlimit (0, Vault::kNumSlots - 1, (int) v);
            vault.viewingPrint = false;
            vault.vaultChanged = true;
        },
        Kind::source });
    add (vault.trimIn, Kind::render);
    add (vault.trimOut, Kind::render);
    add (vault.tailStart, Kind::render);
    // A change of the swell kind makes commit keep the old swell's trims and fades with the step.
    add (st.swellBars, Kind::swell);
    add (st.keepPitch, Kind::swell);
    for (auto* a : { &st.swellTrimIn, &st.swellTrimOut, &st.fadeIn, &st.fadeOut, &st.fadeInCurve, &st.fadeOutCurve, &st.filterSlope, &st.filterCurve, &st.filterMotionMode })
        add (*a, Kind::plain);
    for (auto* a : { &st.filterOn, &st.filterMotion })
        add (*a, Kind::plain);
    for (auto* a : { &st.hpfStart, &st.hpfEnd, &st.lpfStart, &st.lpfEnd, &st.filterDrive })
        add (*a, Kind::plain);
    // The view kind neither asks for a render nor marks the preset dirty when restored.
    add (st.snapMode, Kind::view);
    add (context.currentPreset, Kind::plain);
    // Restored last: the parameter restores above mark the preset dirty.
    presetDirtyField = fields.size();
    add (context.settings.flags.presetDirty, Kind::plain);
}

std::vector<double> EditHistory::readFields() const
{
    std::vector<double> values;
    values.reserve (fields.size());
    for (const auto& f : fields)
        values.push_back (f.get());
    return values;
}

void EditHistory::startStep()
{
    // Comes first, so a change of sample rate clears the old steps before this edit is recorded.
    checkRate();
    before = readFields();
    openSlots.clear();
    slotsOpen = false;
    // A render the edit asks for may finish before the edit ends: the swell it replaces is
    // taken now.
    const auto& st = context.studio;
    // The markers stay unset when there is no valid swell, and apply then has none to put back.
    openSwell = {};
    if (st.swellValid.load())
    {
        openSwell.markers = { st.swellTrimIn.load(), st.swellTrimOut.load(), st.swellLength.load() };
        openSwell.fadeIn = st.fadeIn.load();
        openSwell.fadeOut = st.fadeOut.load();
    }
}

void EditHistory::beginEdit (bool slots)
{
    // Only the outermost edit takes the snapshot; inside a gesture the gesture's own is used.
    if (depth++ == 0 && ! gestureOpen)
        startStep();
    // Any nested edit can turn slot recording on, and it then stays on until commit.
    slotsOpen = slotsOpen || slots;
}

void EditHistory::endEdit (const juce::String& name, bool mergeable)
{
    // An end without a begin is ignored, so the depth does not drop below zero.
    if (depth == 0)
        return;
    if (--depth == 0)
    {
        if (gestureOpen)
        {
            // The gesture commits later under the name of the last edit that closed inside it.
            gestureName = name;
            gestureMergeable = mergeable;
        }
        else
            commit (name, mergeable);
    }
}

void EditHistory::beginGesture()
{
    // A gesture left open is committed as its own step first.
    if (gestureOpen)
        endGesture();
    // With an edit already open its snapshot stands, so the step covers all that changed since
    // that edit began.
    if (depth == 0)
        startStep();
    gestureOpen = true;
    gestureName = {};
    gestureMergeable = false;
}

void EditHistory::endGesture()
{
    if (! gestureOpen)
        return;
    gestureOpen = false;
    // If an edit is still open, its endEdit commits instead, under its own name.
    if (depth == 0)
        commit (gestureName, gestureMergeable);
}

void EditHistory::slotWillChange (bool print, int index)
{
    if (! slotsOpen || index < 0 || index >= Vault::kNumSlots)
        return;
    // Only the first announcement counts: a slot replaced twice in one edit must undo to what it
    // held before the first replacement.
    for (const auto& r : openSlots)
        if (r.print == print && r.index == index)
            return;
    SlotRecord r;
    r.print = print;
    r.index = index;
    r.before = (print ? context.vault.prints : context.vault.sources)[(size_t) index];
    openSlots.push_back (std::move (r));
}

void EditHistory::commit (const juce::String& name, bool mergeable)
{
    slotsOpen = false;
    const auto after = readFields();
    std::vector<Step::Change> changes;
    // Exact comparison works because both values were read through the same getter and a float or
    // int fits a double without loss.
    for (size_t i = 0; i < fields.size() && i < before.size(); ++i)
        if (before[i] != after[i])
            changes.push_back ({ i, before[i], after[i] });

    std::vector<SlotRecord> slots;
    if (! openSlots.empty()) // only an edit that replaced a slot waits for the lock
    {
        std::lock_guard<RenderLock> lock (context.renderLock);
        for (auto& r : openSlots)
        {
            // Copied under the lock, as a render may be writing slots at the same time.
            r.after = (r.print ? context.vault.prints : context.vault.sources)[(size_t) r.index];
            r.audioChanged = ! sameAudio (r.before, r.after);
            if (! r.audioChanged && sameLabel (r.before, r.after))
                continue;
            // Lets go of both copies, so renaming a long recording costs almost no history memory;
            // apply then keeps the samples the slot has.
            if (! r.audioChanged)
                r.before.audio = r.after.audio = {};
            slots.push_back (std::move (r));
        }
    }
    openSlots.clear();
    if (changes.empty() && slots.empty())
        return;

    const auto now = juce::Time::getMillisecondCounter();
    if (mergeable && lastStep != nullptr && lastStep->name == name && now - lastStep->time < kMergeMs
        && lastStep->absorb (changes, presetDirtyField))
    {
        // The merge window restarts with each merge, so a steady run of small moves stays one step
        // however long it lasts.
        lastStep->time = now;
        return;
    }

    // Worked out before the changes are moved into the step.
    const bool swellInputs = std::any_of (changes.begin(), changes.end(), [this] (const Step::Change& c)
        { return fields[c.field].kind == Kind::swell; });
    auto step = std::make_unique<Step> (*this, std::move (changes), std::move (slots));
    step->name = name;
    step->time = now;
    if (swellInputs)
        step->swellBefore = openSwell;
    auto* raw = step.get();
    // A transaction of its own for each step, so one undo takes back one edit.
    manager.beginNewTransaction (name);
    // The manager calls perform at once. The edit is already made, so that first call only sets
    // the flag and does not write the values again.
    manager.perform (step.release());
    // An edit that may not merge also ends the chain: a later one cannot join the step before it.
    lastStep = mergeable ? raw : nullptr;
}

bool EditHistory::renderOwnsVault() const
{
    // A live kernel rebuild touches no slot or swell buffer: slot restores wait the moment it
    // holds the lock instead of refusing each time a knob moves with Live Preverb on.
    const auto& st = context.studio;
    return st.swellRendering.load() || st.renderRequested.load();
}

void EditHistory::checkRate()
{
    // Recorded positions and slot audio belong to the rate they were made at.
    const double rate = context.vault.currentSampleRate;
    // Clears the steps instead of converting them: sample position 48000 is one second at 48 kHz
    // but half a second at 96 kHz.
    if (historyRate != rate)
        clear();
    historyRate = rate;
}

EditHistory::Outcome EditHistory::walk (bool forwards)
{
    checkRate();
    if (! (forwards ? manager.canRedo() : manager.canUndo()))
        return Outcome::nothingToDo;
    // Nothing has been changed yet, so the caller can simply try again later.
    if (renderOwnsVault())
        return Outcome::busy;
    // After an undo or redo the next edit must start a step of its own, not grow one that has just
    // been walked over.
    lastStep = nullptr;
    if (forwards)
        manager.redo();
    else
        manager.undo();
    return Outcome::done;
}

void EditHistory::apply (Step& step, bool forward)
{
    // Collects what this walk touched, starting empty each time.
    applied = {};
    bool renderInputs = false, presetValues = false;
    const Step::Change* dirty = nullptr;
    for (const auto& c : step.changes)
    {
        if (c.field == presetDirtyField)
        {
            // Held back, because restoring the other fields may set the flag again; it is written
            // at the very end.
            dirty = &c;
            continue;
        }
        const auto& f = fields[c.field];
        const double target = forward ? c.after : c.before;
        // Values already in place are skipped, so the host sees no empty gestures and no render is
        // asked for without need.
        if (f.get() == target)
            continue;
        f.set (target);
        presetValues = presetValues || f.kind != Kind::view;
        // Only the render, swell and source kinds feed the renderer.
        renderInputs = renderInputs || (f.kind != Kind::plain && f.kind != Kind::view);
        applied.swellInputs = applied.swellInputs || f.kind == Kind::swell;
        applied.slots = applied.slots || f.kind == Kind::source;
    }

    auto& vault = context.vault;
    auto& st = context.studio;
    if (! step.slots.empty())
    {
        // One lock for all the slots, so a render cannot run between two of them.
        std::lock_guard<RenderLock> lock (context.renderLock);
        for (const auto& r : step.slots)
        {
            const auto& from = forward ? r.after : r.before;
            auto& slot = (r.print ? vault.prints : vault.sources)[(size_t) r.index];
            if (r.audioChanged)
            {
                slot = from;
                ++vault.audioStamp;
            }
            else
            {
                // The record holds no samples for a rename, so the slot's own are set aside while
                // the labels are copied over it and then put back.
                auto audio = std::move (slot.audio);
                slot = from;
                slot.audio = std::move (audio);
            }
            // An active print that has become empty has nothing to show, so the view goes back to
            // the source.
            if (r.print && r.index == vault.activePrint && slot.numSamples == 0)
                vault.viewingPrint = false;
        }
        vault.vaultChanged = true;
        applied.slots = true;
        renderInputs = presetValues = true;
    }

    // Only an undo needs this. It runs after the field loop, so the fades of the old swell have
    // the last word.
    if (! forward && step.swellBefore && step.swellBefore->markers)
    {
        st.storePendingMarkers (*step.swellBefore->markers, true);
        st.fadeIn = step.swellBefore->fadeIn;
        st.fadeOut = step.swellBefore->fadeOut;
    }

    // A swell rendered since keeps its trims inside its own length.
    if (st.swellValid.load())
    {
        const int len = st.swellLength.load();
        // The end is limited first because the start is limited by it: with a length of 1000, an
        // end of 1200 and a start of 1100 both become 1000.
        st.swellTrimOut = juce::jlimit (0, len, st.swellTrimOut.load());
        st.swellTrimIn = juce::jlimit (0, st.swellTrimOut.load(), st.swellTrimIn.load());
    }

    auto& flags = context.settings.flags;
    if (renderInputs)
    {
        flags.swellSettingsChanged = true;
        // Only live mode has a kernel to rebuild, so only then is the renderer woken.
        if (context.settings.live.liveMode.load())
        {
            flags.liveKernelDirty = true;
            if (context.wakeRenderer)
                context.wakeRenderer();
        }
    }
    flags.editChanged = true;
    // A recorded mark wins over what the restores did: if the edit took it from 0 to 1, undo makes
    // the preset clean again. Without one, a restored preset value marks it dirty unless that is
    // suppressed.
    if (dirty != nullptr)
        flags.presetDirty = (forward ? dirty->after : dirty->before) != 0.0;
    else if (presetValues && ! flags.suppressDirty.load())
        flags.presetDirty = true;
}

size_t EditHistory::bytesHeld() const
{
    size_t n = 0;
    // Goes through the live steps, so those undone and kept for redo count too.
    for (const auto* s : liveSteps)
        n += s->bytes();
    return n;
}

void EditHistory::clear()
{
    lastStep = nullptr;
    manager.clearUndoHistory();
}
