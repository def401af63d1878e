/*
 * Receives XDND drags for one window through an input-only proxy window and passes the offered
 * files or text to the owner's callbacks. X events reach handle, which sorts them into enter,
 * position, leave and drop. A position over the window, or the drop itself, asks for the data
 * once; dataArrived or the timer's timeout marks it received, and settle then gives the answer
 * that had to wait. A drag's state runs from enter to reset, and a non-zero source marks it as
 * open. When the window is embedded, the host's top-level window carries the same proxy, and
 * messages for points outside our window are sent on to the host.
 */
#include "XdndDropTarget.h"

#include "XdndConnection.h"
#include "paths/FileUri.h"

#include <cstring>

namespace
{
constexpr long kVersion = 5;
// Checked by the 500 ms timer, so a silent source is given up on after roughly 3 to 3.5 seconds.
constexpr juce::uint32 kDataTimeoutMs = 3000;
} // namespace

// One drag over the window at a time: the source, what it offers, where it last was.
struct XdndDropTarget::Impl : private juce::Timer
{
    XdndDropTarget& owner;
    juce::SharedResourcePointer<rvx11::Connection> x;
    ::Window window = 0, proxy = 0;
    // When the window sits inside a host's window, sources find the host's top-level window:
    // it gets our proxy too, and what is not over our window goes on to the host.
    ::Window hostTop = 0, hostProxyBefore = 0;
    // Whether the host's window announces XDND itself. If not, points outside our window are
    // refused instead of forwarded.
    bool hostAware = false;

    ::Window addressed = 0; // the window the source is talking to
    // hostEntered means the host was sent an enter and is owed a leave or a drop; forwarding means
    // the latest position went to it; hovering means the owner is owed onLeave.
    bool forwarding = false, hostEntered = false, hovering = false;
    // The enter's data words, kept because the host hears of the drag only at the first point
    // outside our window, long after the enter itself was handled.
    long enterData[5] {};

    ::Window source = 0;
    int sourceVersion = 0;
    // 0 when the source offers nothing usable: positions are then refused and a drop finishes as
    // not taken.
    Atom wantedType = 0;
    bool typeIsUriList = false;
    // requested and received allow one conversion per drag; statusOwed and dropOwed mark answers
    // held back until received turns true.
    bool requested = false, received = false, statusOwed = false, dropOwed = false, accepted = false;
    juce::uint32 requestedAt = 0;
    juce::Point<int> lastPosition;
    Offer offer;

    explicit Impl (XdndDropTarget& o)
        : owner (o)
    {
    }

    ~Impl() override { detach(); }

