/*
 * Runs one outgoing file drag at a time over the XDND protocol. startFileDrag makes a FileDrag,
 * whose unmapped window is the sender of its messages. A timer reads the pointer, finds the window
 * below it and sends enter, position and leave, while the target's answers come back through the
 * shared connection to handle(). Letting go of the button leads to a drop or a leave, according to
 * the target's last answer. The selection server holds the data meanwhile. end() stores the
 * outcome, calls onFinished and posts the deletion, so isDragging() turns false before the object
 * goes.
 */
#include "XdndDragSource.h"

#include "XdndConnection.h"
#include "XdndSelectionServer.h"
#include "paths/FileUri.h"

#include <memory>

namespace xdnddrag
{
namespace
{
constexpr long kVersion = 5;
constexpr juce::uint32 kStatusWaitMs = 1500; // after release, for the answer to the last position
constexpr juce::uint32 kFinishWaitMs = 60000; // a target that asks may show a menu first
constexpr unsigned int kButtons = Button1Mask | Button2Mask | Button3Mask;

// One drag: our window owns the selection, the timer follows the pointer.
class FileDrag : private juce::Timer
{
public:
    FileDrag (const juce::StringArray& p, std::function<void()> done)
        : paths (p), onFinished (std::move (done))
    {
    }

    // The handler captures this object, so it is withdrawn from the connection before the window
    // is destroyed.
    ~FileDrag() override
    {
        stopTimer();
        if (window != 0)
        {
            const rvx11::ErrorTrap trap (x->display());
            x->forget (window);
            XDestroyWindow (x->display(), window);
            XFlush (x->display());
        }
    }

