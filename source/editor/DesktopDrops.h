#pragma once

#include "platform/x11/XdndDropTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Receives drops from other programs on the editor's native window with our own XDND code and
// hands them to the window's drop targets (slot buttons, the source lane, the editor), exactly
// where the source last said the pointer was. Message thread only.
class DesktopDrops : private juce::ComponentMovementWatcher
{
public:
    explicit DesktopDrops (juce::Component& editor);
    ~DesktopDrops() override;

    // The native window drops are taken on (0 before the editor is on screen).
    unsigned long attachedWindow() const noexcept { return target.attachedWindow(); }

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    void componentPeerChanged() override { attach(); }
    void componentVisibilityChanged() override { attach(); }
    void componentMovedOrResized (bool, bool) override {}

    void attach();
    juce::ComponentPeer::DragInfo infoAt (const XdndDropTarget::Offer&, juce::Point<int>, juce::ComponentPeer&);

    juce::Component& editor;
    XdndDropTarget target;
    juce::ComponentPeer* attachedPeer = nullptr;
    juce::ComponentPeer::DragInfo lastInfo; // what the window was last shown
};
