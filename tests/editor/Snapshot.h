#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Renders components into PNG files a person can open, and probes pixels.
// Message thread only.
namespace snap
{
inline juce::File screenshotDir()
{
#ifdef REVENANT_SCREENSHOT_DIR
    juce::File dir (REVENANT_SCREENSHOT_DIR);
#else
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("revenant-screenshots");
#endif
    dir.createDirectory();
    return dir;
}

inline juce::Image render (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

inline juce::String scaleTag (float scale)
{
    return scale == 0.5f ? "0.5x" : juce::String ((int) scale) + "x";
}

inline juce::File writePng (const juce::Image& image, const juce::String& fileName)
{
    auto file = screenshotDir().getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
    {
        juce::PNGImageFormat png;
        png.writeImageToStream (image, out);
    }
    return file;
}

// Writes <name>_0.5x.png, <name>_1x.png and <name>_2x.png; returns the images in that order.
inline std::vector<juce::Image> saveAtScales (juce::Component& c, const juce::String& name)
{
    std::vector<juce::Image> images;
    for (float s : { 0.5f, 1.0f, 2.0f })
    {
        images.push_back (render (c, s));
        writePng (images.back(), name + "_" + scaleTag (s) + ".png");
    }
    return images;
}

// Pixel at a point given in component coordinates, for an image rendered at `scale`.
inline juce::Colour probe (const juce::Image& image, float x, float y, float scale = 1.0f)
{
    const int px = juce::jlimit (0, image.getWidth() - 1, juce::roundToInt (x * scale));
    const int py = juce::jlimit (0, image.getHeight() - 1, juce::roundToInt (y * scale));
    return image.getPixelAt (px, py);
}

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Number of pixels in `area` (component coordinates) within `tolerance` of `colour`.
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance, float scale = 1.0f)
{
    const auto r = area.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer().getIntersection (image.getBounds());
    int n = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++n;
    return n;
}

// Number of pixels in `area` whose alpha is above zero.
inline int countOpaque (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto r = area.getIntersection (image.getBounds());
    int n = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++n;
    return n;
}
} // namespace snap
