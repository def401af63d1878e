/*
 * Builds the front panel page and routes what its plates report through one relay. The relay
 * passes each action on to the page's public events and, on a value, recomputes both badges from
 * what the controls now show.
 */
#include "FrontPage.h"

FrontPage::FrontPage()
    : header (presetModel),
      live (relay, actions.live),
      reverb (relay),
      delay (relay, [this] { return actions.hostBpm ? actions.hostBpm() : 120.0; }),
      output (relay, [this] {
          if (actions.openVault)
              actions.openVault();
      })
{
    // These handlers look up events when they run, so its callbacks may be assigned after
    // construction.
    relay.onGestureBegin = [this] (ControlId id) { events.begin (id); };
    relay.onValue = [this] (ControlId id, float v)
    {
        events.value (id, v);
        refreshBadges();
    };
    relay.onGestureEnd = [this] (ControlId id) { events.end (id); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &header, &live, &reverb, &delay, &output })
        addAndMakeVisible (c);
    setSize (kWidth, kHeight);
    refreshBadges();
}

void FrontPage::sync (const FrontPanelState& s)
{
    live.sync (s);
    output.sync (s);
    delay.sync (s);
    reverb.sync (s);
    // Copying settings in does not report through the relay, so the badges need their own refresh
    // here.
    refreshBadges();
}

void FrontPage::refreshBadges()
{
    const bool liveMode = live.liveToggle.getToggleState();
    // Box ids start at 1 and flavors at 0: id 1 becomes flavor 0, which the badge rules treat as
    // off.
    const int delayFlavor = delay.flavorBox.getSelectedId() - 1;
    const int reverbFlavor = reverb.flavorBox.getSelectedId() - 1;
    const auto delayBlend = (float) delay.blendKnob.getValue();
    delay.setBadge (delayBadge (liveMode, delayFlavor, delayBlend, reverbFlavor));
    reverb.setBadge (reverbBadge (liveMode, reverbFlavor, (float) reverb.blendSlider.getValue(), delayFlavor, delayBlend));
}

void FrontPage::paint (juce::Graphics& g) { g.fillAll (NanoUI::kBackdrop); }

void FrontPage::resized()
{
    header.setBounds (PresetBar::pageArea());
    live.placeOnPage();
    reverb.placeOnPage();
    delay.placeOnPage();
    output.placeOnPage();
}
