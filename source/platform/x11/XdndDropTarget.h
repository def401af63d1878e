#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

// Takes drops from other programs on one native window through an XdndProxy window of our own,
// on our own X connection, so that the framework's receiving code never sees them. Message
// thread only.
class XdndDropTarget
{
public:
    struct Offer
    {
        juce::StringArray files; // local paths, decoded from the offered URIs
        juce::String text; // when no file list was offered
        bool isEmpty() const { return files.isEmpty() && text.isEmpty(); }
    };

    // Positions are in the window's own pixels from its top-left corner: the last one the source sent.
    std::function<bool (const Offer&, juce::Point<int>)> onHover; // true: the drop would be taken
    std::function<void()> onLeave;
    std::function<bool (const Offer&, juce::Point<int>)> onDrop; // true: taken

    XdndDropTarget();
    ~XdndDropTarget();

    // False when there is no X display. Attaching another window first lets go of the previous one.
    bool attach (unsigned long nativeWindow);
    void detach();
    unsigned long attachedWindow() const noexcept;

    // The proxy window that receives on the attached window's behalf (0 when not attached).
    unsigned long proxyWindow() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (XdndDropTarget)
};
