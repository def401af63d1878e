/*
 * Converts knob values to display text and typed text back to values. The readers rest on
 * leadingNumber and then undo the scaling of the matching formatter, passing an empty result on.
 * install ties one formatter and one reader to a slider, where an empty result becomes the
 * slider's present value and a number is clamped to its range.
 */
#include "ControlText.h"

#include <cmath>

namespace ctltext
{
std::optional<double> leadingNumber (const juce::String& text)
{
    auto t = text.trim();
    // The character set below has no plus sign, so a leading one must go first or "+6 dB" would
    // yield nothing.
    if (t.startsWithChar ('+'))
        t = t.substring (1).trimStart();
    const auto number = t.initialSectionContainingOnly ("0123456789.-eE");
    if (number.isEmpty() || ! number.containsAnyOf ("0123456789"))
        return std::nullopt;
    const char* start = number.toRawUTF8();
    char* end = nullptr;
    // strtod stops at the first character that does not fit, so "5-3" reads as 5.
    const double v = std::strtod (start, &end);
    if (end == start || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

juce::String percent (double v) { return juce::String (juce::roundToInt (v * 100.0)) + "%"; }

std::optional<double> fromPercent (const juce::String& text)
{
    if (auto v = leadingNumber (text))
        return *v / 100.0;
    return std::nullopt;
}

static const char* const liveTimeNames[] = { "1/32", "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars" };

juce::String liveTime (double v) { return liveTimeNames[juce::jlimit (0, 7, juce::roundToInt (v))]; }

std::optional<double> fromLiveTime (const juce::String& text)
{
    const auto t = text.trim();
    // The second comparison accepts the singular, such as "2 bar". Names are tried before numbers
    // because leadingNumber would read "1/4" as index 1.
    for (int i = 0; i < 8; ++i)
        if (t.equalsIgnoreCase (liveTimeNames[i]) || t.equalsIgnoreCase (juce::String (liveTimeNames[i]).trimCharactersAtEnd ("s")))
            return (double) i;
    return leadingNumber (text); // a bare index
}

juce::String shape (double v) { return v < 0.4 ? "Gentle" : (v > 0.6 ? "Bloom" : "Default"); }

juce::String swellTiming (double v)
{
    if (v < 0.02)
        return "Ride";
    if (v < 0.4)
        return "Early";
    if (v <= 0.6)
        return "Mid";
    return "Bloom";
}

juce::String pitch (double semitones)
{
    const int n = juce::roundToInt (semitones);
    if (n == 0)
        return "0 st";
    if (n % 12 != 0)
        return (n > 0 ? "+" : "") + juce::String (n) + " st";
    return juce::String (n > 0 ? "+" : "-") + juce::String (std::abs (n) / 12) + " OCT";
}

std::optional<double> fromPitch (const juce::String& text)
{
    auto v = leadingNumber (text);
    if (v && text.containsIgnoreCase ("oct"))
        *v *= 12.0;
    return v;
}

juce::String level (double v)
{
    // Linear in decibels over a 30 dB span, with out-of-range values held at its ends. fromLevel
    // is the inverse: "-9" gives 15 / 30 = 0.5.
    const double db = v < 0.0 ? -24.0 : juce::jmin (v, 1.0) * 30.0 - 24.0;
    return juce::String (db, 1) + " dB";
}

std::optional<double> fromLevel (const juce::String& text)
{
    if (auto d = leadingNumber (text))
        return juce::jlimit (0.0, 1.0, (*d + 24.0) / 30.0);
    return std::nullopt;
}

juce::String ringout (double v) { return v <= 0.001 ? juce::String ("Off") : percent (v); }

juce::String filter (double hz)
{
    if (hz < 1000.0)
        return juce::String ((int) hz) + " Hz";
    return juce::String (hz / 1000.0, 1) + " k";
}

std::optional<double> fromFilter (const juce::String& text)
{
    auto v = leadingNumber (text);
    const auto t = text.trim().toLowerCase();
    if (v && (t.endsWith ("k") || t.endsWith ("khz")))
        *v *= 1000.0;
    return v;
}

int nearestDivision (double ms, double bpm)
{
    const double t = 60000.0 / (bpm > 1.0 ? bpm : 120.0);
    const double candidates[9] = { 4 * t, 2 * t, 1.5 * t, t, 2 * t / 3, 0.75 * t, 0.5 * t, t / 3, 0.25 * t };
    int best = 0;
    // The strict comparison keeps the earlier entry on a tie. At 120 BPM, 350 ms is 16.7 ms from
    // index 4 (333.3) and 25 ms from index 5 (375), so the result is 4.
    for (int i = 1; i < 9; ++i)
        if (std::abs (candidates[i] - ms) < std::abs (candidates[best] - ms))
            best = i;
    return best;
}

void install (juce::Slider& slider,
    std::function<juce::String (double)> format,
    std::function<std::optional<double> (const juce::String&)> parse)
{
    slider.textFromValueFunction = std::move (format);
    auto* s = &slider;
    slider.valueFromTextFunction = [s, parse = std::move (parse)] (const juce::String& text)
    {
        const auto v = parse ? parse (text) : leadingNumber (text);
        if (! v)
            return s->getValue();
        return juce::jlimit (s->getMinimum(), s->getMaximum(), *v);
    };
    // Shows the present value in the new format at once instead of at the next change.
    slider.updateText();
}
} // namespace ctltext
