/*
 * Paints the editor's plates, titles and controls in code: gradients, strokes and small shapes.
 * JUCE calls the NanoLNF overrides while a component paints, and these take state such as enabled,
 * toggled and value from that component and colours from findColour or the shared palette. A
 * rotary knob is the costly case, so knobLayers renders its fixed parts into two bitmaps and keeps
 * them, and drawRotarySlider paints the value arc between the two and the pointer on top. The
 * cached and live parts line up because both take centre and radius from knobGeometry and use the
 * same fractions of the radius.
 */
#include "NanoUI.h"

#include <cmath>

namespace NanoUI
{
namespace
{
// Replaces the alpha and does not multiply the old one. The cast matters: withAlpha also has a
// float overload that expects 0.0 to 1.0, while callers here pass bytes, e.g. 0x8C (140) for about
// 55% opacity.
juce::Colour alphaByte (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Angles are radians clockwise from 12 o'clock, as addCentredArc defines them. The final true
// starts a new sub-path at `from`, so no line is drawn from the path's origin to the arc.
void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, juce::Colour c, const juce::PathStrokeType& stroke)
{
    juce::Path p;
    p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.setColour (c);
    g.strokePath (p, stroke);
}
} // namespace

juce::Font labelFont (float size, bool bold)
{
    // The extra kerning is a share of the font height, so letter spacing grows with the size:
    // about 1.1 px at size 11.
    return juce::Font (size, bold ? juce::Font::bold : juce::Font::plain).withExtraKerningFactor (0.1f);
}

void drawModuleTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, juce::Colour colour)
{
    // The title is drawn twice. The faint copy, one pixel lower at 0x47 (about 28%), has to come
    // first so that the full-strength text covers it.
    g.setFont (labelFont (15.0f, true));
    g.setColour (alphaByte (colour, 0x47));
    g.drawText (title, area.translated (0, 1), juce::Justification::centredLeft, true);
    g.setColour (colour);
    g.drawText (title, area, juce::Justification::centredLeft, true);
}

void drawPlate (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto r = area.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    // The drop shadow shows only below the plate's lower edge and corners:
    // filling just that band keeps a large plate from being covered twice.
    {
        // The saved state ends with this block and takes the clip with it; without that, the plate
        // body below would be painted only inside the shadow band.
        juce::Graphics::ScopedSaveState save (g);
        // The band runs from 9 px above the lower edge to 3 px below it, e.g. y 103 to 115 for a
        // plate 112 high at y 0. That holds the shadow's rounded corners, which begin 5.5 px above
        // the edge, and its 1.5 px overhang.
        g.reduceClipRegion (area.withTop (area.getBottom() - 9).withHeight (12));
        g.setColour (juce::Colour (0x66000000));
        g.fillRoundedRectangle (x, y + 1.5f, w, h, 7.0f);
    }

    g.setGradientFill (juce::ColourGradient (kPlate.brighter (0.1f), x + w / 2, y, kPlate.darker (0.35f), x + w / 2, y + h, false));
    g.fillRoundedRectangle (x, y, w, h, 7.0f);

    g.setColour (alphaByte (kPlateEdge, 0x8C));
    // A 1 px stroke is centred on its path, so the half-pixel inset puts it on whole pixels inside
    // the area. The jmax keeps a plate less than a pixel wide or high from giving a negative size.
    // The control painters below use the same inset.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1), juce::jmax (0.0f, h - 1), 7.0f, 1.0f);

    g.setColour (juce::Colour (0x14FFFFFF));
    // Starts and stops 7 px in, which is the corner radius, so the highlight stays on the straight
    // part of the top edge.
    g.drawLine (x + 7, y + 1, x + w - 7, y + 1, 1.0f);

    drawScrew (g, x + 9, y + 9);
    drawScrew (g, x + w - 9, y + 9);
    drawScrew (g, x + 9, y + h - 9);
    drawScrew (g, x + w - 9, y + h - 9);
}

// The gradient runs from upper left to lower right, as if lit from above. The slot reaches about
// 1.5 px from the centre, tilted some 20 degrees, and so stays inside the 2.6 px head.
void drawScrew (juce::Graphics& g, float cx, float cy)
{
    constexpr float r = 2.6f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF4A5462), cx - r, cy - r, juce::Colour (0xFF1B2129), cx + r, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
    g.setColour (juce::Colour (0x66000000));
    g.drawEllipse (cx - r, cy - r, 2 * r, 2 * r, 1.0f);
    g.setColour (juce::Colour (0x99000000));
    g.drawLine (cx - 1.43f, cy - 0.52f, cx + 1.43f, cy + 0.52f, 1.2f);
}

