#include "Rt60.h"
#include "engines/ColdRack.h"
#include "engines/SpringVerb.h"
#include "engines/VaultDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (size_t n = 0)
        : l (n, 0.0f), r (n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// The delay and reverb interfaces are separate types; the tests drive both the same way.
struct Engine
{
    virtual ~Engine() = default;
    virtual void prepare (double sr) = 0;
    virtual void reset() = 0;
    virtual void setParams (const float* v) = 0;
    virtual void process (float inL, float inR, float& outL, float& outR) = 0;
};

template <class E>
struct Wrapped final : Engine
{
    E e;
    void prepare (double sr) override { e.prepare (sr); }
    void reset() override { e.reset(); }
    void setParams (const float* v) override { e.setParams (v); }
    void process (float inL, float inR, float& outL, float& outR) override { e.process (inL, inR, outL, outR); }
};

using Knobs = std::vector<float>;

struct EngineCase
{
    std::string name;
    std::function<std::unique_ptr<Engine>()> make;
    Knobs defaults;
};

// Delay layout: Time, Feedback, Tone, Character, Movement, Width, Duck, Mix.
// Reverb layout: Size, Decay, PreDly, Tone, Diffuse, Mod, Width, Mix, Duck, Output.
const Knobs kColdRackDefaults { 500.0f, 0.3f, 0.6f, 0.3f, 0.2f, 0.6f, 0.2f, 0.25f };
const Knobs kVaultDefaults { 500.0f, 0.3f, 0.45f, 0.35f, 0.2f, 0.45f, 0.2f, 0.25f };
const Knobs kSpringDefaults { 0.45f, 0.38f, 12.0f, 0.52f, 0.42f, 0.2f, 0.58f, 0.22f, 0.12f, 0.0f };

std::vector<EngineCase> allEngines()
{
    return {
        { "ColdRack", []
            { return std::make_unique<Wrapped<ColdRack>>(); },
            kColdRackDefaults },
        { "VaultDelay", []
            { return std::make_unique<Wrapped<VaultDelay>>(); },
            kVaultDefaults },
        { "SpringVerb", []
            { return std::make_unique<Wrapped<SpringVerb>>(); },
            kSpringDefaults },
    };
}

bool isDelay (const EngineCase& c) { return c.defaults.size() == 8; }

// One render pass as the offline renderer runs it: reset, set knobs, every frame in order.
Stereo render (Engine& e, const Knobs& knobs, const Stereo& in)
{
    e.reset();
    e.setParams (knobs.data());
    Stereo out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        e.process (in.l[i], in.r[i], out.l[i], out.r[i]);
    return out;
}

// Impulse at frame 0, then full-scale independent noise on both channels.
Stereo testSignal (double sr, double seconds, double noiseStart, double noiseSeconds)
{
    Stereo s ((size_t) (seconds * sr));
    s.l[0] = s.r[0] = 1.0f;
    rvdsp::Lcg g (12345);
    const auto a = (size_t) (noiseStart * sr);
    const auto b = std::min (s.size(), a + (size_t) (noiseSeconds * sr));
    for (size_t i = a; i < b; ++i)
    {
        s.l[i] = g.next();
        s.r[i] = g.next();
    }
    return s;
}

float peak (const std::vector<float>& v, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        p = std::max (p, std::abs (v[i]));
    return p;
}

bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.l[i]) || ! std::isfinite (s.r[i]))
            return false;
    return true;
}

bool sameBits (const Stereo& a, const Stereo& b)
{
    return a.size() == b.size()
           && std::memcmp (a.l.data(), b.l.data(), a.size() * sizeof (float)) == 0
           && std::memcmp (a.r.data(), b.r.data(), a.size() * sizeof (float)) == 0;
}

// Knob sets that move every generator, clock and modulator away from its rest state.
Knobs settingsA (const EngineCase& c)
{
    if (isDelay (c))
        return { 90.0f, 0.8f, 0.7f, 0.9f, 0.9f, 0.8f, 0.3f, 0.7f };
    return { 0.8f, 0.7f, 30.0f, 0.6f, 0.9f, 0.9f, 0.8f, 0.6f, 0.3f, 3.0f };
}

