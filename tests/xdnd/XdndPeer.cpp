// A desktop program's side of XDND, replayed for the drag-and-drop tests: as a drag source it
// behaves as the file managers do (types in the message or in a list, one position per answer
// or positions every 13 ms without waiting, a pause before the drop, the drop's own timestamp);
// as a target it answers with a chosen action, drives the pointer itself through XTest and
// prints what it was given. Single-threaded; plain Xlib, no framework.
//
//   xdnd-peer give WINDOW STYLE URI DELAY_MS X,Y [X,Y ...]   STYLE: gtk (three types in the enter),
//                                                            a negative DELAY_MS leaves instead of dropping,
//                                                            qt (a type list), fast (no waiting)
//   xdnd-peer take ACTION FROM_X,FROM_Y X,Y,W,H              ACTION: copy, move, ask, private, link
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
Display* dpy = nullptr;
// The window this peer speaks as: send() puts it in every message, and take() swaps it for its
// visible target window.
Window self = 0;

Atom atom (const char* name) { return XInternAtom (dpy, name, False); }

// Xlib's default handler ends the process on an error such as a window that has gone; with this
// one the request just fails and the caller sees it in the result.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

long nowMs()
{
    using namespace std::chrono;
    return (long) duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

// Gets the X server's clock, which selection ownership and drop timestamps are measured in. Blocks
// until the event arrives, so `self` must have PropertyChangeMask selected.
Time serverTime()
{
    // Appending zero bytes leaves the property's content alone but still raises a PropertyNotify
    // carrying the time.
    XChangeProperty (dpy, self, atom ("_PEER_STAMP"), XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent ev;
    XWindowEvent (dpy, self, PropertyChangeMask, &ev);
    return ev.xproperty.time;
}

// Sends one XDND client message. `to` receives it and `about` is the window it concerns; the two
// differ when a proxy takes messages for the target. Slot 0 holds the sender, l1 to l4 fill the
// rest.
void send (Window to, Window about, const char* type, long l1, long l2 = 0, long l3 = 0, long l4 = 0)
{
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = about;
    ev.xclient.message_type = atom (type);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long) self;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent (dpy, to, False, NoEventMask, &ev);
    XFlush (dpy);
}

// Reads a single 32-bit item; on a missing property, another type or no item it returns false and
// leaves `value` as it was.
bool windowProperty (Window w, Atom property, Atom type, unsigned long& value)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty (dpy, w, property, 0, 1, False, type, &actual, &format, &count, &after, &data) == Success
                    && actual == type && count == 1 && data != nullptr;
    // Xlib hands out format 32 data as an array of long, even where long is 64 bits, hence the
    // cast.
    if (ok)
        value = reinterpret_cast<unsigned long*> (data)[0];
    if (data != nullptr)
        XFree (data);
    return ok;
}

// Keeps the received data on one output line, with its line ends still visible.
std::string escaped (const std::string& s)
{
    std::string out;
    for (char c : s)
        out += c == '\r' ? std::string ("\\r") : c == '\n' ? std::string ("\\n")
                                                           : std::string (1, c);
    return out;
}

