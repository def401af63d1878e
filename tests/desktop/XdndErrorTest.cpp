#include "../support/MessagePump.h"
#include "platform/x11/XdndDropTarget.h"

#include <gtest/gtest.h>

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
} // namespace