Knobs settingsB (const EngineCase& c)
{
    if (isDelay (c))
        return { 240.0f, 0.4f, 0.2f, 0.1f, 0.05f, 0.2f, 0.0f, 0.5f };
    return { 0.1f, 0.2f, 0.0f, 0.3f, 0.1f, 0.0f, 0.3f, 0.9f, 0.0f, -6.0f };
}
} // namespace

// Renders must not depend on what the instance rendered before: every
// generator, clock, jitter glide and LFO restarts with reset().
TEST (ColdVaultSpring, RendersRepeatExactlyOnOneInstance)
{
    const double sr = 48000.0;
    const auto in = testSignal (sr, 1.5, 0.05, 0.3);
    for (const auto& c : allEngines())
    {
        SCOPED_TRACE (c.name);
        auto e = c.make();
        e->prepare (sr);
        const auto a1 = render (*e, settingsA (c), in);
        const auto b = render (*e, settingsB (c), in);
        const auto a2 = render (*e, settingsA (c), in);
        EXPECT_FALSE (sameBits (a1, b)); // the settings really differ
        EXPECT_TRUE (sameBits (a1, a2));
        EXPECT_GT (peak (a1.l, (size_t) (0.4 * sr), in.size()), 1e-3f); // a tail was rendered
    }
}

// Extreme knobs at every supported rate: finite, bounded and dying away once
// the input stops (every engine here loses energy per pass). The full 30 s
// tail runs at 48 kHz and must end in silence; the other rates run a shorter
// tail that must fall by at least 20 dB.
TEST (ColdVaultSpring, ExtremeSettingsStayFiniteAndDieAway)
{
    struct Setting
    {
        std::string label;
        EngineCase engine;
        Knobs knobs;
    };
    const auto engines = allEngines();
    const std::vector<Setting> settings {
        { "feedback 0.95", engines[0], { 60.0f, 0.95f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f } },
        { "feedback 0.95", engines[1], { 60.0f, 0.95f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f } },
        { "size 0, decay 1", engines[2], { 0.0f, 1.0f, 80.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 12.0f } },
        { "size 1, decay 1", engines[2], { 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 12.0f } },
    };
    const double inputEnd = 0.35; // impulse at 0, noise from 0.1 s to 0.35 s

    for (double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const bool fullTail = sr == 48000.0;
        const double tailSeconds = fullTail ? 30.0 : 4.0;
        const auto in = testSignal (sr, inputEnd + tailSeconds, 0.1, 0.25);
        for (const auto& s : settings)
        {
            SCOPED_TRACE (s.engine.name + " " + s.label + " at " + std::to_string ((int) sr));
            auto e = s.engine.make();
            e->prepare (sr);
            const auto out = render (*e, s.knobs, in);
            ASSERT_TRUE (allFinite (out));
            auto stereoPeak = [&out] (double from, double to, double rate)
            {
                return std::max (peak (out.l, (size_t) (from * rate), (size_t) (to * rate)), peak (out.r, (size_t) (from * rate), (size_t) (to * rate)));
            };
            const double end = (double) out.size() / sr;
            EXPECT_LE (stereoPeak (0.0, end, sr), 1.0f);
            const float ringing = stereoPeak (inputEnd, inputEnd + 0.5, sr);
            EXPECT_GT (ringing, 1e-3f);
            if (fullTail)
                EXPECT_LT (stereoPeak (end - 1.0, end, sr), 1e-6f);
            else
                EXPECT_LT (stereoPeak (end - 0.5, end, sr), 0.1f * ringing);
        }
    }
}