// Waits up to `ms` for an event that `want` takes; the others are offered to `other`.
template <typename Want, typename Other>
bool waitFor (long ms, Want want, Other other)
{
    // A `want` that is false throughout turns this into a timed pump that keeps answering events
    // for `ms`. With zero or a negative `ms` it returns false at once and reads nothing.
    const long until = nowMs() + ms;
    while (nowMs() < until)
    {
        while (XPending (dpy) > 0)
        {
            XEvent ev;
            XNextEvent (dpy, &ev);
            if (want (ev))
                return true;
            other (ev);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

// ---------------------------------------------------------------------------
int give (int argc, char** argv)
{
    // Base 0 takes the window id in decimal or as 0x hex.
    const Window target = (Window) std::strtoul (argv[2], nullptr, 0);
    const std::string style = argv[3];
    // text/uri-list ends each line with CR LF, the last one too.
    const std::string uriList = std::string (argv[4]) + "\r\n";
    const long dropDelay = std::atol (argv[5]);
    std::vector<std::pair<int, int>> points;
    for (int i = 6; i < argc; ++i)
    {
        int x = 0, y = 0;
        // Arguments that are not X,Y are skipped.
        if (std::sscanf (argv[i], "%d,%d", &x, &y) == 2)
            points.emplace_back (x, y);
    }

    unsigned long proxy = 0, back = 0, version = 0;
    Window inbox = target;
    // A proxy counts only if its own XdndProxy property names itself; a leftover property pointing
    // at a dead or reused window is ignored this way.
    if (windowProperty (target, atom ("XdndProxy"), XA_WINDOW, proxy) && windowProperty ((Window) proxy, atom ("XdndProxy"), XA_WINDOW, back) && back == proxy)
        inbox = (Window) proxy;
    if (! windowProperty (inbox, atom ("XdndAware"), XA_ATOM, version))
    {
        std::printf ("not-aware\n");
        return 2;
    }
    std::printf ("inbox %s\n", inbox == target ? "window" : "proxy");

    // The server's time is asked for once and then carried on with the local clock: with t0 =
    // 50000, a message sent 250 ms later is stamped 50250, without another round trip.
    const Time t0 = serverTime();
    const long ms0 = nowMs();
    auto now = [&]
    { return (long) (t0 + (Time) (nowMs() - ms0)); };
    // Owned before the enter goes out, since the target may ask for the data as soon as it knows
    // the types.
    XSetSelectionOwner (dpy, atom ("XdndSelection"), self, t0);

    std::vector<Atom> types { atom ("text/uri-list"), atom ("text/plain"), atom ("UTF8_STRING") };
    if (style == "qt")
    {
        // Makes five types, so the enter message carries the two added here and text/uri-list
        // third; the full list is read from the property.
        types.insert (types.begin(), { atom ("application/x-qt-mime-type-name"), atom ("text/x-moz-url") });
        XChangeProperty (dpy, self, atom ("XdndTypeList"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*> (types.data()), (int) types.size());
    }
    // Bit 0 tells the target that the message's three slots are not the whole list. The protocol
    // version, 5, sits in the top byte, so the "qt" style sends 83886081 and the others 83886080.
    const long more = types.size() > 3 ? 1 : 0;
    send (inbox, target, "XdndEnter", (5L << 24) | more, (long) types[0], (long) types[1], (long) types[2]);

    long convertTime = -1, lastPositionTime = 0, dropTime = 0;
    int statuses = 0, accepted = 0;
    // Answers requests for the dragged data. It has to run in every wait, because a target may
    // convert the selection during the drag as well as after the drop.
    auto serve = [&] (XEvent& ev)
    {
        if (ev.type != SelectionRequest)
            return;
        const auto& r = ev.xselectionrequest;
        // The latest request wins, whatever type it asked for; the time is judged in the report at
        // the end.
        convertTime = (long) r.time;
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // For other types the reply's property stays 0 (None), which tells the requestor that the
        // conversion was refused.
        if (r.target == atom ("text/uri-list"))
        {
            XChangeProperty (dpy, r.requestor, r.property, r.target, 8, PropModeReplace, reinterpret_cast<const unsigned char*> (uriList.data()), (int) uriList.size());
            reply.xselection.property = r.property;
        }
        XSendEvent (dpy, r.requestor, False, NoEventMask, &reply);
        XFlush (dpy);
    };
    // Counts the answers and keeps the verdict of the latest one, so `accepted` reflects the last
    // status received before the report.
    auto isStatus = [&] (XEvent& ev)
    {
        if (ev.type != ClientMessage || ev.xclient.message_type != atom ("XdndStatus"))
            return false;
        ++statuses;
        accepted = (int) (ev.xclient.data.l[1] & 1);
        return true;
    };

    for (const auto& [x, y] : points)
    {
        lastPositionTime = now();
        // Root coordinates share one slot, x in the high half: 100,50 is sent as 6553650.
        send (inbox, target, "XdndPosition", 0, ((long) x << 16) | y, lastPositionTime, (long) atom ("XdndActionMove"));
        if (style == "fast")
        {
            // Answers arriving in these 13 ms are counted, but the next position goes out whether
            // or not one came.
            waitFor (
                13, [] (XEvent&)
                { return false; },
                [&] (XEvent& ev)
                { if (! isStatus (ev)) serve (ev); });
            continue;
        }
        // Like the file managers: no further position before the answer to this one.
        if (! waitFor (3000, isStatus, serve))
        {
            std::printf ("no-status\n");
            return 3;
        }
    }
    // The last answer may still be on its way.
    waitFor (
        dropDelay, [] (XEvent&)
        { return false; },
        [&] (XEvent& ev)
        { if (! isStatus (ev)) serve (ev); });

    // A negative delay made the wait above end at once. With -200 the leave follows straight away
    // and events are then served for 200 ms.
    if (dropDelay < 0)
    {
        // The pointer moved on without a drop.
        send (inbox, target, "XdndLeave", 0);
        waitFor (
            -dropDelay, [] (XEvent&)
            { return false; },
            [&] (XEvent& ev)
            { if (! isStatus (ev)) serve (ev); });
        std::printf ("statuses %d accepted %d\nleft\n", statuses, accepted);
        return 0;
    }
    // Taken after the delay, so it normally differs from the last position's time and the report
    // can tell which stamps the target used.
    dropTime = now();
    send (inbox, target, "XdndDrop", 0, dropTime);
    // Stays -1 if no XdndFinished comes within 8 s; otherwise it is the message's success bit, 0
    // or 1.
    long finishedOk = -1;
    std::string action;
    waitFor (
        8000, [&] (XEvent& ev)
        {
            if (ev.type != ClientMessage || ev.xclient.message_type != atom ("XdndFinished"))
                return false;
            finishedOk = ev.xclient.data.l[1] & 1;
            if (ev.xclient.data.l[2] != 0)
                if (char* name = XGetAtomName (dpy, (Atom) ev.xclient.data.l[2]))
                {
                    action = name;
                    XFree (name);
                }
            return true; },
        [&] (XEvent& ev)
        { if (! isStatus (ev)) serve (ev); });

    std::printf ("statuses %d accepted %d\n", statuses, accepted);
    // With the last position at 50250 and the drop at 50450, a request stamped 50250 or 50450 is
    // "position-or-drop" and one stamped 50300 is "other". Zero is CurrentTime, and -1 means
    // nothing was requested.
    std::printf ("convert-time %s\n", convertTime < 0 ? "none" : convertTime == 0                                         ? "current"
                                                             : convertTime <= lastPositionTime || convertTime == dropTime ? "position-or-drop"
                                                                                                                          : "other");
    std::printf ("finished %ld %s\n", finishedOk, action.c_str());
    return finishedOk == 1 ? 0 : 1;
}

// ---------------------------------------------------------------------------
int take (char** argv)
{
    const std::string action = argv[2];
    int fromX = 0, fromY = 0, x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf (argv[3], "%d,%d", &fromX, &fromY) != 2 || std::sscanf (argv[4], "%d,%d,%d,%d", &x, &y, &w, &h) != 4)
        return 2;

    XSetWindowAttributes attrs {};
    // Keeps the window manager from moving or framing the window, so it lies exactly at X,Y,W,H,
    // where the pointer will be sent.
    attrs.override_redirect = True;
    attrs.event_mask = PropertyChangeMask;
    const Window win = XCreateWindow (dpy, DefaultRootWindow (dpy), x, y, (unsigned) w, (unsigned) h, 0, CopyFromParent, InputOutput, nullptr, CWOverrideRedirect | CWEventMask, &attrs);
    const long version = 5;
    XChangeProperty (dpy, win, atom ("XdndAware"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&version), 1);
    XMapRaised (dpy, win);
    // The server has handled the mapping before the pointer starts to move.
    XSync (dpy, False);
    // From here on status and finished messages name the visible window as their sender.
    self = win;

    // "copy" becomes "XdndActionCopy".
    std::string answerName = "XdndAction" + std::string (1, (char) std::toupper (action[0])) + action.substr (1);
    const Atom answer = atom (answerName.c_str());
    Window source = 0;
    int positions = 0;
    bool dropped = false, done = false;
    std::string data, offeredActions;

    // The target's side of the protocol: enter records the source, a position is answered, a drop
    // requests the data, and the data's arrival ends the exchange. A refused conversion arrives
    // with property 0 and does not set `done`.
    auto handle = [&] (XEvent& ev)
    {
        if (ev.type == SelectionNotify && ev.xselection.property != 0)
        {
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* bytes = nullptr;
            // Deletes the property once read. The length is in 32-bit units, so up to 262144 bytes
            // are fetched.
            XGetWindowProperty (dpy, win, ev.xselection.property, 0, 65536, True, AnyPropertyType, &actual, &format, &count, &after, &bytes);
            if (bytes != nullptr)
            {
                data.assign (reinterpret_cast<char*> (bytes), count);
                XFree (bytes);
            }
            // "Ask" is only a question put during the drag; the finished message has to name an
            // action really carried out, so copy is reported for it.
            send (source, source, "XdndFinished", 1, (long) (action == "ask" ? atom ("XdndActionCopy") : answer));
            done = true;
            return;
        }
        if (ev.type != ClientMessage)
            return;
        const auto type = ev.xclient.message_type;
        if (type == atom ("XdndEnter"))
        {
            source = (Window) ev.xclient.data.l[0];
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* list = nullptr;
            // The actions offered are optional: without the property, or with one of another type,
            // nothing is added and the report's list stays empty.
            if (XGetWindowProperty (dpy, source, atom ("XdndActionList"), 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &list) == Success && list != nullptr)
            {
                for (unsigned long i = 0; i < count; ++i)
                    if (char* n = XGetAtomName (dpy, reinterpret_cast<Atom*> (list)[i]))
                    {
                        offeredActions += std::string (offeredActions.empty() ? "" : ",") + n;
                        XFree (n);
                    }
                XFree (list);
            }
        }
        else if (type == atom ("XdndPosition"))
        {
            ++positions;
            // Bit 0 accepts the drop and bit 1 asks for positions to keep coming; the empty
            // rectangle names no area in which the source may stay silent.
            send (source, source, "XdndStatus", 1 | 2, 0, 0, (long) answer);
        }
        else if (type == atom ("XdndDrop"))
        {
            dropped = true;
            // Passes on the drop's own timestamp. The data comes later, as a SelectionNotify
            // pointing at _PEER_DATA on this window.
            XConvertSelection (dpy, atom ("XdndSelection"), atom ("text/uri-list"), atom ("_PEER_DATA"), win, (Time) ev.xclient.data.l[2]);
            XFlush (dpy);
        }
    };

    // A hand on the mouse: press on the drag source, small steps past the threshold, across to us, a wiggle, let go.
    const int toX = x + w / 2, toY = y + h / 2;
    // Pauses by pumping events rather than sleeping: this one thread also has to answer the source
    // while it moves the pointer.
    auto moveTo = [&] (int px, int py, int pauseMs)
    {
        XTestFakeMotionEvent (dpy, -1, px, py, CurrentTime);
        XFlush (dpy);
        waitFor (
            pauseMs, [] (XEvent&)
            { return false; },
            handle);
    };
    moveTo (fromX, fromY, 200);
    XTestFakeButtonEvent (dpy, 1, True, CurrentTime);
    XFlush (dpy);
    waitFor (
        200, [] (XEvent&)
        { return false; },
        handle);
    // Eight steps, ending 16 right of and 8 below the press.
    for (int d = 2; d <= 16; d += 2)
        moveTo (fromX + d, fromY + d / 2, 30);
    const int steps = 25;
    // Starts from that offset and lands exactly on the centre at the last step: from x 100 to 366
    // it goes 126, 136 and so on up to 366.
    for (int i = 1; i <= steps; ++i)
        moveTo (fromX + 16 + (toX - fromX - 16) * i / steps, fromY + 8 + (toY - fromY - 8) * i / steps, 20);
    // Further motion inside the window gives the source more positions to report; the last step is
    // back on the centre.
    for (int d : { 1, 2, 1, 0 })
        moveTo (toX + d, toY + d, 60);
    XTestFakeButtonEvent (dpy, 1, False, CurrentTime);
    XFlush (dpy);
    waitFor (
        10000, [&] (XEvent& ev)
        { handle (ev); return done; },
        handle);

    std::printf ("positions %d dropped %d\n", positions, dropped ? 1 : 0);
    std::printf ("actions %s\n", offeredActions.c_str());
    std::printf ("data %s\n", escaped (data).c_str());
    // Success means the data request was answered, not merely that a drop was seen.
    return done ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    dpy = XOpenDisplay (nullptr);
    if (dpy == nullptr || argc < 2)
        return 2;
    XSetErrorHandler (ignoreErrors);
    XSetWindowAttributes attrs {};
    attrs.event_mask = PropertyChangeMask;
    // Never mapped: it only owns the selection and collects the property events serverTime() waits
    // for. An InputOnly window needs depth 0.
    self = XCreateWindow (dpy, DefaultRootWindow (dpy), -10, -10, 1, 1, 0, 0, InputOnly, nullptr, CWEventMask, &attrs);
    // Stays 2 for an unknown mode or too few arguments; "give" needs at least one point.
    int rc = 2;
    if (std::strcmp (argv[1], "give") == 0 && argc >= 7)
        rc = give (argc, argv);
    else if (std::strcmp (argv[1], "take") == 0 && argc >= 5)
        rc = take (argv);
    std::fflush (stdout);
    XCloseDisplay (dpy);
    return rc;
}