//==============================================================================
NanoLNF::NanoLNF()
{
    // These are the fallbacks that findColour returns when a component has no colour of its own.
    // Slider::thumbColourId is not set here, although both slider painters take their accent from
    // it, so a slider without its own thumb colour gets the one from LookAndFeel_V4.
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xFFE8EEF6));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xFF0D1116));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x33FFFFFF));
    setColour (juce::Slider::textBoxHighlightColourId, alphaByte (kCyan, 0x59));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFF11161D));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x44FFFFFF));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xFFDCE4EE));
    setColour (juce::ComboBox::arrowColourId, alphaByte (kGold, 0xD9));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF11161D));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF274055));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xFFDCE4EE));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF1A2029));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFF2D4A63));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xFFC6D2E0));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFEAF2FF));
    setColour (juce::Label::textColourId, kText);
    setColour (juce::ToggleButton::textColourId, kText);
    setColour (juce::ToggleButton::tickColourId, kCyan);
}

void NanoLNF::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& background, bool highlighted, bool down)
{
    // Pressed wins over hovered, so a button held under the mouse is brightened by 0.25 and not by
    // both amounts. The toggled state is shown separately, by the cyan rim.
    auto c = background;
    if (down)
        c = c.brighter (0.25f);
    else if (highlighted)
        c = c.brighter (0.12f);

    const float w = (float) b.getWidth(), h = (float) b.getHeight();
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, w - 1), juce::jmax (0.0f, h - 1));

    g.setGradientFill (juce::ColourGradient (c.brighter (0.16f), 0, 0.5f, c.darker (0.28f), 0, h - 0.5f, false));
    g.fillRoundedRectangle (r, 4.0f);

    if (b.getToggleState())
    {
        g.setColour (alphaByte (kCyan, 0xCC));
        g.drawRoundedRectangle (r, 4.0f, 1.4f);
    }
    else
    {
        g.setColour (juce::Colour (0x3AFFFFFF));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
    }

    g.setColour (juce::Colour (0x14FFFFFF));
    g.drawLine (4.5f, 1.5f, w - 4.5f, 1.5f, 1.0f);
}

juce::Font NanoLNF::getTextButtonFont (juce::TextButton&, int) { return labelFont (11.5f, true); }

// Paints a switch with its text to the right. The hover and pressed flags are unnamed and unused,
// so only the toggle and enabled states change the look.
void NanoLNF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool, bool)
{
    const float w = (float) b.getWidth(), h = (float) b.getHeight();
    const bool on = b.getToggleState();

    // The track is twice as wide as it is high and at most 18 px high. A 44 by 22 button gives t =
    // 18, a 36 by 18 track at y 2 and a knob radius of 6.48, with the knob centred at x 26.52 when
    // on and 9.48 when off, 3 px from the track's end either way.
    const float t = juce::jmin (h, 18.0f);
    const juce::Rectangle<float> track (0.0f, h / 2 - t / 2, 2 * t, t);
    g.setColour (juce::Colour (0xFF0B0F14));
    g.fillRoundedRectangle (track, t / 2);

    auto rim = track.translated (0.5f, 0.5f);
    rim.setSize (juce::jmax (0.0f, rim.getWidth() - 1), juce::jmax (0.0f, rim.getHeight() - 1));
    g.setColour (on ? alphaByte (kCyan, 0x8C) : juce::Colour (0x33FFFFFF));
    g.drawRoundedRectangle (rim, t / 2, 1.0f);

    const float k = 0.36f * t;
    const float ky = track.getY() + t / 2;
    if (on)
    {
        const float kx = 2 * t - k - 3;
        // The halo has twice the knob's radius and spills over the track. It goes down before the
        // knob so that it does not tint it.
        g.setColour (alphaByte (kCyan, 0x47));
        g.fillEllipse (kx - 2 * k, ky - 2 * k, 4 * k, 4 * k);
        g.setColour (kCyan.brighter (0.35f));
        g.fillEllipse (kx - k, ky - k, 2 * k, 2 * k);
    }
    else
    {
        const float kx = k + 3;
        g.setColour (juce::Colour (0xFF5A6472));
        g.fillEllipse (kx - k, ky - k, 2 * k, 2 * k);
    }

    const float x0 = 2 * t + 7;
    // Text is left out unless more than 8 px remain beside the track, since a narrower strip could
    // not show a readable word.
    if (w - x0 > 8 && b.getButtonText().isNotEmpty())
    {
        g.setColour (b.findColour (juce::ToggleButton::textColourId).withAlpha ((juce::uint8) (b.isEnabled() ? 0xFF : 0x66)));
        g.setFont (labelFont (11.0f, true));
        g.drawText (b.getButtonText(), juce::Rectangle<float> (x0, 0, w - x0, h), juce::Justification::centredLeft, false);
    }
}