// With Movement 0 the heads sit exactly at Time -/+ the stereo spread:
// Cold Rack at Time +/- 0.011 sr Width, Vault Delay at Time +/- 0.005 sr Width.
TEST (ColdVaultSpring, DelayHeadsLandOnTheirTimes)
{
    for (double sr : { 44100.0, 96000.0 })
    {
        const float timeMs = 250.0f;
        const double width = 0.5;
        struct Head
        {
            EngineCase engine;
            Knobs knobs;
            double spread;
        };
        const auto engines = allEngines();
        // Tone is chosen so the output emphasis stage passes the tap unchanged.
        const std::vector<Head> heads {
            { engines[0], { timeMs, 0.0f, 0.625f, 0.0f, 0.0f, (float) width, 0.0f, 1.0f }, 0.011 * sr * width },
            { engines[1], { timeMs, 0.0f, 1.0f / 1.3f, 0.0f, 0.0f, (float) width, 0.0f, 1.0f }, 0.005 * sr * width },
        };
        Stereo in ((size_t) (0.4 * sr));
        in.l[0] = in.r[0] = 0.01f; // small, so the output tanh stays linear

        for (const auto& h : heads)
        {
            SCOPED_TRACE (h.engine.name + " at " + std::to_string ((int) sr));
            auto e = h.engine.make();
            e->prepare (sr);
            const auto out = render (*e, h.knobs, in);
            const double d = timeMs * 0.001 * sr;
            // The centroid of the (interpolated) echo is the fractional head position.
            auto centroid = [] (const std::vector<float>& v, double expected)
            {
                double sum = 0.0, weighted = 0.0;
                for (auto i = (size_t) (expected - 40.0); i < (size_t) (expected + 40.0); ++i)
                {
                    sum += std::abs (v[i]);
                    weighted += std::abs (v[i]) * (double) i;
                }
                return sum > 0.0 ? weighted / sum : -1.0;
            };
            EXPECT_NEAR (centroid (out.l, d + h.spread), d + h.spread, 0.02);
            EXPECT_NEAR (centroid (out.r, d - h.spread), d - h.spread, 0.02);
            EXPECT_LT (peak (out.l, 0, (size_t) (d + h.spread) - 2), 1e-9f); // nothing before the echo
        }
    }
}

// Vault Delay's feedback always runs through the jitter engine's 1.5 ms base
// tap, so the second repeat comes 1.5 ms after twice the delay time.
TEST (ColdVaultSpring, VaultRepeatsCarryTheJitterBaseTap)
{
    const double sr = 48000.0;
    const Knobs knobs { 100.0f, 0.8f, 1.0f / 1.3f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    Wrapped<VaultDelay> w;
    w.prepare (sr);
    Stereo in ((size_t) (0.3 * sr));
    in.l[0] = in.r[0] = 0.1f;
    const auto out = render (w, knobs, in);
    const auto second = (size_t) (2 * 0.1 * sr + 0.0015 * sr);
    size_t at = 0;
    float best = 0.0f;
    for (size_t i = (size_t) (0.15 * sr); i < out.size(); ++i)
        if (std::abs (out.l[i]) > best)
        {
            best = std::abs (out.l[i]);
            at = i;
        }
    EXPECT_GT (best, 1e-3f);
    EXPECT_GE (at, second);
    EXPECT_LE (at, second + 2); // the tone filter adds well under a sample of lag
}

// A short Time with the full stereo spread and movement must stay a short
// slapback: a head reading closer than the last written sample would wrap to
// the far end of the 3 s line and return the impulse seconds later.
TEST (ColdVaultSpring, ShortTimeWithWideSpreadNeverReadsTheFarEnd)
{
    const double sr = 48000.0;
    Stereo in ((size_t) (3.2 * sr));
    in.l[0] = in.r[0] = 1.0f;
    const auto engines = allEngines();
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (engines[(size_t) i].name);
        auto e = engines[(size_t) i].make();
        e->prepare (sr);
        const auto out = render (*e, { 1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f }, in);
        EXPECT_GT (peak (out.r, 0, (size_t) (0.01 * sr)), 1e-3f);
        const auto late = (size_t) (0.1 * sr);
        EXPECT_LT (std::max (peak (out.l, late, out.size()), peak (out.r, late, out.size())), 1e-6f);
    }
}

