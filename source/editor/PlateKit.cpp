/*
 * Draws the front panel's plates and supplies the helpers that configure their controls. Painting
 * has two layers: the plate and watermark, which are cached as an image where possible, and the
 * title and overlay, which are drawn over them on every paint. The kit functions style labels,
 * sliders and combo boxes and route their changes to a ControlEvents object under a ControlId. The
 * callbacks keep that object's address, so it must outlive the controls.
 */
#include "PlateKit.h"

#include "ControlText.h"

Plate::Plate (juce::Rectangle<int> area, juce::String t, juce::Colour c)
    : pageArea (area), title (std::move (t)), titleColour (c)
{
}

void Plate::paint (juce::Graphics& g)
{
    // Plate and watermark never change: drawn once per pixel scale, and copied
    // while the plate sits on whole device pixels (any other scale paints them
    // directly, so nothing is resampled).
    const float scale = juce::jlimit (0.05f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    auto onWholePixels = [scale] (int v)
    {
        // At scale 1.5 a page offset of 10 lands on 15.0 and passes; an offset of 11 lands on 16.5
        // and fails, which sends paint down the uncached path.
        const float p = (float) v * scale;
        return std::abs (p - std::round (p)) < 0.001f;
    };
    auto paintStatic = [this] (juce::Graphics& target)
    {
        NanoUI::drawPlate (target, pageArea.withZeroOrigin());
        // The clip is scoped because on the uncached path this is the context that later receives
        // the title and overlay, which must not be cut to the watermark's area.
        juce::Graphics::ScopedSaveState save (target);
        target.reduceClipRegion (watermarkClip());
        paintWatermark (target);
    };

    if (onWholePixels (pageArea.getX()) && onWholePixels (pageArea.getY()))
    {
        // The scale is the only key of the cache, so paintWatermark must draw the same thing every
        // time. Anything that changes belongs in paintOverlay.
        if (! background.isValid() || std::abs (scale - backgroundScale) > 0.001f)
        {
            backgroundScale = scale;
            // Opaque: the page's backdrop is painted in, so drawing it is a plain copy.
            background = juce::Image (juce::Image::RGB, juce::jmax (1, (int) std::ceil ((float) getWidth() * scale)), juce::jmax (1, (int) std::ceil ((float) getHeight() * scale)), false);
            juce::Graphics bg (background);
            // The opaque plate covers everything but its rim: only the rim needs the backdrop.
            const int bw = background.getWidth(), bh = background.getHeight();
            const int rim = juce::jmax (1, (int) std::ceil (10.0f * scale));
            // The image was created without clearing, so the rim and the plate together must cover
            // every pixel. At scale 2 the rim is 20 pixels, and 40 along the bottom, where
            // placeOnPage adds room for the shadow.
            bg.setColour (NanoUI::kBackdrop);
            bg.fillRect (0, 0, bw, rim);
            bg.fillRect (0, bh - 2 * rim, bw, 2 * rim);
            bg.fillRect (0, 0, rim, bh);
            bg.fillRect (bw - rim, 0, rim, bh);
            bg.addTransform (juce::AffineTransform::scale (scale));
            paintStatic (bg);
        }
        // The inverse scale cancels the context's own, so one image pixel maps to one device
        // pixel.
        g.drawImageTransformed (background, juce::AffineTransform::scale (1.0f / backgroundScale));
    }
    else
    {
        paintStatic (g);
    }

    NanoUI::drawModuleTitle (g, titleArea(), title, titleColour);
    paintOverlay (g);
}

// Leaves a margin of 16 and starts at 56, below the title box that ends at 36. A 300 by 200 plate
// gives a clip of 268 by 128.
juce::Rectangle<int> Plate::watermarkClip() const
{
    const auto p = pageArea.withZeroOrigin();
    return p.withTrimmedLeft (16).withTrimmedRight (16).withTrimmedTop (56).withTrimmedBottom (16);
}

// Places the badge 12 units after the measured title text, then rings the given control. With the
// title box at (12, 12) the badge's top is at 17 beside the title, or at 34 when a visible child
// is in the way.
void Plate::paintBadge (juce::Graphics& g, const juce::String& text, int width, const juce::Component& ringed)
{
    const auto t = titleArea();
    const auto font = NanoUI::labelFont (15.0f, true);
    const int titleWidth = juce::roundToInt (std::ceil (font.getStringWidthFloat (title)));
    juce::Rectangle<int> spot (t.getX() + titleWidth + 12, t.getY() + 5, width, 15);
    // Where a control already sits beside the title, the badge goes just below it instead.
    for (auto* child : getChildren())
        if (child->isVisible() && child->getBounds().intersects (spot))
        {
            spot = { t.getX(), t.getY() + 22, width, 15 };
            break;
        }
    const auto badge = spot.toFloat();

    g.setColour (NanoUI::kGold.withAlpha ((juce::uint8) 0x24));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (NanoUI::kGold.withAlpha ((juce::uint8) 0xE6));
    g.drawRoundedRectangle (badge, 3.0f, 1.0f);
    g.setFont (NanoUI::labelFont (9.5f, true));
    g.drawText (text, badge, juce::Justification::centred, false);

    const auto ring = kit::boundsIn (ringed, *this).toFloat().expanded (3.0f);
    g.setColour (NanoUI::kGold.withAlpha ((juce::uint8) 0x47));
    g.drawRoundedRectangle (ring, 7.0f, 3.0f);
    g.setColour (NanoUI::kGold.withAlpha ((juce::uint8) 0xD9));
    g.drawRoundedRectangle (ring, 6.0f, 1.4f);
}

namespace kit
{
void caption (juce::Component& parent, juce::Label& label, const juce::String& text, juce::Colour colour, float size)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setInterceptsMouseClicks (false, false);
    label.setFont (NanoUI::labelFont (size, true));
    label.setColour (juce::Label::textColourId, colour);
    label.setBorderSize ({ 0, 0, 0, 0 });
    parent.addAndMakeVisible (label);
}

// Sets only style, value box and tooltip. The range comes from the caller, and nothing is reported
// until report() installs the callbacks.
void rotary (juce::Component& parent, juce::Slider& s, const juce::String& tooltip, int boxW, int boxH)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, boxW, boxH);
    s.setTooltip (tooltip);
    parent.addAndMakeVisible (s);
}

