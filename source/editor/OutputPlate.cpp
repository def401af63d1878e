/*
 * Builds the output plate: eight macro knobs, two global filter knobs, the mix knob, the filter
 * target switch and the button that opens the vault. User changes leave through the events object
 * under a control id, while sync brings the program's state back in without notifying, so the two
 * directions do not feed each other. The macros are handled by index throughout, which ties the
 * tables below to the state array and to macroControl. Positions are given in page coordinates and
 * passed to place.
 */
#include "OutputPlate.h"

#include "ControlText.h"

namespace
{
// The three tables run in parallel, and index i also selects the state value and the control id.
// Reordering one means reordering them all, and the special cases for 5, 6 and 7 in the
// constructor too.
const char* const macroNames[8] = { "PULL", "TAIL", "GHOST", "DAMAGE", "REVEAL", "WIDTH", "LEVEL", "RINGOUT" };
// The step is 96, the caption width, except for 102 between the fifth and sixth macros, where the
// accent colour changes as well.
const int macroX[8] = { 22, 118, 214, 310, 406, 508, 604, 700 };
const char* const macroTips[8] = {
    "PULL - the reverse-swell curve. 50% = natural reverse-reverb rise. Below = more even. Above = dramatic late pull/suck into the landing. The start stays quiet-but-present; the bloom lands at the hit.",
    "Overall delay/reverb trail length and intensity. (Re-render: press Create Swell.)",
    "Adds blur, diffusion, modulation, shimmer influence and haunted atmosphere (not just more reverb). (Re-render: press Create Swell.)",
    "Adds Ember Vault-style age, grit, saturation and degradation. Safely bounded.",
    "Opens or hides the final swell with the Harrison-style filter (low = dark/hidden, high = open/bright). On top of the FINAL FILTER; leave at 100% to let your HPF/LPF endpoints win.",
    "Global mono-safe stereo width for the final printed swell (Ember 6.20-style widening). 0 = mono, 50 = natural, 70 = wide & safe, 100 = max wide.",
    "Swell Level \xe2\x80\x94 output trim on the finished swell (-24 to +6 dB). Tames hot sources like snares. Applies to Play / Print / Export / Drag.",
    "Tail Ringout \xe2\x80\x94 natural FX decay printed AFTER the landing so the swell doesn't dead-stop. Off = release fade only. (Re-render: press Create Swell.)",
};
const char* const tipMix = "MIX - global dry/wet blend. 0% = dry source, 100% = full Revenant effect. Default 25%.";
const char* const tipHpf = "GLOBAL HPF - final high-pass over everything (live, audition, print). 20 Hz = off. Double-click to reset.";
const char* const tipLpf = "GLOBAL LPF - final low-pass over everything (live, audition, print). 20 kHz = off. Double-click to reset.";
const char* const tipTarget = "Global filter target: ALL = everything including the dry blend (master-filter sweep). WET = only the Revenant effect is filtered - your dry signal stays untouched.";
const char* const tipVault = "Open the Ember Vault: import, source slots, printed swells, capture, swell editing, print, export and drag to DAW.";
} // namespace

