#include "engines/MagneticDrum.h"
#include "engines/PedalDigital.h"
#include "engines/TapeEcho.h"
#include "engines/TapeWitness.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace
{
using Knobs = std::array<float, rvengine::kNumDelayKnobs>;
enum Knob
{
    kTime = 0,
    kFeedback,
    kTone,
    kCharacter,
    kMovement, // "Mod" on the Digital Pedal
    kWidth
};

struct EngineCase
{
    const char* name;
    std::unique_ptr<DelayMachine> (*make)();
    const float* defaults;
    int mixIndex, duckIndex;
    float wetBound; // largest |output| the wet path can reach at mix 1 from |input| <= 1
};

template <typename Engine>
std::unique_ptr<DelayMachine> makeEngine()
{
    return std::make_unique<Engine>();
}

// Every engine but the pedal ends its wet path in tanh; the pedal's repeats are
// bounded by input + feedback, boosted at most 2.6x by Tone and 2x by Width.
const EngineCase kEngines[] {
    { "ReelEcho", &makeEngine<TapeEcho>, TapeEcho::kDefaults, 7, 6, 1.0f },
    { "DigitalPedal", &makeEngine<PedalDigital>, PedalDigital::kDefaults, 6, 7, 10.2f },
    { "MagneticDrum", &makeEngine<MagneticDrum>, MagneticDrum::kDefaults, 7, 6, 1.0f },
    { "TapeWitness", &makeEngine<TapeWitness>, TapeWitness::kDefaults, 7, 6, 1.0f },
};

std::string caseName (const testing::TestParamInfo<EngineCase>& info) { return info.param.name; }
void PrintTo (const EngineCase& c, std::ostream* os) { *os << c.name; }

// Knobs as a render pass hands them over: wet only, no ducking.
Knobs wetKnobs (const EngineCase& e)
{
    Knobs k;
    std::copy (e.defaults, e.defaults + rvengine::kNumDelayKnobs, k.begin());
    k[(size_t) e.mixIndex] = 1.0f;
    k[(size_t) e.duckIndex] = 0.0f;
    return k;
}

struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (size_t n = 0)
        : l (n, 0.0f), r (n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// A render pass: reset, set the knobs, then one process call per frame.
Stereo render (DelayMachine& engine, const Knobs& knobs, const Stereo& in)
{
    engine.reset();
    engine.setParams (knobs.data());
    Stereo out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        engine.process (in.l[i], in.r[i], out.l[i], out.r[i]);
    return out;
}

Stereo noise (size_t frames, uint32_t seed, float gain = 1.0f)
{
    Stereo s (frames);
    rvdsp::Lcg g (seed);
    for (size_t i = 0; i < frames; ++i)
    {
        s.l[i] = gain * g.next();
        s.r[i] = gain * g.next();
    }
    return s;
}

Stereo impulse (size_t frames, size_t at = 0)
{
    Stereo s (frames);
    s.l[at] = s.r[at] = 1.0f;
    return s;
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

float peakAbs (const std::vector<float>& v, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        p = std::max (p, std::abs (v[i]));
    return p;
}

class TapeDelayEngine : public testing::TestWithParam<EngineCase>
{
};
} // namespace

// Two renders with the same input and knobs are bit-identical on one instance,
// whatever was rendered in between (dropouts, scrapes, LFOs, noise included).
TEST_P (TapeDelayEngine, RenderRepeatsExactlyAfterADifferentRender)
{
    const auto& e = GetParam();
    auto engine = e.make();
    engine->prepare (48000.0);

    const Knobs a = wetKnobs (e);
    Knobs b = a;
    b[kTime] = 37.0f;
    b[kFeedback] = 0.95f;
    b[kCharacter] = 1.0f; // frequent dropouts on the Reel Echo
    b[kMovement] = 1.0f;
    b[kWidth] = 1.0f;

    const Stereo inA = noise (48000, 7u, 0.5f);
    const Stereo first = render (*engine, a, inA);
    render (*engine, b, noise (3 * 48000, 99u));
    const Stereo again = render (*engine, a, inA);

    EXPECT_TRUE (bitIdentical (first.l, again.l));
    EXPECT_TRUE (bitIdentical (first.r, again.r));
}

// Full-scale impulse and noise at the harshest knob corners, then a long tail:
// every sample finite and inside the engine's bound.
TEST_P (TapeDelayEngine, ExtremeKnobsStayFiniteAndBoundedAtEveryRate)
{
    const auto& e = GetParam();
    const double rates[] { 44100.0, 48000.0, 96000.0, 192000.0 };
    for (size_t ri = 0; ri < std::size (rates); ++ri)
    {
        const double sr = rates[ri];
        auto engine = e.make();
        engine->prepare (sr);

        Knobs k = wetKnobs (e);
        k[kTime] = 40.0f;
        k[kFeedback] = 0.95f;
        k[kTone] = 1.0f;
        k[kCharacter] = 1.0f;
        k[kMovement] = 1.0f;
        k[kWidth] = ri % 2 == 0 ? 1.0f : 0.0f;

        const auto burst = (size_t) (0.25 * sr);
        const auto tail = (size_t) (30.0 * 48000.0); // 30 s at 48 kHz, 7.5 s at 192 kHz
        Stereo in = noise (burst + tail, 3u);
        std::fill (in.l.begin() + (long) burst, in.l.end(), 0.0f);
        std::fill (in.r.begin() + (long) burst, in.r.end(), 0.0f);
        in.l[0] = in.r[0] = 1.0f;

        const Stereo out = render (*engine, k, in);
        size_t bad = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (! std::isfinite (out.l[i]) || ! std::isfinite (out.r[i]) || std::abs (out.l[i]) > e.wetBound || std::abs (out.r[i]) > e.wetBound)
                ++bad;
        EXPECT_EQ (bad, 0u) << "at " << sr << " Hz";
    }
}

// With the loop gain below one (no drive from Character, Tone not boosting the
// repeats) feedback 0.95 dies away to silence once the input stops.
TEST_P (TapeDelayEngine, MaximumFeedbackDecaysToSilenceWithoutDrive)
{
    const auto& e = GetParam();
    auto engine = e.make();
    engine->prepare (48000.0);

    for (float width : { 0.0f, 1.0f })
    {
        Knobs k = wetKnobs (e);
        k[kTime] = 20.0f;
        k[kFeedback] = 0.95f;
        k[kTone] = 0.5f;
        k[kCharacter] = 0.0f;
        k[kMovement] = 1.0f;
        k[kWidth] = width;

        Stereo in = noise (6 * 48000, 11u);
        std::fill (in.l.begin() + 12000, in.l.end(), 0.0f);
        std::fill (in.r.begin() + 12000, in.r.end(), 0.0f);
        const Stereo out = render (*engine, k, in);

        EXPECT_GT (peakAbs (out.l, 12000, 24000), 0.01f) << "width " << width; // the tail exists
        EXPECT_LT (peakAbs (out.l, out.size() - 24000, out.size()), 1.0e-4f) << "width " << width;
        EXPECT_LT (peakAbs (out.r, out.size() - 24000, out.size()), 1.0e-4f) << "width " << width;
    }
}

// Non-finite knob values act as the knob's default, never as a clamped extreme.
TEST_P (TapeDelayEngine, NonFiniteKnobsFallBackToDefaults)
{
    const auto& e = GetParam();
    auto engine = e.make();
    engine->prepare (44100.0);

    Knobs defaults;
    std::copy (e.defaults, e.defaults + rvengine::kNumDelayKnobs, defaults.begin());
    const Stereo in = noise (30000, 5u, 0.8f);
    const Stereo expected = render (*engine, defaults, in);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        Knobs k;
        k.fill (bad);
        const Stereo out = render (*engine, k, in);
        EXPECT_TRUE (bitIdentical (out.l, expected.l)) << bad;
        EXPECT_TRUE (bitIdentical (out.r, expected.r)) << bad;
    }
}

// A non-finite input sample poisons the lines and filters for the rest of the
// render; reset() clears them, so the next render is clean and unchanged.
TEST_P (TapeDelayEngine, RecoversFromNonFiniteInputAfterReset)
{
    const auto& e = GetParam();
    auto engine = e.make();
    engine->prepare (48000.0);
    const Knobs k = wetKnobs (e);
    const Stereo in = noise (20000, 21u, 0.5f);
    const Stereo clean = render (*engine, k, in);

    Stereo poisoned = in;
    poisoned.l[100] = std::numeric_limits<float>::quiet_NaN();
    poisoned.r[200] = std::numeric_limits<float>::infinity();
    render (*engine, k, poisoned);

    const Stereo after = render (*engine, k, in);
    EXPECT_TRUE (bitIdentical (after.l, clean.l));
    EXPECT_TRUE (bitIdentical (after.r, clean.r));
}

TEST_P (TapeDelayEngine, IsSilentBeforePrepare)
{
    const auto& e = GetParam();
    auto engine = e.make();
    engine->setParams (e.defaults);
    float l = 1.0f, r = 1.0f;
    engine->process (0.7f, -0.7f, l, r);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Engines, TapeDelayEngine, testing::ValuesIn (kEngines), caseName);

namespace
{
// Where each engine's heads put the echoes of an impulse at frame 0, for a
// delay of d samples and the width knob w (movement 0, so no modulation).
struct HeadCase
{
    EngineCase engine;
    float width;
    std::vector<double> (*left) (double d, double w, double sr);
    std::vector<double> (*right) (double d, double w, double sr);
};

const HeadCase kHeadCases[] {
    { kEngines[0], 0.5f, // main head at d, second at d / 2; heads offset by +-width * 5 ms
        [] (double d, double w, double sr)
        { return std::vector<double> { d + w * 0.005 * sr, 0.5 * d + w * 0.005 * sr }; },
        [] (double d, double w, double sr)
        { return std::vector<double> { d - w * 0.005 * sr, 0.5 * d - w * 0.005 * sr }; } },
    { kEngines[1], 0.5f, // one tap at d on both channels
        [] (double d, double, double)
        { return std::vector<double> { d }; },
        [] (double d, double, double)
        { return std::vector<double> { d }; } },
    { kEngines[2], 0.5f, // heads at d, 3/4 d + 13, d / 2 - 7; offsets +-width * 6 ms
        [] (double d, double w, double sr)
        {
            const double o = w * 0.006 * sr;
            return std::vector<double> { d + o, 0.75 * d + o + 13.0, 0.5 * d + o - 7.0 };
        },
        [] (double d, double w, double sr)
        {
            const double o = w * 0.006 * sr;
            return std::vector<double> { d - o, 0.75 * d - o + 13.0, 0.5 * d - o - 7.0 };
        } },
    { kEngines[3], 0.625f, // one head per channel, offset +-width * 4 ms (0.625 keeps the image)
        [] (double d, double w, double sr)
        { return std::vector<double> { d + w * 0.004 * sr }; },
        [] (double d, double w, double sr)
        { return std::vector<double> { d - w * 0.004 * sr }; } },
};

std::string headCaseName (const testing::TestParamInfo<HeadCase>& info) { return info.param.engine.name; }
void PrintTo (const HeadCase& c, std::ostream* os) { *os << c.engine.name; }

// Each expected echo is the loudest sample around it, and nothing sounds
// outside the echoes and their short filter ring.
void expectEchoesAt (const std::vector<float>& out, const std::vector<double>& positions, const char* channel)
{
    std::vector<bool> expected (out.size(), false);
    for (double p : positions)
    {
        const auto at = (size_t) std::llround (p);
        ASSERT_LT (at + 300, out.size());
        EXPECT_GT (std::abs (out[at]), 1.0e-3f) << channel << " echo at " << at;
        EXPECT_EQ (peakAbs (out, at - 8, at + 9), std::abs (out[at])) << channel << " echo at " << at;
        for (size_t i = at; i < at + 300; ++i)
            expected[i] = true;
    }
    for (size_t i = 0; i < out.size(); ++i)
        if (! expected[i] && std::abs (out[i]) > 1.0e-6f)
        {
            ADD_FAILURE() << channel << " unexpected output " << out[i] << " at " << i;
            return;
        }
}

class TapeDelayHeads : public testing::TestWithParam<HeadCase>
{
};
} // namespace

TEST_P (TapeDelayHeads, ImpulseEchoesSitExactlyAtTheHeads)
{
    const auto& hc = GetParam();
    for (double sr : { 48000.0, 96000.0 })
    {
        auto engine = hc.engine.make();
        engine->prepare (sr);
        Knobs k = wetKnobs (hc.engine);
        k[kTime] = 15.0f;
        k[kFeedback] = 0.0f;
        k[kTone] = 1.0f;
        k[kCharacter] = 0.0f; // no hiss, hum or dropouts
        k[kMovement] = 0.0f;
        k[kWidth] = hc.width;

        const Stereo out = render (*engine, k, impulse ((size_t) (0.04 * sr)));
        const double d = 15.0 * 0.001 * sr;
        SCOPED_TRACE (sr);
        expectEchoesAt (out.l, hc.left (d, hc.width, sr), "left");
        expectEchoesAt (out.r, hc.right (d, hc.width, sr), "right");
    }
}

INSTANTIATE_TEST_SUITE_P (Engines, TapeDelayHeads, testing::ValuesIn (kHeadCases), headCaseName);

// A 1 ms delay swung by full Movement and Width must stay a short slapback: a
// head reading below one sample would wrap round to seconds-old tape.
// (The Magnetic Drum's third head is allowed to read ahead, so it is not here.)
TEST (TapeDelayShortTime, HeadsNeverWrapToOldTape)
{
    for (const auto& e : { kEngines[0], kEngines[1], kEngines[3] })
    {
        auto engine = e.make();
        engine->prepare (48000.0);
        Knobs k = wetKnobs (e);
        k[kTime] = 1.0f;
        k[kFeedback] = 0.0f;
        k[kCharacter] = 0.0f;
        k[kMovement] = 1.0f;
        k[kWidth] = 1.0f;

        // Impulses at the start and later, when the LFOs swing the other way.
        Stereo in (4 * 48000);
        for (size_t at : { (size_t) 0, (size_t) 30000 })
            in.l[at] = in.r[at] = 1.0f;
        const Stereo out = render (*engine, k, in);
        EXPECT_GT (peakAbs (out.l, 0, 4800), 0.01f) << e.name;
        EXPECT_LT (peakAbs (out.l, 4800, 30000), 1.0e-6f) << e.name;
        EXPECT_LT (peakAbs (out.l, 30000 + 4800, out.size()), 1.0e-6f) << e.name;
        EXPECT_LT (peakAbs (out.r, 30000 + 4800, out.size()), 1.0e-6f) << e.name;
    }
}

namespace
{
// Digital Pedal wet repeats of a quiet, slow signal (feedback 0: one repeat).
Stereo pedalRepeats (float character, float gain)
{
    PedalDigital pedal;
    pedal.prepare (48000.0);
    Knobs k = wetKnobs (kEngines[1]);
    k[kTime] = 10.0f;
    k[kFeedback] = 0.0f;
    k[kCharacter] = character;
    k[kWidth] = 0.5f;
    Stereo in (9600);
    for (size_t i = 0; i < in.size(); ++i)
        in.l[i] = in.r[i] = gain * (float) std::sin (0.01 * (double) i);
    return render (pedal, k, in);
}
} // namespace

// At character 0 the repeats are not quantised at all: the wet path is
// linear even for signals far below a 16-bit step.
TEST (DigitalPedal, RepeatsAreUnquantisedAtCharacterZero)
{
    const Stereo quiet = pedalRepeats (0.0f, 1.0e-5f);
    const Stereo louder = pedalRepeats (0.0f, 3.0e-5f);
    EXPECT_GT (peakAbs (quiet.l, 0, quiet.size()), 5.0e-6f);
    for (size_t i = 0; i < quiet.size(); ++i)
        ASSERT_NEAR (louder.l[i], 3.0f * quiet.l[i], 1.0e-4f * 3.0e-5f) << i;
}

// At character 1 every repeat sample sits on one of the 6-bit mu-law steps
// (32 per polarity), and the signal uses many of them.
TEST (DigitalPedal, RepeatsUseSixBitMuLawStepsAtCharacterOne)
{
    std::vector<float> steps;
    for (int q = -32; q <= 32; ++q)
    {
        const double mag = (std::exp (std::abs (q) / 32.0 * std::log (256.0)) - 1.0) / 255.0;
        steps.push_back ((float) (q < 0 ? -mag : mag));
    }

    const Stereo out = pedalRepeats (1.0f, 0.9f);
    std::set<int> used;
    for (float v : out.l)
    {
        int nearest = 0;
        for (int s = 1; s < (int) steps.size(); ++s)
            if (std::abs (steps[(size_t) s] - v) < std::abs (steps[(size_t) nearest] - v))
                nearest = s;
        ASSERT_NEAR (v, steps[(size_t) nearest], 1.0e-5f + 1.0e-5f * std::abs (v));
        used.insert (nearest);
    }
    EXPECT_GT (used.size(), 40u);
}

// Width 0 folds the drum's heads, cross-feed and auto-pan to one image: the
// two channels are identical even for unrelated inputs.
TEST (MagneticDrum, WidthZeroGivesIdenticalChannels)
{
    MagneticDrum drum;
    drum.prepare (44100.0);
    Knobs k = wetKnobs (kEngines[2]);
    k[kWidth] = 0.0f;
    k[kCharacter] = 1.0f;
    k[kMovement] = 1.0f;
    k[kFeedback] = 0.8f;
    const Stereo out = render (drum, k, noise (44100, 77u));
    EXPECT_TRUE (bitIdentical (out.l, out.r));
    EXPECT_GT (peakAbs (out.l, 22050, 44100), 0.05f);
}

// Scrape events bend the delay even at Movement 0 and Character 0: an echo
// shortly after the first scrape (frame 2000) arrives late, by at most 0.36 ms.
TEST (TapeWitness, ScrapesBendTheDelayAtMovementZero)
{
    TapeWitness witness;
    witness.prepare (48000.0);
    Knobs k = wetKnobs (kEngines[3]);
    k[kTime] = 15.0f;
    k[kFeedback] = 0.0f;
    k[kTone] = 1.0f;
    k[kCharacter] = 0.0f;
    k[kMovement] = 0.0f;
    k[kWidth] = 0.0f;
    const Stereo out = render (witness, k, impulse (6000, 2100));

    size_t peakAt = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::abs (out.l[i]) > std::abs (out.l[peakAt]))
            peakAt = i;
    const size_t straight = 2100 + 720;
    EXPECT_GT (peakAt, straight);
    EXPECT_LE (peakAt, straight + (size_t) std::ceil (0.00036 * 48000.0));
}
