#pragma once

// Private to the drag-and-drop layer: Xlib is included here only, after the framework's headers.
#include <juce_events/juce_events.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <string>

namespace rvx11
{
// Our own connection to the X server for drag and drop, shared by every window of the process.
// Message thread only. Its events are read as soon as the socket has data (and on a short timer
// as a backstop inside hosts), and every queued event is handled before returning, so a reply
// never waits behind an event that a blocking call already pulled off the socket.
class Connection : private juce::Timer
{
public:
    Connection();
    ~Connection() override;

    bool isOpen() const noexcept { return dpy != nullptr; }
    Display* display() const noexcept { return dpy; }
    ::Window root() const noexcept;

    Atom atom (const char* name);

    // Events for `window` (client messages, selection traffic) go to `handler`.
    void listen (::Window window, std::function<void (XEvent&)> handler);
    void forget (::Window window);

    void pump();

    // An XDND message: sent to `to`, naming `about` as its window, from `from` (data.l[0]).
    void sendClient (::Window to, ::Window about, Atom type, ::Window from, long l1, long l2 = 0, long l3 = 0, long l4 = 0);

    bool readWindowProperty (::Window w, Atom property, Atom type, unsigned long& value);

private:
    void timerCallback() override { pump(); }

    Display* dpy = nullptr;
    int fd = -1;
    bool pumping = false;
    std::map<std::string, Atom> atoms;
    std::map<::Window, std::function<void (XEvent&)>> handlers;
};

// While one lives, errors from our connection (a window that went away under us) are ignored
// instead of reaching the process's error handler, which in a GTK host ends the program; errors
// from other connections go on to it. Nests; message thread only.
class ErrorTrap
{
public:
    explicit ErrorTrap (Display* display);
    ~ErrorTrap();

private:
    Display* dpy;
    Display* outerTrapped;
    XErrorHandler previous;

    JUCE_DECLARE_NON_COPYABLE (ErrorTrap)
};

} // namespace rvx11