juce::Font NanoLNF::getPopupMenuFont() { return labelFont (12.5f, false); }

void NanoLNF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const float w = (float) width, h = (float) height;
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, w - 1), juce::jmax (0.0f, h - 1));
    const bool enabled = box.isEnabled();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF1B222C), 0, 0, juce::Colour (0xFF0E131A), 0, h, false));
    g.fillRoundedRectangle (r, 4.0f);
    // withAlpha replaces the alpha from the colour table, so only the red, green and blue of the
    // outline and arrow colours count here. The outline set as 0x44FFFFFF is drawn at 0x8C, or at
    // 0x33 when disabled.
    g.setColour (box.findColour (juce::ComboBox::outlineColourId).withAlpha ((juce::uint8) (enabled ? 0x8C : 0x33)));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    juce::Path chevron;
    // The chevron is placed from the right edge and ignores the button rectangle JUCE passes in:
    // in a box 100 wide it spans x 83 to 91. Moving it means checking the label width in
    // positionComboBoxText, which ends the label at x 85 there.
    chevron.startNewSubPath (w - 17, h / 2 - 2);
    chevron.lineTo (w - 13, h / 2 + 2.5f);
    chevron.lineTo (w - 9, h / 2 - 2);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha ((juce::uint8) (enabled ? 0xFF : 0x4C)));
    g.strokePath (chevron, roundStroke (1.6f));
}

juce::Font NanoLNF::getComboBoxFont (juce::ComboBox&) { return labelFont (11.5f, false); }

void NanoLNF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (7, 0, box.getWidth() - 22, box.getHeight());
    label.setFont (labelFont (11.5f, false));
}

void NanoLNF::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A label whose parent is a slider is that slider's value box and gets a sunken well first.
    // The base class then draws the text on top, which works because createSliderTextBox makes the
    // label's own background transparent. Other labels go straight to the base class.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
    {
        const float w = (float) label.getWidth(), h = (float) label.getHeight();
        const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, w - 1), juce::jmax (0.0f, h - 1));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF0A0D12), 0, 0, juce::Colour (0xFF141920), 0, h, false));
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (juce::Colour (0x4AFFFFFF));
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
    }
    juce::LookAndFeel_V4::drawLabel (g, label);
}

void NanoLNF::drawLinearSlider (juce::Graphics& g, int xi, int yi, int wi, int hi, float pos, float minPos, float maxPos, juce::Slider::SliderStyle style, juce::Slider& s)
{
    // Vertical, bar and multi-thumb styles keep the stock drawing, because the code below assumes
    // one thumb moving along x.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, xi, yi, wi, hi, pos, minPos, maxPos, style, s);
        return;
    }

    const float x = (float) xi, y = (float) yi, w = (float) wi, h = (float) hi;
    const auto f = s.findColour (juce::Slider::thumbColourId);
    const float ty = y + (h - 5) / 2;

    g.setColour (juce::Colour (0xFF0C1015));
    g.fillRoundedRectangle (x, ty, w, 5.0f, 2.5f);
    g.setColour (juce::Colour (0xFF262F3A));
    g.drawRoundedRectangle (x + 0.5f, ty + 0.5f, juce::jmax (0.0f, w - 1), 4.0f, 2.5f, 1.0f);

    // `pos` is a pixel coordinate, not a proportion. The clamp keeps the filled part inside the
    // track and its width from going negative; the thumb itself follows the unclamped value.
    const float p = juce::jlimit (x, x + w, pos);
    g.setColour (f.withAlpha ((juce::uint8) (s.isEnabled() ? 0xE6 : 0x4C)));
    g.fillRoundedRectangle (x, ty, p - x, 5.0f, 2.5f);

    const float th = juce::jmin (h, 13.0f);
    const float tw = 0.56f * th;
    const juce::Rectangle<float> thumb (pos - tw / 2, y + h / 2 - th / 2, tw, th);
    g.setColour (juce::Colour (0xFF39424F));
    g.fillRoundedRectangle (thumb, 2.0f);
    auto rim = thumb.translated (0.5f, 0.5f);
    rim.setSize (juce::jmax (0.0f, tw - 1), juce::jmax (0.0f, th - 1));
    g.setColour (f.brighter (0.5f));
    g.drawRoundedRectangle (rim, 2.0f, 1.2f);
}

