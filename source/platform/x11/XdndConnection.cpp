#include "XdndConnection.h"

namespace rvx11
{
namespace
{
Display* trapped = nullptr;
XErrorHandler outerHandler = nullptr;

int ignoreTrapped (Display* d, XErrorEvent* e)
{
    if (d == trapped)
        return 0;
    return outerHandler != nullptr ? outerHandler (d, e) : 0;
}
} // namespace

ErrorTrap::ErrorTrap (Display* display)
    : dpy (display), outerTrapped (trapped), previous (nullptr)
{
    if (dpy == nullptr)
        return;
    previous = XSetErrorHandler (ignoreTrapped);
    if (previous != ignoreTrapped)
        outerHandler = previous;
    trapped = dpy;
}

ErrorTrap::~ErrorTrap()
{
    if (dpy == nullptr)
        return;
    // Every reply and error of what was sent meanwhile, while the trap still stands.
    XSync (dpy, False);
    trapped = outerTrapped;
    XSetErrorHandler (previous);
}

Connection::Connection()
{
    dpy = XOpenDisplay (nullptr);
    if (dpy == nullptr)
        return;
    fd = ConnectionNumber (dpy);
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int)
        { pump(); });
    // Some hosts poll the framework's descriptors late or not at all: a backstop.
    startTimer (25);
}

Connection::~Connection()
{
    stopTimer();
    if (dpy == nullptr)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    XCloseDisplay (dpy);
}

::Window Connection::root() const noexcept { return dpy != nullptr ? DefaultRootWindow (dpy) : 0; }

Atom Connection::atom (const char* name)
{
    const auto it = atoms.find (name);
    if (it != atoms.end())
        return it->second;
    const Atom a = XInternAtom (dpy, name, False);
    atoms.emplace (name, a);
    return a;
}

void Connection::listen (::Window window, std::function<void (XEvent&)> handler) { handlers[window] = std::move (handler); }

void Connection::forget (::Window window) { handlers.erase (window); }

void Connection::pump()
{
    // Every request of ours is made under a trap that waits for its errors: an idle connection
    // has none left to read here.
    if (dpy == nullptr || pumping || XPending (dpy) == 0)
        return;
    pumping = true;
    const ErrorTrap trap (dpy);
    // XPending also picks up what earlier round trips queued without the socket staying readable.
    while (XPending (dpy) > 0)
    {
        XEvent ev;
        XNextEvent (dpy, &ev);
        const auto it = handlers.find (ev.xany.window);
        if (it != handlers.end())
        {
            auto handler = it->second; // the handler may forget its own window
            handler (ev);
        }
    }
    pumping = false;
}

void Connection::sendClient (::Window to, ::Window about, Atom type, ::Window from, long l1, long l2, long l3, long l4)
{
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = about;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long) from;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent (dpy, to, False, NoEventMask, &ev);
    XFlush (dpy);
}

bool Connection::readWindowProperty (::Window w, Atom property, Atom type, unsigned long& value)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty (dpy, w, property, 0, 1, False, type, &actualType, &format, &count, &after, &data) == Success
                    && actualType == type && format == 32 && count == 1 && data != nullptr;
    if (ok)
        value = reinterpret_cast<unsigned long*> (data)[0];
    if (data != nullptr)
        XFree (data);
    return ok;
}

} // namespace rvx11
