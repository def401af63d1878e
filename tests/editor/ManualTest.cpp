// The producer's manual: the window's "Manual" entry finds the installed or the
// built copy (or says there is none), and the built manual names every control
// of both pages and every factory preset.
#include "EditorRig.h"
#include "Snapshot.h"
#include "editor/VaultMenus.h"
#include "engines/layout/KnobLayouts.h"
#include "paths/ManualLocation.h"
#include "state/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
juce::String collapsed (const juce::String& text)
{
    auto words = juce::StringArray::fromTokens (text, " \n\t\r", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

void touch (const juce::File& f)
{
    ASSERT_TRUE (f.getParentDirectory().createDirectory());
    ASSERT_TRUE (f.replaceWithText ("<html></html>"));
}

// The words a producer reads on a control: a button's text, a caption, a
// combo box's choices, a read-out's first text. Values and slot numbers are not names.
void collectNames (juce::Component& c, std::set<juce::String>& names, std::map<juce::String, juce::String>& tips)
{
    const auto add = [&] (juce::String text, juce::Component& owner)
    {
        text = collapsed (text);
        if (text.isEmpty() || text.containsOnly ("0123456789 .-+<>%/—") || text.length() < 2)
            return;
        names.insert (text);
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&owner); tip != nullptr && tip->getTooltip().isNotEmpty())
            tips[text] = tip->getTooltip();
    };
    if (auto* label = dynamic_cast<juce::Label*> (&c))
    {
        // Captions only: a knob's value box and the editable fields hold values.
        const bool valueBox = dynamic_cast<juce::Slider*> (c.getParentComponent()) != nullptr
                              || dynamic_cast<juce::ComboBox*> (c.getParentComponent()) != nullptr;
        if (! valueBox && ! label->isEditable())
            add (label->getText(), c);
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
    {
        for (int i = 0; i < box->getNumItems(); ++i)
            add (box->getItemText (i), c);
    }
    else if (auto* button = dynamic_cast<juce::Button*> (&c))
        add (button->getButtonText(), c);
    for (auto* child : c.getChildren())
        collectNames (*child, names, tips);
}

juce::String builtManual()
{
    return juce::File (REVENANT_MANUAL_HTML).loadFileAsString();
}

// The manual's text as a producer reads it: tags gone, entities and white space plain.
juce::String readableText (const juce::String& html)
{
    juce::String text;
    bool inTag = false;
    for (auto p = html.getCharPointer(); ! p.isEmpty();)
    {
        const auto ch = p.getAndAdvance();
        if (ch == '<')
            inTag = true;
        else if (ch == '>')
        {
            inTag = false;
            text << ' ';
        }
        else if (! inTag)
            text << juce::String::charToString (ch);
    }
    text = text.replace ("&gt;", ">").replace ("&lt;", "<").replace ("&quot;", "\"").replace ("&#39;", "'").replace ("&amp;", "&");
    return collapsed (text).toUpperCase();
}
} // namespace