namespace
{
struct KnobGeometry
{
    float cx, cy, R;
};

// Leaves a 2 px margin on each side and fits the largest circle: an area of 76 by 43 at the origin
// gives R = 19.5, centred at 38, 21.5. An area of 4 px or less gives a radius of 0, not a negative
// one.
KnobGeometry knobGeometry (int x, int y, int w, int h)
{
    const float s = juce::jmax ((float) w - 4, 0.0f);
    const float u = juce::jmax ((float) h - 4, 0.0f);
    return { (float) x + 2 + s / 2, (float) y + 2 + u / 2, juce::jmin (s, u) / 2 };
}

// The 1.8 px floor takes over below a radius of about 21, where 8.5% of R would be too thin to
// read.
float trackWidth (float R) { return juce::jmax (0.085f * R, 1.8f); }

// Bezel and track: everything below the value arc.
void paintKnobUnder (juce::Graphics& g, KnobGeometry k, float startAngle, float endAngle)
{
    const float cx = k.cx, cy = k.cy, R = k.R;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF262C34), cx, cy - R, juce::Colour (0xFF0A0D11), cx, cy + R, false));
    g.fillEllipse (cx - R, cy - R, 2 * R, 2 * R);
    g.setColour (juce::Colour (0x22FFFFFF));
    g.drawEllipse (cx - (R - 0.5f), cy - (R - 0.5f), 2 * (R - 0.5f), 2 * (R - 0.5f), 1.0f);

    const float rw = trackWidth (R);
    // The wider dark stroke goes first so that it stays visible as an edge around the lighter
    // track. The 0.87 radius has to match the value arc in drawRotarySlider.
    strokeArc (g, cx, cy, 0.87f * R, startAngle, endAngle, juce::Colour (0xFF05070A), roundStroke (1.5f * rw));
    strokeArc (g, cx, cy, 0.87f * R, startAngle, endAngle, juce::Colour (0xFF1E2530), roundStroke (rw));
}

// Tick, cap, knurl, sheen, face, brushing, face ring and gloss: everything between arc and pointer.
void paintKnobOver (juce::Graphics& g, KnobGeometry k)
{
    const float cx = k.cx, cy = k.cy, R = k.R;
    constexpr float pi = juce::MathConstants<float>::pi;

    // Fine details drop out as the knob shrinks: brushing at a radius of 16 or less, knurling at
    // 15 or less and this tick at 13 or less, where they would blur together.
    if (R > 13)
    {
        g.setColour (juce::Colour (0x66FFFFFF));
        g.drawLine (cx, cy - 0.99f * R, cx, cy - 0.9f * R, 1.4f);
    }

    // The cap covers the inner rim of the arc's halo, which is why this layer goes over the arc.
    // At R = 19.5 the halo reaches in to about 14.27 and the cap out to 14.43.
    const float c = 0.74f * R;
    {
        juce::ColourGradient grad (juce::Colour (0xFF8B7154), cx - 0.6f * c, cy - c, juce::Colour (0xFF2B2118), cx + 0.6f * c, cy + c, false);
        grad.addColour (0.5, juce::Colour (0xFF5D4A35));
        g.setGradientFill (grad);
        g.fillEllipse (cx - c, cy - c, 2 * c, 2 * c);
    }

    const float i = 0.655f * R;
    if (R > 15)
    {
        juce::Path knurl;
        for (int n = 0; n < 32; ++n)
        {
            // 32 ridges lie 11.25 degrees apart and run from the face radius i out to the cap
            // radius c.
            const float ang = (float) n * 2 * pi / 32;
            const float dx = std::cos (ang), dy = std::sin (ang);
            knurl.startNewSubPath (cx + dx * i, cy + dy * i);
            knurl.lineTo (cx + dx * c, cy + dy * c);
        }
        g.setColour (juce::Colour (0x40000000));
        g.strokePath (knurl, juce::PathStrokeType (0.9f));
    }

    // The sheen sits on the left side, from -171 to -18 degrees as measured from 12 o'clock. Its
    // stroke is centred between i and c and takes 55% of that ring, so it does not touch either
    // edge; butt ends keep it from growing past its angles.
    strokeArc (g, cx, cy, (c + i) / 2, -2.984513f, -0.314159f, juce::Colour (0x59FFD9A8), juce::PathStrokeType (0.55f * (c - i), juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF3D454F), cx - 0.45f * i, cy - 0.9f * i, juce::Colour (0xFF11151A), cx + 0.55f * i, cy + i, false));
    g.fillEllipse (cx - i, cy - i, 2 * i, 2 * i);

    if (R > 16)
    {
        // The brushing is drawn as full-width bars, so the clip trims them to the round face. The
        // saved state lifts the clip again before the ring and gloss.
        juce::Graphics::ScopedSaveState save (g);
        juce::Path face;
        face.addEllipse (cx - i, cy - i, 2 * i, 2 * i);
        g.reduceClipRegion (face);
        g.setColour (juce::Colour (0x0AFFFFFF));
        for (float y = cy - i; y < cy + i; y += 2.5f)
            g.fillRect (juce::Rectangle<float> (cx - i, y - 0.5f, 2 * i, 1.0f));
    }

    g.setColour (juce::Colour (0x60000000));
    g.drawEllipse (cx - i, cy - i, 2 * i, 2 * i, 1.2f);

    // The gradient is fully clear at 0.15 i below the centre, while the ellipse goes on to 0.4 i,
    // so the gloss fades out with no visible lower edge.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x22FFFFFF), cx, cy - 0.9f * i, juce::Colours::white.withAlpha (0.0f), cx, cy + 0.15f * i, false));
    g.fillEllipse (cx - 0.85f * i, cy - 0.95f * i, 1.7f * i, 1.35f * i);
}

