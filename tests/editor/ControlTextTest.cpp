/*
 * Checks how control values become text and how typed text becomes values again. Tables pair a
 * conversion function with an input and the expected result, first for formatting and then for
 * parsing. A further test attaches one such pair to a juce::Slider and checks what the slider does
 * with unusable or excessive text. The last test maps a delay time and tempo to the index of a
 * note division.
 */
#include "editor/ControlText.h"

#include <gtest/gtest.h>

TEST (ControlText, ValuesShowAsTheyShould)
{
    // Many rows sit on a boundary. Whole octaves read as OCT, and -0.4 loses its minus sign. 999.9
    // is cut to "999 Hz" instead of rounding up, while 1000 switches to "1.0 k". A level of 0.8 is
    // 0 dB, and values below 0 show the same floor as 0.
    const struct
    {
        std::function<juce::String (double)> format;
        double value;
        const char* text;
    } cases[] = {
        { ctltext::pitch, 12, "+1 OCT" },
        { ctltext::pitch, -24, "-2 OCT" },
        { ctltext::pitch, 7, "+7 st" },
        { ctltext::pitch, -5, "-5 st" },
        { ctltext::pitch, 0, "0 st" },
        { ctltext::pitch, -0.4, "0 st" },
        { ctltext::level, 0.8, "0.0 dB" },
        { ctltext::level, 1.0, "6.0 dB" },
        { ctltext::level, 0.0, "-24.0 dB" },
        { ctltext::level, -0.1, "-24.0 dB" },
        { ctltext::filter, 20, "20 Hz" },
        { ctltext::filter, 999.9, "999 Hz" },
        { ctltext::filter, 1000, "1.0 k" },
        { ctltext::filter, 20000, "20.0 k" },
        { ctltext::ringout, 0.001, "Off" },
        { ctltext::ringout, 0.35, "35%" },
        { ctltext::percent, 0.5, "50%" },
        { ctltext::percent, 1.5, "150%" },
        { ctltext::liveTime, 0, "1/32" },
        { ctltext::liveTime, 5, "1 bar" },
        { ctltext::liveTime, 9, "4 bars" },
        { ctltext::shape, 0.39, "Gentle" },
        { ctltext::shape, 0.6, "Default" },
        { ctltext::shape, 0.61, "Bloom" },
        { ctltext::swellTiming, 0.01, "Ride" },
        { ctltext::swellTiming, 0.2, "Early" },
        { ctltext::swellTiming, 0.6, "Mid" },
        { ctltext::swellTiming, 0.7, "Bloom" },
    };
    for (auto& c : cases)
        EXPECT_EQ (c.format (c.value), juce::String (c.text)) << c.value;
}

TEST (ControlText, TypedTextsReadBackOrAreRefused)
{
    // An empty optional means the text is refused, which differs from being limited: "-40" is a
    // usable level and lands on 0.0. Text need not return the index that printed it, since
    // liveTime shows 9 as "4 bars" and "4 BARS" reads as 7.
    const struct
    {
        std::function<std::optional<double> (const juce::String&)> parse;
        const char* text;
        std::optional<double> value;
    } cases[] = {
        { ctltext::fromLevel, "+6", 1.0 },
        { ctltext::fromLevel, "-40", 0.0 },
        { ctltext::fromLevel, "0.0 dB", 0.8 },
        { ctltext::fromPitch, "+1 OCT", 12.0 },
        { ctltext::fromPitch, "-2 oct", -24.0 },
        { ctltext::fromPitch, "-5 st", -5.0 },
        { ctltext::fromFilter, "20.0 k", 20000.0 },
        { ctltext::fromFilter, "2.5kHz", 2500.0 },
        { ctltext::fromFilter, "350 Hz", 350.0 },
        { ctltext::fromPercent, "50%", 0.5 },
        { ctltext::fromPercent, "150", 1.5 },
        { ctltext::fromLiveTime, "1 bar", 5.0 },
        { ctltext::fromLiveTime, "4 BARS", 7.0 },
        { ctltext::fromLiveTime, "1/8", 2.0 },
        // nothing usable
        { ctltext::fromLevel, "", std::nullopt },
        { ctltext::fromLevel, "abc", std::nullopt },
        { ctltext::fromPercent, "nan", std::nullopt },
        { ctltext::fromFilter, "inf", std::nullopt },
        { ctltext::fromFilter, "1e309", std::nullopt },
        { ctltext::fromPitch, "-", std::nullopt },
    };
    for (auto& c : cases)
    {
        const auto v = c.parse (c.text);
        // Must be fatal: the comparison below dereferences c.value, which is empty when a refusal
        // was expected.
        ASSERT_EQ (v.has_value(), c.value.has_value()) << c.text;
        if (v)
        {
            EXPECT_NEAR (*v, *c.value, 1e-9) << c.text;
        }
    }
}

TEST (ControlText, InstalledSliderKeepsTypedValuesInRange)
{
    juce::Slider s;
    s.setRange (200.0, 20000.0, 1.0);
    s.setValue (5000.0, juce::dontSendNotification);
    ctltext::install (s, ctltext::filter, ctltext::fromFilter);
    // Refused text yields the slider's current value, so a typing mistake leaves 5000 in place.
    // "-inf" is refused as well, not limited to 200.
    for (auto* text : { "", "abc", "nan", "inf", "1e309", "-inf" })
        EXPECT_EQ (s.getValueFromText (text), 5000.0) << text;
    // Readable numbers outside the range move to the nearer end.
    EXPECT_EQ (s.getValueFromText ("1e6"), 20000.0);
    EXPECT_EQ (s.getValueFromText ("-3"), 200.0);
    EXPECT_EQ (s.getValueFromText (s.getTextFromValue (20000.0)), 20000.0); // its own text reads back
    EXPECT_EQ (s.getTextFromValue (s.getValue()), "5.0 k");
}

TEST (ControlText, SyncedDelayTimePicksTheNearestDivision)
{
    // At 120 bpm a beat lasts 500 ms, so 250 ms is an eighth. In the tie, 437.5 lies 62.5 ms from
    // both 500 and 375.
    const struct
    {
        double ms, bpm;
        int index;
    } cases[] = {
        { 250.0, 120.0, 6 },  // "1/8"
        { 750.0, 120.0, 2 },  // 1.5 beats: "1/4."
        { 500.0, 0.0, 3 },    // no tempo: 120
        { 1e6, 120.0, 0 },    // beyond a whole note
        { 0.0, 120.0, 8 },    // "1/16"
        { 437.5, 120.0, 3 },  // as near to "1/4" as to "1/8.": the earlier wins
    };
    for (auto& c : cases)
        EXPECT_EQ (ctltext::nearestDivision (c.ms, c.bpm), c.index) << c.ms;
}
