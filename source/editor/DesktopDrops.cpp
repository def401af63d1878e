#include "DesktopDrops.h"

DesktopDrops::DesktopDrops (juce::Component& e)
    : juce::ComponentMovementWatcher (&e), editor (e)
{
    target.onHover = [this] (const XdndDropTarget::Offer& offer, juce::Point<int> at)
    {
        auto* peer = editor.getPeer();
        return peer != nullptr && peer == attachedPeer && peer->handleDragMove (infoAt (offer, at, *peer));
    };
    target.onLeave = [this]
    {
        if (auto* peer = editor.getPeer(); peer != nullptr && peer == attachedPeer)
            peer->handleDragExit ({});
    };
    target.onDrop = [this] (const XdndDropTarget::Offer& offer, juce::Point<int> at)
    {
        auto* peer = editor.getPeer();
        return peer != nullptr && peer == attachedPeer && peer->handleDragDrop (infoAt (offer, at, *peer));
    };
    attach();
}

DesktopDrops::~DesktopDrops() { target.detach(); }

void DesktopDrops::attach()
{
    auto* peer = editor.getPeer();
    if (peer == attachedPeer)
        return;
    attachedPeer = peer;
    if (peer == nullptr)
    {
        target.detach();
        return;
    }
    target.attach ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
}

juce::ComponentPeer::DragInfo DesktopDrops::infoAt (const XdndDropTarget::Offer& offer, juce::Point<int> at, juce::ComponentPeer& peer) const
{
    juce::ComponentPeer::DragInfo info;
    info.files = offer.files;
    info.text = offer.text;
    // Window pixels to the peer component's own coordinates.
    const auto scale = peer.getPlatformScaleFactor();
    info.position = (at.toDouble() / (scale > 0.0 ? scale : 1.0)).roundToInt();
    return info;
}