TEST (Manual, LocatedInstalledFirstThenTheBuildsCopyElseNone)
{
    vaulttest::ScratchDir scratch;
    const auto root = scratch / "root", home = scratch / "home", build = scratch / "build/manual/index.html";
    const auto prefix = scratch / "opt/revenant";
    const auto vst3 = prefix.getChildFile ("lib/vst3/Osmund 12s Revenant.vst3/Contents/x86_64-linux/Osmund 12s Revenant.so");
    const auto app = prefix.getChildFile ("bin/revenant");
    const auto loose = scratch / "somewhere/else/revenant";
    using usermanual::Origin;

    // Nothing anywhere: none, with a message that says how to get one.
    auto found = usermanual::locate (vst3, root, home, build);
    EXPECT_EQ (found.origin, Origin::none);
    EXPECT_EQ (found.file, juce::File());
    EXPECT_TRUE (usermanual::missingMessage().contains ("cmake --build build --target revenant_manual"));

    // The build's copy when nothing is installed.
    touch (build);
    found = usermanual::locate (loose, root, home, build);
    EXPECT_EQ (found.origin, Origin::build);
    EXPECT_EQ (found.file, build);

    // Installed copies win over the build's, nearest the binary first.
    const struct
    {
        juce::File installed, binary;
    } cases[] = {
        { home.getChildFile (".local/share/doc/revenant/manual/index.html"), loose }, // the tarball's tree copied for one user
        { root.getChildFile ("usr/local/share/doc/revenant/manual/index.html"), loose },
        { root.getChildFile ("usr/share/doc/revenant/manual/index.html"), loose }, // the Debian package
        { prefix.getChildFile ("share/doc/revenant/manual/index.html"), vst3 }, // beside the plug-in's own prefix
        { prefix.getChildFile ("share/doc/revenant/manual/index.html"), app },
    };
    for (const auto& c : cases)
    {
        touch (c.installed);
        found = usermanual::locate (c.binary, root, home, build);
        EXPECT_EQ (found.origin, Origin::installed) << c.installed.getFullPathName();
        EXPECT_EQ (found.file, c.installed) << c.installed.getFullPathName();
    }
}

TEST (Manual, MenuEntryAndShortcutsOpenTheCopyFoundOrSaySoWhenThereIsNone)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    auto& launcher = editor.getManualLauncher();
    std::vector<juce::File> opened;
    std::vector<juce::String> told;
    launcher.openInBrowser = [&] (const juce::File& f)
    {
        opened.push_back (f);
        return desktopbrowser::Result::opened;
    };
    launcher.tell = [&] (const juce::String& title, const juce::String& message)
    { told.push_back (title + ": " + message); };

    // The menu lists it, with its key.
    const auto menu = VaultMenus::makeUtilityMenu (true);
    bool listed = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == VaultMenus::utilityManual)
            listed = it.getItem().text == "Manual" && it.getItem().shortcutKeyDescription == "F1";
    EXPECT_TRUE (listed);

    const auto installed = rig.scratch / "usr/share/doc/revenant/manual/index.html";
    const auto built = rig.scratch / "build/manual/index.html";
    const struct
    {
        usermanual::Location where;
        juce::KeyPress key; // none: the menu entry
        const char* status;
    } cases[] = {
        { { usermanual::Origin::installed, installed }, {}, "Opened the manual in your browser" },
        { { usermanual::Origin::build, built }, juce::KeyPress (juce::KeyPress::F1Key), "Opened this build's manual in your browser: " },
        { { usermanual::Origin::installed, installed }, juce::KeyPress ('/', juce::ModifierKeys::shiftModifier, '?'), "Opened the manual in your browser" },
        { {}, {}, "Manual not found: it is not installed, and this build has none" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        opened.clear();
        told.clear();
        launcher.locate = [where = c.where]
        { return where; };
        if (c.key.isValid())
            EXPECT_TRUE (editor.keyPressed (c.key));
        else
            editor.runUtilityItem (VaultMenus::utilityManual);
        EXPECT_TRUE (editor.getVaultStatus().startsWith (c.status)) << editor.getVaultStatus();
        if (c.where.origin == usermanual::Origin::none)
        {
            EXPECT_TRUE (opened.empty());
            ASSERT_EQ (told.size(), 1u);
            EXPECT_TRUE (told[0].startsWith ("Manual not found: ")) << told[0];
        }
        else
        {
            ASSERT_EQ (opened.size(), 1u);
            EXPECT_EQ (opened[0], c.where.file);
            EXPECT_TRUE (told.empty());
        }
    }

    // A machine without a browser is told where the file is.
    launcher.locate = [&]
    { return usermanual::Location { usermanual::Origin::installed, installed }; };
    launcher.openInBrowser = [] (const juce::File&)
    { return desktopbrowser::Result::noBrowser; };
    told.clear();
    editor.runUtilityItem (VaultMenus::utilityManual);
    ASSERT_EQ (told.size(), 1u);
    EXPECT_TRUE (told[0].contains (installed.getFullPathName())) << told[0];

    // Keys that are not the manual's stay the host's.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::F2Key)));
}