// The sample-and-hold clock: every input sample at Character 0, a new sample
// about every 7.35 frames (6 kHz) at Character 1 and 44.1 kHz.
TEST (ColdVaultSpring, VaultClockHoldsSamplesAtItsRate)
{
    const double sr = 44100.0;
    struct Case
    {
        float character;
        double meanRun;
        int shortestRun;
        int longestRun;
    };
    for (const auto& c : { Case { 0.0f, 1.0, 1, 1 }, Case { 1.0f, 7.35, 7, 8 } })
    {
        SCOPED_TRACE (c.character);
        Wrapped<VaultDelay> w;
        w.prepare (sr);
        // Width 0, Movement 0 and Feedback 0: the output follows the held samples
        // one to one (tone 1/1.3 bypasses the output smoother).
        const Knobs knobs { 100.0f, 0.0f, 1.0f / 1.3f, c.character, 0.0f, 0.0f, 0.0f, 1.0f };
        const auto in = testSignal (sr, 1.2, 0.0, 1.2);
        const auto out = render (w, knobs, in);

        const auto from = (size_t) (0.1 * sr) + 100, to = out.size();
        std::vector<int> runs;
        int run = 0;
        for (size_t i = from + 1; i < to; ++i)
        {
            ++run;
            if (std::abs (out.l[i] - out.l[i - 1]) > 1e-5f)
            {
                runs.push_back (run);
                run = 0;
            }
        }
        ASSERT_GT (runs.size(), 100u);
        runs.erase (runs.begin()); // the first run started mid-hold
        int inRange = 0;
        for (int r : runs)
            inRange += (r >= c.shortestRun && r <= c.longestRun) ? 1 : 0;
        // Two neighbouring held values can land on one quantiser level and merge
        // into one longer run; that must stay rare.
        EXPECT_GT ((double) inRange / (double) runs.size(), 0.97);
        EXPECT_GE (*std::min_element (runs.begin(), runs.end()), c.shortestRun);
        const double mean = (double) (to - from - 1) / (double) (runs.size() + 1);
        EXPECT_NEAR (mean, c.meanRun, 0.03 * c.meanRun + 0.02);
    }
}

// Width 0 folds both springs into one identical pair of channels.
TEST (ColdVaultSpring, SpringWidthZeroIsMono)
{
    const double sr = 48000.0;
    Wrapped<SpringVerb> w;
    w.prepare (sr);
    const auto in = testSignal (sr, 0.5, 0.05, 0.2);
    auto knobs = kSpringDefaults;
    knobs[7] = 1.0f; // wet only, so the stereo dry path does not mask the check
    knobs[6] = 0.0f;
    const auto mono = render (w, knobs, in);
    EXPECT_TRUE (mono.l == mono.r);
    EXPECT_GT (peak (mono.l, 0, mono.size()), 1e-3f);
    knobs[6] = 0.625f;
    const auto wide = render (w, knobs, in);
    EXPECT_FALSE (wide.l == wide.r);
}

// Decay time of the spring at three Decay settings (48 kHz, default Size): the
// Schroeder curve of the impulse response, fitted over -5 to -35 dB.
TEST (ColdVaultSpring, SpringDecayGrowsWithTheKnob)
{
    const double sr = 48000.0;
    Wrapped<SpringVerb> w;
    w.prepare (sr);
    Stereo in ((size_t) (6.0 * sr));
    in.l[0] = in.r[0] = 1.0f;

    std::printf ("Rust Spring RT60 at 48 kHz, Size %.2f\n  Decay  knob T (s)  measured RT60 (s)\n", kSpringDefaults[0]);
    double previous = 0.0;
    for (float decay : { 0.0f, 0.5f, 1.0f })
    {
        auto knobs = kSpringDefaults;
        knobs[1] = decay;
        knobs[7] = 1.0f; // wet only
        knobs[8] = 0.0f; // no ducking while the impulse decays
        const auto ir = render (w, knobs, in);
        const double rt = rvtest::rt60Seconds (ir.l, ir.r, sr);
        const double knobT = std::clamp (0.6 * std::exp (2.3 * decay), 0.25, 6.0);
        std::printf ("  %.1f    %6.3f      %6.3f\n", decay, knobT, rt);
        ASSERT_TRUE (std::isfinite (rt)) << "decay " << decay;
        EXPECT_GT (rt, previous) << "decay " << decay;
        previous = rt;

        w.reset();
        float l = 1.0f, r = 1.0f, loudest = 0.0f;
        for (int i = 0; i < 4800; ++i)
        {
            w.process (0.0f, 0.0f, l, r);
            loudest = std::max ({ loudest, std::abs (l), std::abs (r) });
        }
        EXPECT_EQ (loudest, 0.0f) << "the tail survived reset() at decay " << decay;
    }
}

