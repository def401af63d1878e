#include "../support/MessagePump.h"
#include "platform/x11/XdndDropTarget.h"
#include "platform/x11/XdndSelectionServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <thread>

// A host's window (and ours inside it) can go away at any moment. GTK hosts end the program on
// any X error, so the drop target's requests about a vanished window must never reach the
// process's error handler.
namespace
{
int errorsSeen = 0;
int countErrors (Display*, XErrorEvent*)
{
    ++errorsSeen;
    return 0;
}

TEST (XdndErrors, AWindowThatVanishesEndsNothing)
{
    Display* other = XOpenDisplay (nullptr);
    if (other == nullptr)
        GTEST_SKIP() << "needs an X display";
    const auto previous = XSetErrorHandler (countErrors);
    errorsSeen = 0;
    {
        const Window w = XCreateSimpleWindow (other, DefaultRootWindow (other), 0, 0, 100, 100, 0, 0, 0);
        XMapWindow (other, w);
        XSync (other, False);

        XdndDropTarget target;
        ASSERT_TRUE (target.attach ((unsigned long) w));
        XDestroyWindow (other, w);
        XSync (other, False);
        // The target looks for a host window around it now and then, and lets go at the end.
        const auto until = juce::Time::getMillisecondCounter() + 1500;
        while (juce::Time::getMillisecondCounter() < until)
        {
            rvtest::pumpMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }
    rvtest::pumpMessages();
    EXPECT_EQ (errorsSeen, 0);
    XSetErrorHandler (previous);
    XCloseDisplay (other);
}

// A host that takes the drop in our own process (Qtractor) asks for the files and waits for them
// on the very thread the drag runs on, without giving it a turn: they must come all the same.
TEST (XdndSelection, ATargetThatBlocksTheMessageThreadGetsTheFiles)
{
    Display* host = XOpenDisplay (nullptr);
    if (host == nullptr)
        GTEST_SKIP() << "needs an X display";
    const juce::String uris = "file:///tmp/Take%203.wav\r\n";
    XdndSelectionServer server (uris, "/tmp/Take 3.wav");
    ASSERT_TRUE (server.start());

    const Window w = XCreateSimpleWindow (host, DefaultRootWindow (host), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom (host, "_TEST_DROP", False);
    XConvertSelection (host, XInternAtom (host, "XdndSelection", False), XInternAtom (host, "text/uri-list", False), property, w, CurrentTime);
    XFlush (host);

    // No message is pumped here: the answer comes from the server's own thread.
    std::string data;
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    while (data.empty() && juce::Time::getMillisecondCounter() < until)
    {
        XEvent ev;
        if (XCheckTypedWindowEvent (host, w, SelectionNotify, &ev) && ev.xselection.property == property)
        {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* bytes = nullptr;
            XGetWindowProperty (host, w, property, 0, 1024, True, AnyPropertyType, &type, &format, &count, &after, &bytes);
            if (bytes != nullptr)
            {
                data.assign (reinterpret_cast<char*> (bytes), count);
                XFree (bytes);
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_EQ (data, uris.toStdString());
    XDestroyWindow (host, w);
    XCloseDisplay (host);
}
} // namespace
