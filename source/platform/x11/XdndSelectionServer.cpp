/*
 * Owns the XdndSelection on a private XCB connection and answers conversion requests from a
 * thread. start connects, learns the server's time, claims the selection, checks that it got it
 * and only then launches run. From there the thread alone uses the connection, until the
 * destructor raises the stop flag and joins it. run writes the URI list or the plain paths into
 * the requestor's property and then notifies it; lostOwnership reports back that another client
 * took the selection.
 */
#include "XdndSelectionServer.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

struct XdndSelectionServer::Connection
{
    xcb_connection_t* conn = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t selection = 0, targets = 0, uriList = 0, stamp = 0;
    std::vector<xcb_atom_t> textTypes;

    ~Connection()
    {
        if (conn == nullptr)
            return;
        if (window != 0)
            xcb_destroy_window (conn, window);
        xcb_disconnect (conn);
    }

    xcb_atom_t atom (const char* name)
    {
        // Waits for the server's reply on each call. A failed request gives 0, the null atom.
        auto cookie = xcb_intern_atom (conn, 0, (uint16_t) std::strlen (name), name);
        auto* reply = xcb_intern_atom_reply (conn, cookie, nullptr);
        const xcb_atom_t a = reply != nullptr ? reply->atom : 0;
        std::free (reply);
        return a;
    }
};

XdndSelectionServer::XdndSelectionServer (juce::String uriList, juce::String pathList)
    : uris (uriList.toStdString()), paths (pathList.toStdString())
{
}

XdndSelectionServer::~XdndSelectionServer()
{
    // The join must come before the members go, since run uses the connection and the texts. It
    // takes about 20 ms at most when idle, the length of one poll.
    stop = true;
    if (thread.joinable())
        thread.join();
}

bool XdndSelectionServer::start()
{
    c = std::make_unique<Connection>();
    int screenNumber = 0;
    c->conn = xcb_connect (nullptr, &screenNumber);
    // xcb_connect reports failure through the connection's error state, not by returning null.
    if (c->conn == nullptr || xcb_connection_has_error (c->conn))
        return false;
    auto it = xcb_setup_roots_iterator (xcb_get_setup (c->conn));
    // Steps to the display's default screen: for screen 1 the iterator advances once.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next (&it);
    if (it.rem == 0)
        return false;

    c->selection = c->atom ("XdndSelection");
    c->targets = c->atom ("TARGETS");
    c->uriList = c->atom ("text/uri-list");
    c->stamp = c->atom ("_REVENANT_TIMESTAMP");
    for (auto* name : { "UTF8_STRING", "text/plain;charset=utf-8", "text/plain" })
        c->textTypes.push_back (c->atom (name));

    c->window = xcb_generate_id (c->conn);
    // The values must follow the order of the mask bits, override-redirect before event mask.
    // Without property events the wait for the time below would not end.
    const uint32_t values[] = { 1, XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_create_window (c->conn, XCB_COPY_FROM_PARENT, c->window, it.data->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);

    // The server's clock: a zero-length change to one of our own properties.
    xcb_change_property (c->conn, XCB_PROP_MODE_APPEND, c->window, c->stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush (c->conn);
    // Ends at the first property event, or with null when the connection breaks; ownerTime then
    // stays 0 and start fails. The 0x7f drops the bit that marks sent events.
    while (auto* ev = xcb_wait_for_event (c->conn))
    {
        const bool stamped = (ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (stamped)
            ownerTime = reinterpret_cast<xcb_property_notify_event_t*> (ev)->time;
        std::free (ev);
        if (stamped)
            break;
    }
    if (ownerTime == 0)
        return false;

    // The server ignores a claim with too old a time without an error, so the owner is read back
    // to be sure.
    xcb_set_selection_owner (c->conn, c->window, c->selection, ownerTime);
    auto* owner = xcb_get_selection_owner_reply (c->conn, xcb_get_selection_owner (c->conn, c->selection), nullptr);
    const bool ours = owner != nullptr && owner->owner == c->window;
    std::free (owner);
    if (! ours)
        return false;

    // Started last, so the atoms, the window and ownerTime are in place before the thread runs.
    thread = std::thread ([this]
        { run(); });
    return true;
}

void XdndSelectionServer::run()
{
    auto* conn = c->conn;
    pollfd p { xcb_get_file_descriptor (conn), POLLIN, 0 };
    while (! stop.load() && ! xcb_connection_has_error (conn))
    {
        ::poll (&p, 1, 20);
        // Empties the queue before polling again: XCB may have read several events at once, and
        // poll would not wake for those already taken off the socket.
        while (auto* ev = xcb_poll_for_event (conn))
        {
            const auto type = ev->response_type & 0x7f;
            if (type == XCB_SELECTION_CLEAR)
                lostOwnership = true;
            else if (type == XCB_SELECTION_REQUEST)
            {
                const auto& r = *reinterpret_cast<xcb_selection_request_event_t*> (ev);
                // Older clients may name no property; the convention is then to use the target's
                // name.
                const xcb_atom_t property = r.property != 0 ? r.property : r.target;
                // Stays 0 for a target we do not offer. The requestor still gets its notify with
                // that 0, which is a refusal, instead of waiting for nothing.
                xcb_atom_t answered = 0;
                if (r.target == c->targets)
                {
                    std::vector<xcb_atom_t> list { c->uriList };
                    list.insert (list.end(), c->textTypes.begin(), c->textTypes.end());
                    list.push_back (c->targets);
                    xcb_change_property (conn, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32, (uint32_t) list.size(), list.data());
                    answered = property;
                }
                else if (r.target == c->uriList || std::find (c->textTypes.begin(), c->textTypes.end(), r.target) != c->textTypes.end())
                {
                    // Only text/uri-list gets the URIs; the text types get the plain paths.
                    const auto& text = r.target == c->uriList ? uris : paths;
                    xcb_change_property (conn, XCB_PROP_MODE_REPLACE, r.requestor, property, r.target, 8, (uint32_t) text.size(), text.data());
                    answered = property;
                }
                xcb_selection_notify_event_t notify {};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = r.time;
                notify.requestor = r.requestor;
                notify.selection = r.selection;
                notify.target = r.target;
                notify.property = answered;
                // Sent after the property was written, so the data is there when the requestor
                // reads it.
                xcb_send_event (conn, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*> (&notify));
                xcb_flush (conn);
            }
            // Errors (a requestor that went away) arrive here as events too: nothing to do.
            std::free (ev);
        }
    }
}
