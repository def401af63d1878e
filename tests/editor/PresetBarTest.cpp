/*
 * Drives a PresetBar through its own buttons, combo box and save dialog, against a preset list
 * kept in memory. The bar calls the model's functions, these change the fake's list and current
 * index, and the tests then compare that state with the menu, status line and selected id. Button
 * clicks and dialog answers arrive through the message queue, so each is followed by a pump before
 * anything is checked.
 */
#include "../support/MessagePump.h"
#include "editor/PresetBar.h"

#include <gtest/gtest.h>

namespace
{
// A preset list held in the test, reached only through the bar's model.
struct FakePresets
{
    std::vector<PresetBar::Entry> list {
        { "Init", "Factory A", true }, { "Wide", "Factory A", true }, { "Mine", "User", false }, { "Dark", "Factory A", true }
    };
    int current = 0;
    bool dirty = false;
    std::vector<juce::String> saved;
    int syncs = 0;
    PresetBar::Model model;

    // The functions capture this, so the object must stay where it is and outlive the bar; the
    // tests declare it before the bar for that reason.
    FakePresets()
    {
        model.entries = [this] { return list; };
        model.current = [this] { return current; };
        model.dirty = [this] { return dirty; };
        model.load = [this] (int i)
        {
            current = i;
            dirty = false;
        };
        model.save = [this] (const juce::String& name)
        {
            saved.push_back (name);
            list.push_back ({ name, "User", false });
            current = (int) list.size() - 1;
        };
        model.deleteCurrent = [this]
        {
            // Refuses when no preset is current (-1) or the current one is a factory entry; the
            // list then stays as it was.
            if (current < 0 || list[(size_t) current].isFactory)
                return false;
            list.erase (list.begin() + current);
            // The index stays put, so it now points at the entry that followed the deleted one. If
            // the last entry went, it moves back to the new last one.
            current = juce::jlimit (0, (int) list.size() - 1, current);
            return true;
        };
        model.reset = [this]
        {
            current = -1;
            dirty = false;
        };
        model.settingsChanged = [this] { ++syncs; };
    }
};

juce::StringArray menuLines (juce::ComboBox& box)
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        auto& item = it.getItem();
        // Section headings get a "# " prefix, so one joined string shows both the order and the
        // kind of each line.
        lines.add ((item.isSectionHeader ? "# " : "") + item.text);
    }
    return lines;
}
} // namespace

TEST (PresetBar, MenuHeadingsFollowTheListOrder)
{
    FakePresets f;
    PresetBar bar (f.model);
    bar.rebuildPresetMenu();
    // A heading appears wherever the category changes from the entry before, so Factory A shows
    // twice around the User entry.
    EXPECT_EQ (menuLines (bar.presetBox).joinIntoString ("|"), "# Factory A|Init|Wide|# User|Mine|# Factory A|Dark");
    // Combo box ids are the list index plus one, because JUCE reserves 0 for no selection.
    EXPECT_EQ (bar.presetBox.getSelectedId(), 1);
}

TEST (PresetBar, ArrowsWrapAndTheStatusLineFollows)
{
    FakePresets f;
    PresetBar bar (f.model);
    bar.rebuildPresetMenu();

    bar.prevButton.triggerClick();
    rvtest::pumpMessages();
    // Stepping back from index 0 wraps to the last of the four entries.
    EXPECT_EQ (f.current, 3);
    EXPECT_EQ (bar.presetBox.getSelectedId(), 4);
    EXPECT_EQ (bar.statusLine.getText(), "Factory A / Dark");
    EXPECT_FALSE (bar.delButton.isEnabled());

    bar.nextButton.triggerClick();
    rvtest::pumpMessages();
    EXPECT_EQ (f.current, 0);

    f.dirty = true;
    bar.updatePresetStatus();
    EXPECT_EQ (bar.statusLine.getText(), "Factory A / Init *");

    // A synchronous notification runs the load inside this call, so no pump is needed. Id 3 is
    // index 2, "Mine".
    bar.presetBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.current, 2);
    EXPECT_EQ (bar.statusLine.getText(), "User / Mine");
    EXPECT_TRUE (bar.delButton.isEnabled());
    // At least one call for each of the three loads so far: previous, next and the menu choice.
    EXPECT_GE (f.syncs, 3);

    bar.resetButton.triggerClick();
    rvtest::pumpMessages();
    EXPECT_EQ (bar.statusLine.getText(), "Default");
    EXPECT_FALSE (bar.delButton.isEnabled());
    EXPECT_EQ (bar.presetBox.getSelectedId(), 0);

    bar.prevButton.triggerClick(); // from no preset: the last entry
    rvtest::pumpMessages();
    EXPECT_EQ (f.current, 3);
}

