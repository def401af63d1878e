#pragma once

#include "state/OfflineSession.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <vector>

// "Create Swell" of a factory preset as the Vault runs it, without a plug-in:
// a 2-bar swell at 120 BPM in 4/4 and 48 kHz from a fixed 4 s stereo phrase
// made by sox, rendered, Pull-shaped and put through the edit stage. Shared by
// the golden-table test and the preset benchmark; one thread per rig.
namespace presetswell
{
constexpr double kRate = 48000.0;
constexpr int kWindow = 4800; // 100 ms

// The phrase: a plucked-sounding saw on the left, a fifth above on the right,
// with a tremolo and a long fade, written as 32-bit float without dither so
// every sox build makes the same samples.
inline bool makeSource (const juce::File& wav)
{
    const auto cmd = "sox -D -n -r 48000 -c 2 -b 32 -e floating-point '" + wav.getFullPathName()
                     + "' synth 4 sawtooth 220 sine 330 tremolo 5 60 fade q 0.005 4 1.5 gain -6 >/dev/null 2>&1";
    return std::system (cmd.toRawUTF8()) == 0 && wav.existsAsFile();
}

struct Rig
{
    OfflineSession session { kRate };
    juce::AudioBuffer<float> edited;
    float bars = 2.0f;

    bool load (const juce::File& wav) { return session.vault.importToSlot (0, wav, 0, 0).isNotEmpty(); }

    // Applies the preset, renders a fresh swell and edits it into `edited`;
    // returns the edited length (0 when nothing was rendered). Not `fresh`:
    // the render may take the last render's tail, as a producer's next
    // "Create Swell" does.
    int createSwell (const juce::var& presetState, bool fresh = true)
    {
        auto& studio = session.studio;
        if (fresh)
            studio.forgetTail();
        session.session.setStateVar (presetState);
        session.transport.hostBpm = 120.0;
        session.transport.hostNumerator = 4;
        session.transport.hostDenominator = 4;
        studio.swellBars = bars;
        studio.swellValid = false; // default trims and fades, as for a new swell
        studio.regenerateSwell();
        return studio.applyEdit (edited);
    }
};

struct Summary
{
    int length = 0;
    float peak = 0.0f;
    std::vector<double> energy; // both channels, per 100 ms window
};

inline Summary summarise (const juce::AudioBuffer<float>& b, int n)
{
    Summary s;
    s.length = n;
    for (int start = 0; start < n; start += kWindow)
    {
        double e = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            const float* x = b.getReadPointer (c);
            for (int i = start; i < std::min (n, start + kWindow); ++i)
            {
                e += (double) x[i] * x[i];
                s.peak = std::max (s.peak, std::abs (x[i]));
            }
        }
        s.energy.push_back (e);
    }
    return s;
}
} // namespace presetswell