OutputPlate::OutputPlate (const ControlEvents& ev, std::function<void()> open)
    : Plate ({ 10, 630, 1300, 112 }, "EMBER / OUTPUT", NanoUI::kGold), events (ev), openVault (std::move (open))
{
    const FrontPanelState defaults;
    for (int i = 0; i < 8; ++i)
    {
        auto* cap = macroCaptions.add (new juce::Label());
        kit::caption (*this, *cap, macroNames[i]);
        auto* s = macros.add (new Knob());
        // Some tips contain a dash encoded as UTF-8 bytes, which a plain String constructor would
        // not decode.
        kit::rotary (*this, *s, juce::String::fromUTF8 (macroTips[i]), 60, 15);
        kit::names (*s, *cap);
        // The range comes first because setValue fits the value to the range and step in force at
        // that moment.
        s->setRange (0.0, 1.0, 0.01);
        s->setValue (defaults.macros[(size_t) i], juce::dontSendNotification);
        s->setColour (juce::Slider::thumbColourId, i < 5 ? NanoUI::kAccentEmber : NanoUI::kAccentScope);
        // The level and ringout macros get their own value texts; the rest show the raw value with
        // two decimals, such as 0.50.
        if (i == 6)
            ctltext::install (*s, ctltext::level, ctltext::fromLevel);
        else if (i == 7)
            ctltext::install (*s, ctltext::ringout, ctltext::fromPercent);
        else
            ctltext::install (
                *s, [] (double v)
                { return juce::String (v, 2); },
                nullptr);
        kit::report (*s, events, macroControl (i));
    }

    kit::caption (*this, hpfCaption, "HPF", NanoUI::kAccentScope.withAlpha ((juce::uint8) 0xD9));
    // The last of the three numbers is the open end, 20 here and 20000 for the low-pass: the
    // settings that the tips describe as off.
    kit::filterKnob (*this, hpfKnob, 20.0, 2000.0, 20.0, tipHpf);
    kit::names (hpfKnob, hpfCaption);
    kit::report (hpfKnob, events, ControlId::outHpf);

    kit::caption (*this, lpfCaption, "LPF", NanoUI::kAccentScope.withAlpha ((juce::uint8) 0xD9));
    kit::filterKnob (*this, lpfKnob, 200.0, 20000.0, 20000.0, tipLpf);
    kit::names (lpfKnob, lpfCaption);
    kit::report (lpfKnob, events, ControlId::outLpf);

    kit::caption (*this, mixCaption, "MIX");
    kit::rotary (*this, mixKnob, tipMix, 60, 15);
    kit::names (mixKnob, mixCaption);
    mixKnob.setRange (0.0, 1.0, 0.01);
    // This default is written out here and also quoted as 25% in the tip, so the two have to
    // change together.
    mixKnob.setValue (0.25, juce::dontSendNotification);
    mixKnob.setColour (juce::Slider::thumbColourId, NanoUI::kAccentScope);
    ctltext::install (mixKnob, ctltext::percent, ctltext::fromPercent);
    kit::report (mixKnob, events, ControlId::mix);

    filterTarget.setClickingTogglesState (true);
    filterTarget.setTooltip (tipTarget);
    // JUCE flips the toggle before it calls onClick, so the handler reads the new state: WET
    // reports 1, ALL reports 0.
    filterTarget.onClick = [this]
    {
        const bool wet = filterTarget.getToggleState();
        filterTarget.setButtonText (wet ? "WET" : "ALL");
        events.click (ControlId::outFilterWet, wet ? 1.0f : 0.0f);
    };
    addAndMakeVisible (filterTarget);

    openVaultButton.setTooltip (tipVault);
    openVaultButton.onClick = [this]
    {
        // Calling an empty std::function throws, so a plate built without a callback simply
        // ignores the click.
        if (openVault)
            openVault();
    };
    addAndMakeVisible (openVaultButton);
}

void OutputPlate::sync (const FrontPanelState& s)
{
    // dontSendNotification keeps a state update from being reported as if the user had moved the
    // control.
    mixKnob.setValue (s.mix, juce::dontSendNotification);
    hpfKnob.setValue (s.outHpf, juce::dontSendNotification);
    lpfKnob.setValue (s.outLpf, juce::dontSendNotification);
    filterTarget.setToggleState (s.outFilterWet, juce::dontSendNotification);
    // The text is set by hand because a silent toggle change does not run onClick, which sets it
    // for user clicks.
    filterTarget.setButtonText (s.outFilterWet ? "WET" : "ALL");
    for (int i = 0; i < 8; ++i)
        macros[i]->setValue (s.macros[(size_t) i], juce::dontSendNotification);
}

void OutputPlate::resized()
{
    for (int i = 0; i < 8; ++i)
    {
        place (*macroCaptions[i], { macroX[i], 660, 96, 12 });
        // Each knob is 76 wide and inset by 10, which centres it under its 96 px caption: the
        // first caption spans 22 to 118 and its knob 32 to 108.
        place (*macros[i], { macroX[i] + 10, 672, 76, 58 });
    }
    place (hpfCaption, { 796, 660, 96, 12 });
    place (hpfKnob, { 806, 672, 76, 58 });
    place (lpfCaption, { 892, 660, 96, 12 });
    place (lpfKnob, { 902, 672, 76, 58 });
    place (mixCaption, { 988, 660, 96, 12 });
    place (mixKnob, { 998, 672, 76, 58 });
    place (filterTarget, { 1088, 678, 44, 22 });
    place (openVaultButton, { 1146, 656, 152, 70 });
}

void OutputPlate::paintOverlay (juce::Graphics& g)
{
    const int h = pageArea.getHeight(), w = pageArea.getWidth();
    g.setColour (juce::Colour (0x22FFFFFF));
    // The divider leaves 26 px for the title row and 10 px at the bottom, so it is 76 high on a
    // plate of 112. The jmax stops the height from going negative on a shorter one.
    g.fillRect (486, 26, 1, juce::jmax (0, h - 10 - 26));
    g.setColour (NanoUI::kTextDim);
    g.setFont (NanoUI::labelFont (9.0f, true));
    // The version macro has to be a string literal, since it is joined to the text at compile
    // time. The box ends 10 px from the right edge.
    g.drawText ("OSMUND 12  //  REVENANT  v" JucePlugin_VersionString, juce::Rectangle<int> (w - 320, 6, 310, 12), juce::Justification::centredRight, false);
}
