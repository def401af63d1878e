#include "../editor/EditorRig.h"
#include "../plugin/VaultTestSupport.h"
#include "PeerRun.h"
#include "PluginEditor.h"
#include "editor/VaultPage.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The window inside a host's window, as Ardour and Qtractor embed it: sources find the host's
// top-level window and talk to it. Drops over our window are ours and land where they were
// dropped; what is over the rest of the host's window goes on to the host.
namespace
{
struct HostWindow
{
    Display* d = XOpenDisplay (nullptr);
    Window top = 0;

    HostWindow()
    {
        if (d == nullptr)
            return;
        top = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1500, 900, 0, 0, 0);
        // What a window manager and a GTK host leave on a managed top-level window.
        const long state[2] = { 1, 0 };
        XChangeProperty (d, top, XInternAtom (d, "WM_STATE", False), XInternAtom (d, "WM_STATE", False), 32, PropModeReplace, reinterpret_cast<const unsigned char*> (state), 2);
        const long version = 5;
        XChangeProperty (d, top, XInternAtom (d, "XdndAware", False), XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&version), 1);
        XMapWindow (d, top);
        XSync (d, False);
    }

    ~HostWindow()
    {
        if (d == nullptr)
            return;
        XDestroyWindow (d, top);
        XCloseDisplay (d);
    }

    // The XDND messages that reached the host's own window, by name.
    juce::StringArray received()
    {
        juce::StringArray names;
        while (XPending (d) > 0)
        {
            XEvent ev;
            XNextEvent (d, &ev);
            if (ev.type == ClientMessage)
                if (char* name = XGetAtomName (d, ev.xclient.message_type))
                {
                    names.add (name);
                    XFree (name);
                }
        }
        return names;
    }
};

TEST (HostWindowDrag, DropsOverOurWindowAreOursAndTheRestGoesToTheHost)
{
    HostWindow host;
    if (host.d == nullptr)
        GTEST_SKIP() << "needs an X display";
    EditorRig rig;
    rig.editor->setTopLeftPosition (0, 0);
    rig.editor->addToDesktop (0, reinterpret_cast<void*> (host.top));
    rig.editor->setVisible (true);
    rig.editor->setVaultOpen (true);
    for (int i = 0; i < 60; ++i)
    {
        rvtest::pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    const auto take = rig.scratch / "take.wav";
    vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (take) + " synth 1 sine 440");
    auto& page = rig.editor->getVaultPage();
    const auto slot = page.banks.slotButton (3).getScreenBounds().getCentre();
    const juce::Point<int> besideUs { 1420, 300 };

    // Across the host's own part of its window first, then onto slot button 4 (without waiting
    // for answers: this host never gives any).
    const auto run = runPeer ({ "give", juce::String ((juce::int64) host.top), "fast", fileUri (take), "300", at (besideUs), at (besideUs + juce::Point<int> (5, 5)), at (slot), at (slot + juce::Point<int> (1, 1)) });
    EXPECT_TRUE (run.has ("inbox proxy")) << run.output;
    EXPECT_TRUE (run.has ("finished 1 XdndActionCopy")) << run.output;
    EXPECT_EQ (rig.processor.vault.sources[3].status, 1);
    EXPECT_EQ (rig.processor.vault.sources[3].file, take.getFullPathName());

    const auto atHost = host.received();
    EXPECT_TRUE (atHost.contains ("XdndEnter")) << atHost.joinIntoString (" ");
    EXPECT_TRUE (atHost.contains ("XdndPosition")) << atHost.joinIntoString (" ");
    EXPECT_TRUE (atHost.contains ("XdndLeave")) << atHost.joinIntoString (" ");
    EXPECT_FALSE (atHost.contains ("XdndDrop")) << atHost.joinIntoString (" ");

    // When the window goes, the host's window is its own again.
    rig.editor->removeFromDesktop();
    for (int i = 0; i < 80; ++i)
    {
        rvtest::pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty (host.d, host.top, XInternAtom (host.d, "XdndProxy", False), 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data);
    if (data != nullptr)
        XFree (data);
    EXPECT_EQ (type, (Atom) None);
}
} // namespace
