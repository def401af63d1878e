/*
 * Renders NanoUI's look-and-feel and plate drawing into images, then checks them by counting
 * pixels or reading single ones. Most tests draw two controls that differ in one property and
 * compare the counts, so they don't depend on the exact drawing. Some also write their images out
 * as PNG files.
 */
#include "Snapshot.h"
#include "editor/NanoUI.h"

#include <gtest/gtest.h>

namespace
{
struct Knob
{
    NanoUI::NanoLNF lnf;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    Knob (int size, double value, bool enabled)
    {
        slider.setLookAndFeel (&lnf);
        slider.setRange (0.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setColour (juce::Slider::thumbColourId, NanoUI::kCyan);
        slider.setEnabled (enabled);
        slider.setSize (size, size);
    }
    // A component doesn't own its look-and-feel, so it is detached here, before either member is
    // destroyed.
    ~Knob() { slider.setLookAndFeel (nullptr); }
};

// A pixel counts only if it is visible enough, strongly coloured and not near black, so greys and
// faint antialiased edges drop out. Alpha runs to 255, the other two from 0 to 1.
int saturatedPixels (const juce::Image& img)
{
    int n = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
        {
            auto c = img.getPixelAt (x, y);
            if (c.getAlpha() > 40 && c.getSaturation() > 0.5f && c.getBrightness() > 0.3f)
                ++n;
        }
    return n;
}
} // namespace

TEST (NanoUI, RotaryKnobDrawsNothingBelowMinimumRadius)
{
    // One pixel of size separates the two knobs: at 13 nothing may be drawn, at 14 more than 20
    // pixels must show.
    Knob tiny (13, 0.5, true), small (14, 0.5, true);
    EXPECT_EQ (snap::countOpaque (snap::render (tiny.slider, 1.0f), { 0, 0, 13, 13 }), 0);
    EXPECT_GT (snap::countOpaque (snap::render (small.slider, 1.0f), { 0, 0, 14, 14 }), 20);
}

TEST (NanoUI, DisabledKnobKeepsHueButLosesSaturation)
{
    Knob on (80, 1.0, true), off (80, 1.0, false);
    auto onImage = snap::render (on.slider, 1.0f);
    auto offImage = snap::render (off.slider, 1.0f);
    snap::writePng (onImage, "nanoui_knob_enabled.png");
    snap::writePng (offImage, "nanoui_knob_disabled.png");
    EXPECT_GT (saturatedPixels (onImage), 100);
    EXPECT_EQ (saturatedPixels (offImage), 0);
}

TEST (NanoUI, ValueArcOnlyAboveZero)
{
    // Pointer colour is shared by both; only the arc adds a long coloured ring.
    Knob zero (80, 0.0, true), quarter (80, 0.25, true);
    EXPECT_GT (saturatedPixels (snap::render (quarter.slider, 1.0f)), saturatedPixels (snap::render (zero.slider, 1.0f)) + 40);
}

TEST (NanoUI, ToggleTextNeedsRoomBesideTheSwitch)
{
    NanoUI::NanoLNF lnf;
    auto draw = [&] (int width, const juce::String& text)
    {
        juce::ToggleButton b (text);
        b.setLookAndFeel (&lnf);
        b.setSize (width, 18);
        auto img = snap::render (b, 1.0f);
        b.setLookAndFeel (nullptr);
        return img;
    };
    // switch 36 px + 7 gap: text needs more than 8 px after x = 43
    auto narrowText = draw (51, "LIVE"), narrowBare = draw (51, {});
    auto wideText = draw (120, "LIVE"), wideBare = draw (120, {});
    // The same button without text is the baseline, so the switch's own pixels cancel out. At
    // width 51 exactly 8 px remain after x = 43, which is not enough; at 120 there are 77.
    EXPECT_EQ (snap::countOpaque (narrowText, narrowText.getBounds()), snap::countOpaque (narrowBare, narrowBare.getBounds()));
    EXPECT_GT (snap::countOpaque (wideText, wideText.getBounds()), snap::countOpaque (wideBare, wideBare.getBounds()) + 20);
}

TEST (NanoUI, PlateShowsBodyRimAndScrews)
{
    juce::Image img (juce::Image::ARGB, 120, 80, true);
    {
        // The inner scope ends the Graphics before the image is read.
        juce::Graphics g (img);
        NanoUI::drawPlate (g, { 10, 10, 100, 60 });
    }
    snap::writePng (img, "nanoui_plate.png");
    EXPECT_EQ (img.getPixelAt (2, 2).getAlpha(), 0);                               // outside
    EXPECT_LT (snap::colourDistance (img.getPixelAt (60, 40), NanoUI::kPlate), 24); // body mid-gradient
    EXPECT_GT (img.getPixelAt (18, 17).getBrightness(), img.getPixelAt (26, 26).getBrightness() + 0.05f); // screw head, above its slot
}