    // On failure a window already made is left to the destructor.
    bool start()
    {
        if (! x->isOpen() || paths.isEmpty())
            return false;
        auto* d = x->display();
        const rvx11::ErrorTrap trap (d);
        XSetWindowAttributes attrs {};
        attrs.override_redirect = True;
        attrs.event_mask = PropertyChangeMask;
        window = XCreateWindow (d, x->root(), -10, -10, 1, 1, 0, 0, InputOnly, nullptr, CWOverrideRedirect | CWEventMask, &attrs);

        // The text/uri-list format ends every line with CR LF, the last one too.
        for (const auto& p : paths)
            uriList << fileuri::fromPath (p) << "\r\n";
        pathList = paths.joinIntoString ("\n");

        // The order matters: the first three also travel in XdndEnter, and the fourth is left to
        // the XdndTypeList property.
        types = { x->atom ("text/uri-list"), x->atom ("UTF8_STRING"), x->atom ("text/plain;charset=utf-8"), x->atom ("text/plain") };
        XChangeProperty (d, window, x->atom ("XdndTypeList"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (types.getRawDataPointer()), types.size());
        actions = { x->atom ("XdndActionCopy"), x->atom ("XdndActionMove"), x->atom ("XdndActionLink") };
        XChangeProperty (d, window, x->atom ("XdndActionList"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (actions.getRawDataPointer()), actions.size());
        const char descriptions[] = "Copy\0Move\0Link\0";
        // Less one drops the terminator the compiler adds, leaving 15 bytes: three words of four
        // letters, each with its own NUL.
        XChangeProperty (d, window, x->atom ("XdndActionDescription"), XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*> (descriptions), (int) sizeof (descriptions) - 1);

        // The data is handed over from a thread of its own; this window talks to the target.
        server = std::make_unique<XdndSelectionServer> (uriList, pathList);
        if (! server->start())
            return false;
        // These two are taken together as a pair: now() adds the milliseconds counted since
        // startMs to the server's time.
        startTime = (::Time) server->ownedSince();
        startMs = juce::Time::getMillisecondCounter();

        x->listen (window, [this] (XEvent& ev)
            { handle (ev); });
        outcome = {};
        startTimer (8);
        // The first enter and position go out at once instead of on the first tick.
        follow();
        return true;
    }

    bool isOver() const noexcept { return phase == Phase::over; }

    Outcome outcome;

private:
    // Phases only move forward. released waits for the answer to the last position, dropped waits
    // for XdndFinished, and each phase can go straight to over.
    enum class Phase
    {
        dragging,
        released,
        dropped,
        over
    };

    juce::SharedResourcePointer<rvx11::Connection> x;
    juce::StringArray paths;
    std::function<void()> onFinished;
    juce::String uriList, pathList;
    juce::Array<Atom> types, actions;
    ::Window window = 0;
    std::unique_ptr<XdndSelectionServer> server;
    ::Time startTime = 0;
    juce::uint32 startMs = 0, phaseMs = 0, statusAskedMs = 0;

    Phase phase = Phase::dragging;
    ::Window target = 0, targetInbox = 0; // the aware window and where its messages go (its proxy)
    int targetVersion = 0;
    int rootX = -1, rootY = -1;
    // At most one position is unanswered at a time. positionOwed notes that the pointer has moved
    // since, so many moves collapse into one message with the newest coordinates.
    bool awaitingStatus = false, positionOwed = false, targetAccepts = false;
    Atom targetAction = 0;

    ::Time now() const { return startTime + (::Time) (juce::Time::getMillisecondCounter() - startMs); }

    void timerCallback() override
    {
        const rvx11::ErrorTrap trap (x->display());
        // Answers that have already arrived are handled before the time limits below are checked.
        x->pump();
        const auto ms = juce::Time::getMillisecondCounter();
        // Another drag took over the selection: this one is over.
        if (server != nullptr && server->lost() && phase != Phase::over)
        {
            if (phase == Phase::dragging && target != 0)
                x->sendClient (targetInbox, target, x->atom ("XdndLeave"), window, 0);
            end();
            return;
        }
        switch (phase)
        {
            case Phase::dragging:
                // A target that never answers must not freeze the drag.
                if (awaitingStatus && ms - statusAskedMs > kStatusWaitMs)
                    statusArrived (false, 0);
                follow();
                break;
            case Phase::released:
                if (ms - phaseMs > kStatusWaitMs)
                {
                    // With both flags cleared the last known answer decides. It is a refusal if
                    // this target never gave one, because moveTo resets targetAccepts.
                    awaitingStatus = positionOwed = false;
                    decideDrop();
                }
                break;
            case Phase::dropped:
                if (ms - phaseMs > kFinishWaitMs)
                    end();
                break;
            case Phase::over:
                break;
        }
    }

    void follow()
    {
        ::Window r = 0, c = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        // Fails when the pointer is on another screen; the drag then waits for a later tick.
        if (! XQueryPointer (x->display(), x->root(), &r, &c, &rx, &ry, &wx, &wy, &mask))
            return;
        // The move comes before the release test, so the target is told the final position before
        // the drop is decided. Starting from -1, the first call always counts as a move.
        if (rx != rootX || ry != rootY)
        {
            rootX = rx;
            rootY = ry;
            moveTo();
        }
        if ((mask & kButtons) == 0)
            release();
    }

    bool readAware (::Window w, int& version, ::Window& inbox)
    {
        unsigned long v = 0;
        ::Window proxy = 0;
        unsigned long p = 0, back = 0;
        // A proxy counts only if its own XdndProxy property names itself, which rules out an id
        // left behind by a window that has gone.
        if (x->readWindowProperty (w, x->atom ("XdndProxy"), XA_WINDOW, p) && p != 0
            && x->readWindowProperty ((::Window) p, x->atom ("XdndProxy"), XA_WINDOW, back) && back == p)
            proxy = (::Window) p;
        if (! x->readWindowProperty (proxy != 0 ? proxy : w, x->atom ("XdndAware"), XA_ATOM, v) || v < 3)
            return false;
        // The lower of the two versions is spoken: a target at 4 gets 4, one at 6 gets 5.
        version = (int) juce::jmin ((long) v, kVersion);
        inbox = proxy != 0 ? proxy : w;
        return true;
    }

    // The outermost XDND-aware window under the pointer, below the window manager's frames.
    ::Window findTarget (int& version, ::Window& inbox)
    {
        ::Window w = x->root();
        // Each round asks for the child of w that holds the pointer and steps down into it. The
        // coordinates stay relative to the root, as the root is the source each time.
        for (int depth = 0; depth < 32; ++depth)
        {
            int cx = 0, cy = 0;
            ::Window child = 0;
            if (! XTranslateCoordinates (x->display(), x->root(), w, rootX, rootY, &cx, &cy, &child) || child == 0)
                return 0;
            w = child;
            if (readAware (w, version, inbox))
                return w;
        }
        return 0;
    }

    void moveTo()
    {
        int version = 0;
        ::Window inbox = 0;
        const ::Window found = findTarget (version, inbox);
        // The old target is told to leave before the new one is entered. The flags start afresh,
        // since an answer still due from the old target is no longer waited for.
        if (found != target)
        {
            if (target != 0)
                x->sendClient (targetInbox, target, x->atom ("XdndLeave"), window, 0);
            target = found;
            targetInbox = inbox;
            targetVersion = version;
            awaitingStatus = positionOwed = targetAccepts = false;
            targetAction = 0;
            if (target == 0)
                return;
            // The version sits in the top byte and bit 0 says there are more than three types:
            // version 5 with four types gives 0x5000001.
            const long moreTypes = types.size() > 3 ? 1 : 0;
            x->sendClient (targetInbox, target, x->atom ("XdndEnter"), window, ((long) targetVersion << 24) | moreTypes, (long) types[0], (long) types[1], (long) types[2]);
        }
        if (target == 0)
            return;
        if (awaitingStatus)
            positionOwed = true; // sent when the answer to the previous one is in
        else
            sendPosition();
    }

    void sendPosition()
    {
        positionOwed = false;
        awaitingStatus = true;
        statusAskedMs = juce::Time::getMillisecondCounter();
        // Both coordinates share one value, x in the high 16 bits: (300, 200) gives 0x012C00C8.
        x->sendClient (targetInbox, target, x->atom ("XdndPosition"), window, 0, ((long) rootX << 16) | (rootY & 0xffff), (long) now(), (long) x->atom ("XdndActionCopy"));
    }

    // An owed position goes out first, even after the release, so the drop is decided on the
    // answer to the newest one. Accepting without an action counts as a refusal. The timer calls
    // this too, for a target that stays silent.
    void statusArrived (bool accepts, Atom action)
    {
        awaitingStatus = false;
        targetAccepts = accepts && action != 0;
        targetAction = action;
        if (positionOwed)
            sendPosition();
        else if (phase == Phase::released)
            decideDrop();
    }

    void release()
    {
        if (phase != Phase::dragging)
            return;
        phase = Phase::released;
        phaseMs = juce::Time::getMillisecondCounter();
        if (target == 0)
        {
            end();
            return;
        }
        // The drop goes where the pointer was let go: the target first answers that position.
        if (! awaitingStatus && ! positionOwed)
            decideDrop();
    }

    void decideDrop()
    {
        if (phase != Phase::released)
            return;
        if (target != 0 && targetAccepts)
        {
            phase = Phase::dropped;
            phaseMs = juce::Time::getMillisecondCounter();
            outcome.dropped = true;
            outcome.action = actionName (targetAction);
            x->sendClient (targetInbox, target, x->atom ("XdndDrop"), window, 0, (long) now());
            return;
        }
        if (target != 0)
            x->sendClient (targetInbox, target, x->atom ("XdndLeave"), window, 0);
        end();
    }

    juce::String actionName (Atom a)
    {
        for (auto* n : { "copy", "move", "link", "private", "ask" })
        {
            // "copy" gives "XdndActionCopy", and so on for the others.
            auto atomName = juce::String ("XdndAction") + juce::String (n).substring (0, 1).toUpperCase() + juce::String (n).substring (1);
            if (a == x->atom (atomName.toRawUTF8()))
                return n;
        }
        return "other";
    }

    // The phase test lets onFinished run once at most. The outcome is stored before it is called,
    // so lastOutcome() already gives this drag's result inside the callback.
    void end()
    {
        if (phase == Phase::over)
            return;
        phase = Phase::over;
        stopTimer();
        auto done = std::move (onFinished);
        finishLater();
        if (done)
            done();
    }

    void finishLater();

    void handle (XEvent& ev)
    {
        // Drops late messages from a window the pointer has since left: the first value names the
        // sender, which must be the present target.
        if (ev.type != ClientMessage || ev.xclient.format != 32 || (::Window) ev.xclient.data.l[0] != target || target == 0)
            return;
        const auto& m = ev.xclient;
        if (m.message_type == x->atom ("XdndStatus") && phase != Phase::dropped)
            statusArrived ((m.data.l[1] & 1) != 0, (Atom) m.data.l[4]);
        else if (m.message_type == x->atom ("XdndFinished") && phase == Phase::dropped)
        {
            outcome.finished = true;
            // The success bit came with version 5; from an older target, finishing counts as
            // accepting.
            outcome.accepted = targetVersion < 5 || (m.data.l[1] & 1) != 0;
            end();
        }
    }
};

std::unique_ptr<FileDrag> current;
Outcome last;

void FileDrag::finishLater()
{
    last = outcome;
    // Still inside one of its own callbacks: it goes once they have returned.
    juce::MessageManager::callAsync ([]
        {
                                         // By the time this runs a new drag may have taken the
                                         // place, and that one must stay.
                                         if (current != nullptr && current->isOver())
                                             current.reset(); });
}
} // namespace

bool startFileDrag (const juce::StringArray& paths, std::function<void()> onFinished)
{
    if (isDragging())
        return false;
    auto drag = std::make_unique<FileDrag> (paths, std::move (onFinished));
    // A finished drag may still be waiting for its posted deletion; it goes now.
    current.reset();
    // If the button is already up over no target, the drag ends within start(): onFinished then
    // runs before this function returns true.
    if (! drag->start())
        return false;
    current = std::move (drag);
    return true;
}

bool isDragging() { return current != nullptr && ! current->isOver(); }

Outcome lastOutcome() { return last; }
} // namespace xdnddrag