// Non-finite knob values fall back to the knob's default; the engine output is
// that of the default knob set, bit for bit.
TEST (ColdVaultSpring, NonFiniteKnobsActAsDefaults)
{
    const double sr = 48000.0;
    const auto in = testSignal (sr, 0.6, 0.02, 0.2);
    for (const auto& c : allEngines())
    {
        auto e = c.make();
        e->prepare (sr);
        const auto reference = render (*e, c.defaults, in);
        ASSERT_TRUE (allFinite (reference));
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (c.name + " knob " + std::to_string (bad));
            const Knobs knobs (c.defaults.size(), bad);
            EXPECT_TRUE (sameBits (render (*e, knobs, in), reference));
        }
    }
}

// A non-finite input poisons the lines, but reset() brings the engine back to
// a clean render; and an engine that was never prepared stays silent.
TEST (ColdVaultSpring, RecoversFromNonFiniteInputAndIsSilentUnprepared)
{
    const double sr = 48000.0;
    const auto in = testSignal (sr, 0.5, 0.02, 0.1);
    for (const auto& c : allEngines())
    {
        SCOPED_TRACE (c.name);
        auto fresh = c.make();
        fresh->prepare (sr);
        const auto clean = render (*fresh, c.defaults, in);

        auto e = c.make();
        float l = 1.0f, r = 1.0f;
        e->setParams (c.defaults.data());
        e->process (0.5f, -0.5f, l, r);
        EXPECT_EQ (l, 0.0f);
        EXPECT_EQ (r, 0.0f);

        e->prepare (sr);
        e->setParams (c.defaults.data());
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
            for (int i = 0; i < 64; ++i)
                e->process (bad, bad, l, r);
        for (int i = 0; i < (int) sr; ++i) // long enough for the poison to reach every tap
            e->process (0.0f, 0.0f, l, r);
        EXPECT_FALSE (std::isfinite (l)); // the poison did get in
        EXPECT_TRUE (sameBits (render (*e, c.defaults, in), clean));
    }
}

// The block path runs the dispersion chains as a wavefront; it must give the
// samples of frame-by-frame processing, in blocks of any size, across sizes,
// modulation depths and rates (at 4 kHz the short springs fall back).
TEST (ColdVaultSpring, SpringBlocksMatchFrameByFrame)
{
    struct Case
    {
        double rate;
        float size, mod, preDelayMs;
    };
    for (const auto& c : { Case { 48000.0, 0.45f, 0.2f, 12.0f }, Case { 44100.0, 1.0f, 1.0f, 0.0f }, Case { 96000.0, 0.0f, 0.6f, 80.0f }, Case { 4000.0, 0.0f, 1.0f, 5.0f } })
    {
        SpringVerb frames, blocks;
        const float knobs[10] = { c.size, 0.7f, c.preDelayMs, 0.52f, 0.42f, c.mod, 0.58f, 1.0f, 0.12f, 0.0f };
        for (auto* e : { &frames, &blocks })
        {
            e->prepare (c.rate);
            e->setParams (knobs);
            e->reset();
        }
        const int n = (int) (0.6 * c.rate);
        std::vector<float> l (n), r (n);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = i < n / 3 ? std::sin (0.031f * (float) i) * (i % 997 < 40 ? 0.9f : 0.2f) : 0.0f;
            r[(size_t) i] = i < n / 3 ? std::sin (0.047f * (float) i) * 0.3f : 0.0f;
        }
        auto bl = l, br = r;
        for (int i = 0; i < n; ++i)
            frames.process (l[(size_t) i], r[(size_t) i], l[(size_t) i], r[(size_t) i]);
        for (int start = 0, size = 1; start < n; start += size, size = size * 3 % 1500 + 1)
            blocks.processBlock (bl.data() + start, br.data() + start, std::min (size, n - start));
        EXPECT_EQ (std::memcmp (l.data(), bl.data(), sizeof (float) * (size_t) n), 0) << c.rate;
        EXPECT_EQ (std::memcmp (r.data(), br.data(), sizeof (float) * (size_t) n), 0) << c.rate;
    }
}