void drawCached (juce::Graphics& g, const juce::Image& img, float scale)
{
    // Undoes the scale the layer was rendered at, so its pixels match the screen's one to one. No
    // offset is needed because the layers start at the component's origin.
    g.drawImageTransformed (img, juce::AffineTransform::scale (1.0f / scale));
}
} // namespace

const NanoLNF::KnobLayers& NanoLNF::knobLayers (juce::Graphics& g, int x, int y, int w, int h, float startAngle, float endAngle)
{
    // Rendering at the physical pixel scale keeps knobs sharp on high-density displays and in a
    // zoomed editor. The limits bound the bitmap size.
    const float scale = juce::jlimit (0.05f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // The key holds what the two layer painters depend on; value, colour and enabled state are
    // missing because they affect neither layer. A new input to those painters has to be added
    // here or stale bitmaps will be shown. Scale and angles are rounded to thousandths, so 1.5
    // becomes 1500 and tiny float differences still match.
    const std::array<int, 7> key { x, y, w, h, juce::roundToInt (scale * 1000.0f), juce::roundToInt (startAngle * 1000.0f), juce::roundToInt (endAngle * 1000.0f) };
    if (auto it = knobCache.find (key); it != knobCache.end())
        return it->second;

    // Resizing or zooming adds new keys, so the cache is emptied once it holds 65 entries. That
    // invalidates references returned earlier, so a caller has to finish with one result before
    // asking for the next.
    if (knobCache.size() > 64)
        knobCache.clear();

    const auto geometry = knobGeometry (x, y, w, h);
    // The bitmap covers the component from 0,0 to the far corner of the knob, so the painters can
    // use unchanged coordinates. Rounding up keeps a partly covered last pixel, and the minimum of
    // 1 avoids an empty image.
    const int iw = juce::jmax (1, (int) std::ceil ((float) (x + w) * scale)), ih = juce::jmax (1, (int) std::ceil ((float) (y + h) * scale));
    KnobLayers layers;
    layers.scale = scale;
    layers.under = juce::Image (juce::Image::ARGB, iw, ih, true);
    layers.over = juce::Image (juce::Image::ARGB, iw, ih, true);
    {
        // The inner scope ends the drawing context before the image is stored and used.
        juce::Graphics ug (layers.under);
        ug.addTransform (juce::AffineTransform::scale (scale));
        paintKnobUnder (ug, geometry, startAngle, endAngle);
    }
    {
        juce::Graphics og (layers.over);
        og.addTransform (juce::AffineTransform::scale (scale));
        paintKnobOver (og, geometry);
    }
    return knobCache.emplace (key, std::move (layers)).first->second;
}

void NanoLNF::drawRotarySlider (juce::Graphics& g, int xi, int yi, int wi, int hi, float pos, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto k = knobGeometry (xi, yi, wi, hi);
    const float cx = k.cx, cy = k.cy, R = k.R;
    // Below a 5 px radius nothing is painted, and no bitmaps are made either.
    if (R < 5.0f)
        return;

    // `pos` is the proportion from 0 to 1. With angles of 1.2 pi and 2.8 pi, a value of 0.5 gives
    // 2 pi, which points straight up.
    const float a = startAngle + pos * (endAngle - startAngle);
    constexpr float pi = juce::MathConstants<float>::pi;

    const bool enabled = slider.isEnabled();
    const auto thumb = slider.findColour (juce::Slider::thumbColourId);
    // A disabled knob keeps its hue and brightness but drops to 15% saturation, and the arc
    // strokes are scaled by o as well: 0.72 becomes about 0.23.
    const auto A = enabled ? thumb : juce::Colour::fromHSV (thumb.getHue(), 0.15f, thumb.getBrightness(), thumb.getFloatAlpha());
    const float o = enabled ? 1.0f : 0.32f;

    const auto& layers = knobLayers (g, xi, yi, wi, hi, startAngle, endAngle);
    drawCached (g, layers.under, layers.scale);

    // Rounded ends would show even a tiny arc as a dot, so a knob at its minimum draws none.
    if (pos > 0.001f)
    {
        const float ar = 0.87f * R, rw = trackWidth (R);
        // Three strokes on one radius, widest first: a faint halo, the arc itself and a bright
        // core. Another order would bury the core.
        strokeArc (g, cx, cy, ar, startAngle, a, A.withAlpha (0.14f * o), roundStroke (3 * rw));
        strokeArc (g, cx, cy, ar, startAngle, a, A.withAlpha (0.72f * o), roundStroke (rw));
        strokeArc (g, cx, cy, ar, startAngle, a, A.brighter (0.8f).withAlpha (0.85f * o), roundStroke (0.38f * rw));
    }

    drawCached (g, layers.over, layers.scale);

    const float i = 0.655f * R;
    // Subtracting pi / 2 turns an angle measured from 12 o'clock into one from 3 o'clock, which
    // cos and sin expect. The factor in i is the face radius from paintKnobOver, so the pointer
    // stays on the face.
    const float dx = std::cos (a - pi / 2), dy = std::sin (a - pi / 2);
    const juce::Line<float> pointer (cx + dx * 0.34f * i, cy + dy * 0.34f * i, cx + dx * 0.9f * i, cy + dy * 0.9f * i);
    const float pw = juce::jmax (0.075f * R, 1.6f);
    g.setColour (juce::Colour (0xDD000000));
    g.drawLine (pointer, 1.9f * pw);
    g.setColour (A.withAlpha (0.35f * o));
    g.drawLine (pointer, 2.4f * pw);
    g.setColour (enabled ? A.brighter (0.9f).withAlpha (A.getFloatAlpha()) : A.withAlpha ((juce::uint8) 0x66));
    g.drawLine (pointer, pw);
}

juce::Label* NanoLNF::createSliderTextBox (juce::Slider& slider)
{
    // The slider that asks for the label takes ownership of it, so it is not kept or deleted here.
    auto* l = juce::LookAndFeel_V4::createSliderTextBox (slider);
    l->setFont (labelFont (11.0f, true));
    l->setJustificationType (juce::Justification::centred);
    // The value well is painted by drawLabel; a flat fill would cover it.
    l->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    l->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    return l;
}

//==============================================================================
void HamburgerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The background comes from the current look-and-feel, so this button matches the text buttons
    // around it. The TextButton colour id works because findColour falls back to the
    // look-and-feel's table.
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    const float w = (float) getWidth(), h = (float) getHeight();
    // The bars keep 9 px at the sides and 8 px above and below: a 36 by 30 button gets bars 18
    // wide at y 8, 15 and 22. At 16 px high or less the three fall on the same line.
    const float iw = juce::jmax (w - 18, 0.0f), ih = juce::jmax (h - 16, 0.0f);
    g.setColour (alphaByte (kGold, 0xE6));
    for (float y : { 8.0f, 8.0f + ih / 2, 8.0f + ih })
        g.drawLine (9.0f, y, 9.0f + iw, y, 1.6f);
}
} // namespace NanoUI