TEST (Manual, NamesEveryControlOfBothPagesAndEveryFactoryPreset)
{
    const auto html = builtManual();
    ASSERT_TRUE (html.isNotEmpty()) << "the manual has not been built (" << REVENANT_MANUAL_HTML
                                    << "): cmake --build build --target revenant_manual";
    const auto text = readableText (html);

    EditorRig rig;
    auto& editor = *rig.editor;
    std::set<juce::String> names;
    std::map<juce::String, juce::String> tips;
    // The read-outs count too, with the first thing they say.
    collectNames (editor.getPageHost(), names, tips);
    // Every engine's own knob captions, which the plates show one flavor at a time.
    for (int f = 1; f <= 6; ++f)
        for (const auto& k : delayKnobLayout (f))
            if (k.label.isNotEmpty())
                names.insert (k.label.toUpperCase());
    for (int f = 1; f <= 5; ++f)
        for (const auto& k : reverbKnobLayout (f))
            if (k.label.isNotEmpty())
                names.insert (k.label.toUpperCase());
    // The entries of the window's menus.
    for (const auto& menu : { VaultMenus::makeUtilityMenu (true), VaultMenus::makeSlotMenu (0, false, true), VaultMenus::makeFadeMenu (0, 0), VaultMenus::makeFadeMenu (1, 0) })
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSectionHeader && it.getItem().text.isNotEmpty())
                names.insert (it.getItem().text);

    // What the window shows, for whoever writes the manual next.
    juce::String listing;
    for (const auto& n : names)
        listing << n << "\t" << tips[n] << "\n";
    snap::screenshotDir().getChildFile ("manual_controls.txt").replaceWithText (listing);

    EXPECT_GT (names.size(), 120u);
    for (const auto& n : names)
        EXPECT_TRUE (text.contains (n.toUpperCase())) << "the manual never names \"" << n << "\"";

    for (const auto& preset : rvpreset::all())
    {
        EXPECT_TRUE (text.contains (preset.name.toUpperCase())) << preset.name;
        EXPECT_TRUE (text.contains (preset.purpose.toUpperCase())) << preset.name;
    }

    // Every picture it shows was built beside it.
    const auto dir = juce::File (REVENANT_MANUAL_HTML).getParentDirectory();
    int pictures = 0;
    for (auto at = html.indexOf ("src=\""); at >= 0; at = html.indexOf (at + 1, "src=\""))
    {
        const auto src = html.substring (at + 5).upToFirstOccurrenceOf ("\"", false, false);
        EXPECT_TRUE (dir.getChildFile (src).existsAsFile()) << src;
        ++pictures;
    }
    EXPECT_GE (pictures, 8);
}

// The browser gets the manual's address as one argument, whatever the path holds,
// and a machine without an opener says so.
TEST (Manual, BrowserGetsTheAddressAsOneArgument)
{
    vaulttest::ScratchDir scratch;
    const auto bin = scratch / "bin";
    ASSERT_TRUE (bin.createDirectory());
    const auto received = scratch / "received.txt";
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > " + received.getFullPathName().quoted ('\'') + ".tmp && mv "
                                             + (received.getFullPathName() + ".tmp").quoted ('\'') + " " + received.getFullPathName().quoted ('\'') + "\n",
        false,
        false,
        "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    const auto manual = (scratch / "dir").getSiblingFile ("it's \"$(touch pwned)\" `touch pwned`/index.html");
    touch (manual);

    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "");
    setenv ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
    EXPECT_EQ (desktopbrowser::open (manual), desktopbrowser::Result::opened);
    for (int i = 0; i < 250 && ! received.existsAsFile(); ++i)
        juce::Thread::sleep (20);
    EXPECT_EQ (received.loadFileAsString(), juce::URL (manual).toString (false));
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE ((scratch / "pwned").exists());

    setenv ("PATH", (scratch / "nothing-here").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (desktopbrowser::open (manual), desktopbrowser::Result::noBrowser);
    setenv ("PATH", path.toRawUTF8(), 1);
}