TEST (PresetBar, DeleteLoadsTheNeighbourAndRebuilds)
{
    FakePresets f;
    PresetBar bar (f.model);
    f.current = 2;
    bar.rebuildPresetMenu();
    bar.updatePresetStatus();
    bar.delButton.triggerClick();
    rvtest::pumpMessages();
    EXPECT_EQ (f.list.size(), 3u);
    // "Dark" moved from index 3 to 2 when "Mine" was erased, so the index is unchanged but names
    // the neighbour. With the User entry gone, the two Factory A runs join under one heading.
    EXPECT_EQ (f.current, 2);
    EXPECT_EQ (bar.statusLine.getText(), "Factory A / Dark");
    EXPECT_EQ (menuLines (bar.presetBox).joinIntoString ("|"), "# Factory A|Init|Wide|Dark");
}

TEST (PresetBar, SaveDialogSavesTrimmedNamesAndIgnoresBlankOnes)
{
    FakePresets f;
    PresetBar bar (f.model);
    bar.rebuildPresetMenu();

    bar.saveAsButton.triggerClick();
    rvtest::pumpMessages();
    auto* dialog = bar.getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "My Preset");
    dialog->getTextEditor ("name")->setText ("  Night Swell  ");
    // Result 1 confirms the dialog; its callback runs in the next pump, so the name must be set
    // before this.
    dialog->exitModalState (1);
    rvtest::pumpMessages();
    ASSERT_EQ (f.saved.size(), 1u);
    EXPECT_EQ (f.saved[0], "Night Swell");
    EXPECT_EQ (bar.getSaveDialog(), nullptr);
    EXPECT_EQ (bar.statusLine.getText(), "User / Night Swell");
    EXPECT_EQ (bar.presetBox.getSelectedId(), 5);

    bar.saveAsButton.triggerClick();
    rvtest::pumpMessages();
    bar.getSaveDialog()->getTextEditor ("name")->setText ("   ");
    bar.getSaveDialog()->exitModalState (1);
    rvtest::pumpMessages();
    EXPECT_EQ (f.saved.size(), 1u);
    EXPECT_EQ (bar.getSaveDialog(), nullptr);

    // pressing Save As again replaces an open dialog; the old one's answer is ignored
    bar.saveAsButton.triggerClick();
    rvtest::pumpMessages();
    bar.saveAsButton.triggerClick();
    rvtest::pumpMessages();
    bar.getSaveDialog()->exitModalState (0);
    rvtest::pumpMessages();
    EXPECT_EQ (f.saved.size(), 1u);
}

TEST (PresetBar, ClosingWithTheDialogOpenIsSafe)
{
    FakePresets f;
    auto bar = std::make_unique<PresetBar> (f.model);
    bar->saveAsButton.triggerClick();
    rvtest::pumpMessages();
    ASSERT_NE (bar->getSaveDialog(), nullptr);
    // The bar goes while its dialog is still open. The pump afterwards lets pending callbacks run,
    // and none may save anything.
    bar.reset();
    rvtest::pumpMessages();
    EXPECT_TRUE (f.saved.empty());
}
