/*
 * Turns musical and sample positions into short read-outs. ppqToBarBeat does the counting in
 * quarter notes for the other three functions: sampleToBarBeat first converts through rate and
 * tempo, while the two line builders set its result among other values.
 */
#include "BarBeat.h"

#include <cmath>

namespace
{
// Bar length in quarter notes; denominators below 2 count as whole notes.
double barLengthQuarters (int numerator, int denominator)
{
    const double q = denominator >= 2 ? (double) denominator : 1.0;
    return numerator * 4.0 / q;
}
} // namespace

juce::String ppqToBarBeat (double ppq, int numerator, int denominator)
{
    const double d = barLengthQuarters (numerator, denominator);
    // A zero or negative numerator gives no positive bar length and ends here, before the
    // divisions below.
    if (! (d > 0.0) || ! std::isfinite (ppq))
        return "1.1";

    const double q = denominator >= 2 ? (double) denominator : 1.0;
    // Far beyond any session, but keeps the conversions to integers defined.
    ppq = juce::jlimit (-1.0e12, 1.0e12, ppq);
    // Floor, not truncation, keeps positions before zero in order: in 4/4, -1 quarter lies in bar
    // -1 with 3 quarters left over, shown as "0.4".
    const double bar = std::floor (ppq / d);
    const double beat = std::floor ((ppq - bar * d) / (4.0 / q));
    return juce::String ((juce::int64) bar + 1) + "." + juce::String ((juce::int64) beat + 1);
}

juce::String sampleToBarBeat (juce::int64 sample, double sampleRate, double bpm, int numerator, int denominator)
{
    if (! (sampleRate > 0.0) || ! (bpm > 0.0))
        return juce::String (sample) + " smp";
    // Samples to seconds to quarter notes: 96000 at 48 kHz and 120 BPM is 2 s or 4 quarters, so
    // "2.1" in 4/4.
    return ppqToBarBeat ((double) sample / sampleRate * bpm / 60.0, numerator, denominator);
}

juce::String transportLine (double bpm, int numerator, int denominator, bool playing, double ppq)
{
    return juce::String (bpm, 1) + " BPM   " + juce::String (numerator) + "/" + juce::String (denominator)
           + "   " + (playing ? "PLAY" : "STOP") + "   " + ppqToBarBeat (ppq, numerator, denominator);
}

juce::String locatorLine (bool loopValid, double loopStart, double loopEnd, int numerator, int denominator, juce::int64 targetSamples, bool locatorMissing)
{
    if (loopValid)
    {
        const double d = barLengthQuarters (numerator, denominator);
        const double bars = d > 0.0 ? (loopEnd - loopStart) / d : 0.0;
        return "loop " + ppqToBarBeat (loopStart, numerator, denominator) + " - " + ppqToBarBeat (loopEnd, numerator, denominator)
               + "   " + juce::String (bars, 1) + " bars   " + juce::String (targetSamples) + " smp";
    }
    return locatorMissing ? "host locator unavailable" : "";
}
