/*
 * Works out the status text, the badge change code and the synced delay time from their arguments
 * alone. Time, feel and division choices are limited to their tables, and a tempo of 1 or less
 * counts as unknown and gives way to a fallback.
 */
#include "FrontStatus.h"

#include <cmath>

namespace frontstatus
{
juce::String modeLine (const ModeLineInputs& in)
{
    if (! in.liveMode)
        return "Capture / Print mode";

    static const char* const timeNames[] = { "1/32", "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars" };
    static const char* const feelNames[] = { "Straight", "Dotted", "Triplet" };
    static constexpr double beatsFor[] = { 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };

    const int time = juce::jlimit (0, 7, in.liveTime);
    const int feel = juce::jlimit (0, 2, in.liveFeel);
    const juce::String name = in.liveTime < 2 ? "MICRO" : (in.liveTime < 4 ? "TIGHT" : "PREVERB");
    const double ms = in.latencySamples * 1000.0 / juce::jmax (in.sampleRate, 1.0);

    const double bpm = in.hostBpm > 1.0 ? in.hostBpm : (in.captureBpm > 1.0 ? in.captureBpm : 120.0);
    double beats = beatsFor[time];
    // The table gives bars as 4/4; this rescales them to quarter notes of the real meter. One bar
    // of 6/8 is 4 * 0.25 * 6 * 4 / 8 = 3 beats.
    if (time >= 5)
    {
        const double num = in.numerator > 0 ? in.numerator : 4;
        const double den = in.denominator > 0 ? in.denominator : 4;
        beats *= 0.25 * num * 4.0 / den;
    }
    const double feelFactor = feel == 1 ? 1.5 : (feel == 2 ? 2.0 / 3.0 : 1.0);
    const double seconds = 60.0 / bpm * beats * feelFactor;

    juce::String text = name + " - " + juce::String (ms) + " ms";
    // This tests the requested length, not the latency shown: two dotted bars of 4/4 at 120 BPM
    // are 0.5 * 8 * 1.5 = 6 s, so the note appears.
    if (seconds > 5.0)
        text << "  CAPPED: " << timeNames[time] << " " << feelNames[feel] << " > 5 s";
    if (! in.kernelReady)
        text << "  loading...";
    return text;
}

int badgeCode (bool liveMode, int delayFlavor, float delayBlend, int reverbFlavor, float reverbBlend)
{
    int code = 0;
    if (delayFlavor == 0)
        code += 1;
    if (reverbFlavor == 0)
        code += 2;
    // Bits 4 and 8 mirror the cases where delayBadge and reverbBadge return none, so the rules
    // must change together.
    if (delayFlavor != 0 && ((! liveMode && reverbFlavor == 0) || delayBlend > 0.001f))
        code += 4;
    if (reverbFlavor != 0 && (liveMode || delayFlavor == 0 || delayBlend <= 0.001f || reverbBlend > 0.001f))
        code += 8;
    return code;
}

double syncedDelayTarget (float syncedDelayMs, int division, double hostBpm)
{
    static constexpr double beatsFor[] = { 4.0, 2.0, 1.5, 1.0, 2.0 / 3.0, 0.75, 0.5, 1.0 / 3.0, 0.25 };
    const double beat = hostBpm > 1.0 ? 60000.0 / hostBpm : 500.0;
    // A positive syncedDelayMs wins over the division. Otherwise division 0 at 100 BPM is 4 * 600
    // = 2400 ms, limited to 2000.
    const double ms = syncedDelayMs > 0.0f ? (double) syncedDelayMs : beatsFor[juce::jlimit (0, 8, division)] * beat;
    return juce::jlimit (1.0, 2000.0, ms);
}
} // namespace frontstatus