// Replaces the slider's three callbacks. Code that sets the slider must pass dontSendNotification,
// or the change is reported as if the user had made it.
void report (juce::Slider& s, const ControlEvents& events, ControlId id)
{
    const auto* ev = &events;
    auto* slider = &s;
    s.onDragStart = [ev, id]
    { ev->begin (id); };
    s.onValueChange = [ev, id, slider]
    { ev->value (id, (float) slider->getValue()); };
    s.onDragEnd = [ev, id]
    { ev->end (id); };
}

void blendKnob (juce::Component& parent, juce::Slider& s, juce::Colour colour, const juce::String& tooltip)
{
    rotary (parent, s, tooltip, 54, 15);
    s.setRange (0.0, 1.0, 0.01);
    s.setColour (juce::Slider::thumbColourId, colour);
    ctltext::install (s, ctltext::percent, ctltext::fromPercent);
}

void filterKnob (juce::Component& parent, juce::Slider& s, double minimum, double maximum, double defaultValue, const juce::String& tooltip)
{
    rotary (parent, s, tooltip, 60, 15);
    s.setRange (minimum, maximum, 1.0);
    // Puts the geometric mean at mid-travel: 20 to 20000 centres near 632. The minimum must be
    // above zero, and the range must already be set.
    s.setSkewFactorFromMidPoint (std::sqrt (minimum * maximum));
    // The modifier argument additionally makes a single click with Alt held restore the default.
    s.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
    s.setValue (defaultValue, juce::dontSendNotification);
    s.setColour (juce::Slider::thumbColourId, NanoUI::kAccentScope);
    ctltext::install (s, ctltext::filter, ctltext::fromFilter);
}

void combo (juce::Component& parent, juce::ComboBox& box, const juce::StringArray& items, int initialId, const juce::String& tooltip, const ControlEvents& events, ControlId id)
{
    // Ids start at 1 because JUCE reserves 0 for no selection; the reported value is the
    // zero-based index, so the third item sends 2.
    box.addItemList (items, 1);
    box.setSelectedId (initialId, juce::dontSendNotification);
    box.setTooltip (tooltip);
    const auto* ev = &events;
    auto* b = &box;
    box.onChange = [ev, id, b]
    {
        if (b->getSelectedId() > 0)
            ev->click (id, (float) (b->getSelectedId() - 1));
    };
    parent.addAndMakeVisible (box);
}

// A knob is given the caption itself, while other controls take its text as it is now, so set the
// caption's text before calling this.
void names (juce::Component& control, const juce::Label& caption)
{
    if (auto* knob = dynamic_cast<Knob*> (&control))
        knob->setCaption (&caption);
    else
        control.setTitle (caption.getText());
}

juce::Rectangle<int> boundsIn (const juce::Component& c, const juce::Component& ancestor)
{
    return ancestor.getLocalArea (&c, c.getLocalBounds());
}
} // namespace kit