    bool attach (::Window w)
    {
        if (! x->isOpen())
            return false;
        // The window already held keeps its proxy and listeners, and a drag in progress is not
        // disturbed.
        if (w == window)
            return true;
        detach();
        window = w;
        const rvx11::ErrorTrap trap (x->display());

        auto* d = x->display();
        XSetWindowAttributes attrs {};
        // The window manager leaves an override-redirect window alone. It is not mapped here: it
        // serves as an address for messages and for the converted data.
        attrs.override_redirect = True;
        proxy = XCreateWindow (d, x->root(), -10, -10, 1, 1, 0, 0, InputOnly, nullptr, CWOverrideRedirect, &attrs);
        const long version = kVersion;
        XChangeProperty (d, proxy, x->atom ("XdndAware"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&version), 1);
        // The proxy names itself as well: sources check this to tell a live proxy from a stale id
        // left behind on a window.
        XChangeProperty (d, proxy, x->atom ("XdndProxy"), XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&proxy), 1);
        XChangeProperty (d, window, x->atom ("XdndProxy"), XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&proxy), 1);
        // Sources look for the awareness on the window itself before they read its proxy.
        XChangeProperty (d, window, x->atom ("XdndAware"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&version), 1);
        XFlush (d);
        x->listen (proxy, [this] (XEvent& ev)
            { handle (ev); });
        // Messages sent to the proxy still name the window they are about.
        x->listen (window, [this] (XEvent& ev)
            { handle (ev); });
        // Looked for at once, so that a window already embedded works before the first timer tick.
        watchHost();
        startTimer (500);
        return true;
    }

    // The nearest ancestor the window manager manages (WM_STATE); 0 when the window is its own.
    ::Window findHostTop()
    {
        auto* d = x->display();
        ::Window w = window;
        // Climbs one parent per round. A tree deeper than 32 levels gives 0, the same as having no
        // host.
        for (int depth = 0; depth < 32; ++depth)
        {
            ::Window rootW = 0, parent = 0, *children = nullptr;
            unsigned int n = 0;
            // Fails when a window went away during the climb; 0 then makes watchHost let go of the
            // host.
            if (! XQueryTree (d, w, &rootW, &parent, &children, &n))
                return 0;
            if (children != nullptr)
                XFree (children);
            // Our own window is not tested: if it is the managed one, the climb is meant to reach
            // the root and answer 0, so that it never counts as its own host.
            if (w != window)
            {
                Atom actual = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty (d, w, x->atom ("WM_STATE"), 0, 1, False, AnyPropertyType, &actual, &format, &count, &after, &data);
                if (data != nullptr)
                    XFree (data);
                // The type stays 0 when the property does not exist, so its presence is the test
                // and the value read does not matter.
                if (actual != 0)
                    return w;
            }
            if (parent == 0 || parent == rootW)
                return 0;
            w = parent;
        }
        return 0;
    }

    // Hosts embed the window some time after it is made: looked for again now and then.
    void watchHost()
    {
        const ::Window top = findHostTop();
        if (top == hostTop)
            return;
        // Changing hosts now would lose the window that may still be owed a leave. hostTop stays
        // as it was, so a later tick sees the difference again and acts on it.
        if (source != 0)
            return; // not in the middle of a drag
        // Clears hostTop, so the early returns below leave no host set, and the next tick tries
        // again.
        releaseHost();
        if (top == 0)
            return;
        unsigned long existing = 0, version = 0;
        hostProxyBefore = 0;
        // Finding our own proxy here does not count as an earlier one; otherwise releaseHost would
        // put our own id back.
        if (x->readWindowProperty (top, x->atom ("XdndProxy"), XA_WINDOW, existing) && existing != 0 && existing != proxy)
        {
            // A proxy someone else set stays theirs, unless the host hands drops to our window
            // that way (Ardour's LV2 windows do): then they come to our proxy until we let go.
            if (existing != window)
                return;
            hostProxyBefore = existing;
        }
        // The same minimum version that enter asks of a source.
        hostAware = x->readWindowProperty (top, x->atom ("XdndAware"), XA_ATOM, version) && version >= 3;
        hostTop = top;
        XChangeProperty (x->display(), hostTop, x->atom ("XdndProxy"), XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&proxy), 1);
        XFlush (x->display());
        x->listen (hostTop, [this] (XEvent& ev)
            { handle (ev); });
    }

    void releaseHost()
    {
        if (hostTop == 0)
            return;
        unsigned long current = 0;
        // Touched only while it still names our proxy: a value set by someone else in the meantime
        // stays.
        if (x->readWindowProperty (hostTop, x->atom ("XdndProxy"), XA_WINDOW, current) && current == proxy)
        {
            // A host that had pointed at our window gets that entry back; one that had none loses
            // the property.
            if (hostProxyBefore != 0)
                XChangeProperty (x->display(), hostTop, x->atom ("XdndProxy"), XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&hostProxyBefore), 1);
            else
                XDeleteProperty (x->display(), hostTop, x->atom ("XdndProxy"));
        }
        XFlush (x->display());
        x->forget (hostTop);
        hostTop = 0;
        hostAware = false;
    }

    // The message as it came, on to the host's own window (its answers go straight to the source).
    void forwardToHost (const XClientMessageEvent& m)
    {
        XEvent ev {};
        ev.xclient = m;
        // XSendEvent picks the receiver but leaves the event's window field as given. Without this
        // the host would read a message about the window the source addressed.
        ev.xclient.window = hostTop;
        XSendEvent (x->display(), hostTop, False, NoEventMask, &ev);
        XFlush (x->display());
    }

    void forwardLeaveToHost()
    {
        // A host that had no enter gets no leave. The message carries the source's id, since that
        // is how the host knows the drag.
        if (hostEntered)
            x->sendClient (hostTop, hostTop, x->atom ("XdndLeave"), source, 0);
        hostEntered = forwarding = false;
    }

    void detach()
    {
        if (proxy == 0)
            return;
        const rvx11::ErrorTrap trap (x->display());
        // Must come before releaseHost: the leave may have to reach the host, and that needs
        // hostTop.
        if (source != 0)
            leave();
        releaseHost();
        auto* d = x->display();
        unsigned long current = 0;
        // As with the host, a proxy entry someone else has set since is left alone.
        if (x->readWindowProperty (window, x->atom ("XdndProxy"), XA_WINDOW, current) && current == proxy)
            XDeleteProperty (d, window, x->atom ("XdndProxy"));
        x->forget (proxy);
        x->forget (window);
        XDestroyWindow (d, proxy);
        XFlush (d);
        proxy = 0;
        window = 0;
    }

    // Ends the drag's state only; hostTop and hostAware describe the embedding and stay.
    // typeIsUriList may stay too, as it is read only after enter has set it together with
    // wantedType.
    void reset()
    {
        source = 0;
        addressed = 0;
        forwarding = hostEntered = hovering = false;
        sourceVersion = 0;
        wantedType = 0;
        requested = received = statusOwed = dropOwed = accepted = false;
        offer = {};
    }

    void handle (XEvent& ev)
    {
        if (ev.type == SelectionNotify)
        {
            dataArrived (ev.xselection);
            return;
        }
        if (ev.type != ClientMessage || ev.xclient.format != 32)
            return;

        const auto& m = ev.xclient;
        const Atom type = m.message_type;
        // An enter is taken from any source. The other messages must name the current source in
        // their first word, so a late one from an earlier drag is ignored.
        if (type == x->atom ("XdndEnter"))
            enter (m);
        else if (type == x->atom ("XdndPosition") && (::Window) m.data.l[0] == source)
            position (m);
        else if (type == x->atom ("XdndLeave") && (::Window) m.data.l[0] == source)
            leave();
        else if (type == x->atom ("XdndDrop") && (::Window) m.data.l[0] == source)
            drop (m);
    }

    void enter (const XClientMessageEvent& m)
    {
        // A drag still open here ended without a leave; the owner and the host are told before its
        // state goes.
        if (source != 0)
            leave();
        reset();
        // The version is the top byte of the second word, and its lowest bit says there are more
        // than three types: 0x05000001 is version 5 with the full list in XdndTypeList.
        sourceVersion = (int) (((unsigned long) m.data.l[1] >> 24) & 0xff);
        // source stays 0, so this program's later messages fail the check in handle and get no
        // answer.
        if (sourceVersion < 3)
            return;
        source = (::Window) m.data.l[0];
        addressed = m.window;
        std::memcpy (enterData, m.data.l, sizeof (enterData));

        juce::Array<Atom> types;
        if ((m.data.l[1] & 1) != 0)
        {
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // Xlib returns 32-bit items as an array of longs, which is what Atom is, so the cast
            // walks them correctly. At most 1024 types are read.
            if (XGetWindowProperty (x->display(), source, x->atom ("XdndTypeList"), 0, 1024, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success
                && actual == XA_ATOM && format == 32 && data != nullptr)
                for (unsigned long i = 0; i < count; ++i)
                    types.add (reinterpret_cast<Atom*> (data)[i]);
            if (data != nullptr)
                XFree (data);
        }
        // The up to three types in the message count even if the list could not be read;
        // duplicates are skipped.
        for (int i = 2; i < 5; ++i)
            if (m.data.l[i] != 0)
                types.addIfNotAlreadyThere ((Atom) m.data.l[i]);

        // Files first; plain text is how hosts hand over regions.
        for (auto* name : { "text/uri-list", "UTF8_STRING", "text/plain;charset=utf-8", "text/plain" })
            if (types.contains (x->atom (name)))
            {
                // The first name in the list that is on offer wins, so a source with both files
                // and text is asked for the files.
                wantedType = x->atom (name);
                typeIsUriList = juce::String (name) == "text/uri-list";
                break;
            }
        // The first XdndPosition follows; nothing is answered to the enter itself.
    }

    void position (const XClientMessageEvent& m)
    {
        // Both root coordinates share one word, x in the upper 16 bits: 0x0320012C is x 800, y
        // 300.
        const int rootX = (int) ((unsigned long) m.data.l[2] >> 16) & 0xffff;
        const int rootY = (int) (unsigned long) m.data.l[2] & 0xffff;
        int lx = 0, ly = 0;
        ::Window child = 0;
        // Translated afresh for each message, so a window that moved during the drag still gets
        // correct positions.
        XTranslateCoordinates (x->display(), x->root(), window, rootX, rootY, &lx, &ly, &child);
        lastPosition = { lx, ly };

        // Without a host each point counts as ours and the bounds are not tested.
        if (hostTop != 0 && ! isOverWindow (lx, ly))
        {
            // Data arriving later must not trigger an answer for a point that now belongs to the
            // host.
            statusOwed = false;
            stopHovering();
            if (! hostAware)
            {
                sendStatus (false);
                return;
            }
            if (! hostEntered)
            {
                // The position message serves as a template: only its type and data words are
                // replaced by those of the stored enter.
                XClientMessageEvent e = m;
                e.message_type = x->atom ("XdndEnter");
                std::memcpy (e.data.l, enterData, sizeof (enterData));
                forwardToHost (e);
                hostEntered = true;
            }
            // Also sends a coming drop to the host.
            forwarding = true;
            forwardToHost (m);
            return;
        }
        // Back over our window: the host gets its leave, and another trip outside starts with a
        // fresh enter.
        if (forwarding)
            forwardLeaveToHost();

        if (wantedType == 0)
        {
            sendStatus (false);
            return;
        }
        // The data is fetched during the hover, not at the drop, so onHover can judge the real
        // files.
        if (! requested)
            request (sourceVersion >= 1 ? (::Time) m.data.l[3] : CurrentTime);
        if (! received)
        {
            // Positions that come while waiting only update lastPosition, so the one answer sent
            // later is about the newest point.
            statusOwed = true; // answered once the data is here
            return;
        }
        hover();
    }

    // A window that is not viewable is never hit. The right and bottom edges are outside: a width
    // of 400 takes x from 0 to 399.
    bool isOverWindow (int lx, int ly)
    {
        XWindowAttributes a {};
        if (! XGetWindowAttributes (x->display(), window, &a) || a.map_state != IsViewable)
            return false;
        return lx >= 0 && ly >= 0 && lx < a.width && ly < a.height;
    }

    // Clears the flag before calling out, so each hover gets one onLeave.
    void stopHovering()
    {
        if (! hovering)
            return;
        hovering = false;
        if (owner.onLeave)
            owner.onLeave();
    }

    void request (::Time time)
    {
        requested = true;
        requestedAt = juce::Time::getMillisecondCounter();
        // The data is written to a property on the proxy, and the SelectionNotify goes there too,
        // which is why attach listens on it.
        XConvertSelection (x->display(), x->atom ("XdndSelection"), wantedType, x->atom ("_REVENANT_DROP"), proxy, time);
        XFlush (x->display());
    }

    void timerCallback() override
    {
        const rvx11::ErrorTrap trap (x->display());
        // Our window can go before we hear of it (a host closing its window): the host's own
        // window is its own again at once.
        XWindowAttributes a {};
        if (! XGetWindowAttributes (x->display(), window, &a))
        {
            releaseHost();
            return;
        }
        watchHost();
        // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFF00 to 0x00000100
        // is 512 ms.
        if (! requested || received || juce::Time::getMillisecondCounter() - requestedAt < kDataTimeoutMs)
            return;
        // The source never handed its data over.
        received = true;
        // The offer is still empty, so an owed status becomes a refusal and an owed drop finishes
        // as not taken. Data arriving after this is ignored, because received is set.
        settle();
    }

    void dataArrived (const XSelectionEvent& e)
    {
        if (! requested || received || e.selection != x->atom ("XdndSelection"))
            return;
        received = true;
        // A zero property is the source's refusal; the offer stays empty.
        if (e.property != 0)
        {
            juce::MemoryBlock bytes;
            long offset = 0;
            for (;;)
            {
                Atom actual = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                // Offset and length count 4-byte units, so a pass reads up to 262144 bytes. A text
                // of 300000 bytes leaves 37856 after the first pass, and the second starts at
                // offset 65536.
                if (XGetWindowProperty (x->display(), proxy, e.property, offset, 65536, False, AnyPropertyType, &actual, &format, &count, &after, &data) != Success)
                    break;
                const size_t size = (size_t) count * (size_t) (format / 8);
                bytes.append (data, size);
                if (data != nullptr)
                    XFree (data);
                offset += (long) (size / 4);
                // An empty pass would not move the offset, so it ends the loop too.
                if (after == 0 || size == 0)
                    break;
            }
            // The next drag uses the same property name and must not find old data in it.
            XDeleteProperty (x->display(), proxy, e.property);
            const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
            if (typeIsUriList)
            {
                for (const auto& line : juce::StringArray::fromLines (text))
                {
                    if (line.trim().isEmpty() || line.startsWithChar ('#'))
                        continue;
                    const auto path = fileuri::toPath (line);
                    // Entries without a local path are left out; if none remains, the offer is
                    // empty and is refused.
                    if (path.isNotEmpty())
                        offer.files.add (path);
                }
            }
            else
                offer.text = text;
        }
        settle();
    }

    // What was waiting for the data.
    void settle()
    {
        // A drop comes first: once the button is up, the source waits for XdndFinished, not for a
        // status.
        if (dropOwed)
            finishDrop();
        else if (statusOwed)
            hover();
    }

    void hover()
    {
        statusOwed = false;
        accepted = ! offer.isEmpty() && owner.onHover != nullptr && owner.onHover (offer, lastPosition);
        // Set even when the owner said no, so that a refusing owner still hears onLeave.
        hovering = ! offer.isEmpty();
        sendStatus (accepted);
    }

    // The flags are 3 for yes and 2 for no, and the two zeros are an empty rectangle. The
    // addressed window is echoed, since the source may know us by the host's window.
    void sendStatus (bool accept)
    {
        // Bit 2: keep sending positions, the answer differs from slot to slot.
        x->sendClient (source, source, x->atom ("XdndStatus"), addressed != 0 ? addressed : window, (accept ? 1 : 0) | 2, 0, 0, accept ? (long) x->atom ("XdndActionCopy") : 0);
    }

    void leave()
    {
        if (forwarding || hostEntered)
            forwardLeaveToHost();
        // Read before reset clears it; the callback runs last, when no drag is open any more.
        const bool wasOver = hovering;
        reset();
        if (wasOver && owner.onLeave)
            owner.onLeave();
    }

    void drop (const XClientMessageEvent& m)
    {
        if (forwarding)
        {
            // The host sends XdndFinished itself, so nothing more is owed from here.
            forwardToHost (m);
            reset();
            return;
        }
        dropOwed = true;
        // A drop may come with no position before it, in which case the data has not been asked
        // for yet.
        if (! requested && wantedType != 0)
            request (sourceVersion >= 1 ? (::Time) m.data.l[2] : CurrentTime);
        if (received || wantedType == 0)
            finishDrop();
    }

    void finishDrop()
    {
        // Copied before onDrop runs: a callback that detaches sets source to 0, and the program
        // that dropped must still get its XdndFinished.
        const auto src = source;
        const bool taken = ! offer.isEmpty() && owner.onDrop != nullptr && owner.onDrop (offer, lastPosition);
        // Always a copy: the producer's file stays where it was.
        hovering = false;
        if (src != 0)
            x->sendClient (src, src, x->atom ("XdndFinished"), addressed != 0 ? addressed : window, taken ? 1 : 0, taken ? (long) x->atom ("XdndActionCopy") : 0);
        reset();
    }
};

XdndDropTarget::XdndDropTarget()
    : impl (std::make_unique<Impl> (*this))
{
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
XdndDropTarget::~XdndDropTarget() = default;

// Zero is turned away first: Impl's window is 0 while unattached, so it would pass for the window
// already held.
bool XdndDropTarget::attach (unsigned long nativeWindow) { return nativeWindow != 0 && impl->attach ((::Window) nativeWindow); }
void XdndDropTarget::detach() { impl->detach(); }
unsigned long XdndDropTarget::attachedWindow() const noexcept { return impl->window; }
unsigned long XdndDropTarget::proxyWindow() const noexcept { return impl->proxy; }
