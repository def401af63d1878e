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
        // The framework tells the target the drag left as the kind of drag it was: an empty
        // one would be taken for text and a file-only target cast to a text target.
        if (auto* peer = editor.getPeer(); peer != nullptr && peer == attachedPeer && ! (lastInfo.files.isEmpty() && lastInfo.text.isEmpty()))
            peer->handleDragExit (lastInfo);
        lastInfo = {};
    };
    target.onDrop = [this] (const XdndDropTarget::Offer& offer, juce::Point<int> at)
    {
        auto* peer = editor.getPeer();
        const bool taken = peer != nullptr && peer == attachedPeer && peer->handleDragDrop (infoAt (offer, at, *peer));
        lastInfo = {};
        return taken;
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

juce::ComponentPeer::DragInfo DesktopDrops::infoAt (const XdndDropTarget::Offer& offer, juce::Point<int> at, juce::ComponentPeer& peer)
{
    auto& info = lastInfo;
    info.files = offer.files;
    info.text = offer.text;
    // Window pixels to the peer component's own coordinates.
    const auto scale = peer.getPlatformScaleFactor();
    info.position = (at.toDouble() / (scale > 0.0 ? scale : 1.0)).roundToInt();
    return info;
}
