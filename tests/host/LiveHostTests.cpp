#include "../support/MessagePump.h"
#include "../support/TestPlayHead.h"
#include "HostHarness.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kLatency120Quarter = 24000 + 1204 + 2047;

void setPlain (HostedRevenant& host, const char* name, float plain, float minimum, float maximum)
{
    auto* p = host.parameterNamed (name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost ((plain - minimum) / (maximum - minimum));
}

// The latency as a VST3 host asks the component for it (JUCE's own hosting
// keeps a copy that follows only the component's restart request).
int componentLatency (juce::AudioPluginInstance& instance)
{
    using namespace Steinberg;
    struct FindComponent : juce::ExtensionsVisitor
    {
        Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    instance.getExtensions (visitor);
    Vst::IAudioProcessor* processor = nullptr;
    if (visitor.component == nullptr || visitor.component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor) != kResultOk || processor == nullptr)
        return -1;
    const int latency = (int) processor->getLatencySamples();
    processor->release();
    return latency;
}

struct LiveHost : ::testing::Test
{
    HostedRevenant host;
    TestPlayHead head;
    juce::MidiBuffer midi;

    void SetUp() override
    {
        ASSERT_TRUE (host.load (kRate, kBlock)) << host.error;
        head.bpm = 120.0;
        head.playing = true;
        host.instance->setPlayHead (&head);
        // The blocks below come much faster than real time, as in an offline
        // bounce: say so, or the far part of the swell is rightly dropped as
        // late.
        host.instance->setNonRealtime (true);
        host.instance->prepareToPlay (kRate, kBlock);
        setPlain (host, "Reverb Flavor", 1, 0, 5);
        setPlain (host, "Time", 3, 0, 7);
        setPlain (host, "Mix", 0.5f, 0, 1);
    }

    // Mono impulse response of the hosted plug-in over `length` samples.
    std::vector<float> respond (int length, int impulseAt)
    {
        std::vector<float> out ((size_t) length);
        juce::AudioBuffer<float> buf (2, kBlock);
        for (int start = 0; start < length; start += kBlock)
        {
            buf.clear();
            if (impulseAt >= start && impulseAt < start + kBlock)
                for (int c = 0; c < 2; ++c)
                    buf.setSample (c, impulseAt - start, 1.0f);
            host.instance->processBlock (buf, midi);
            for (int i = 0; i < kBlock && start + i < length; ++i)
                out[(size_t) (start + i)] = buf.getSample (0, i);
        }
        rvtest::pumpMessages();
        return out;
    }

    // Lets the plug-in's render thread work while the host keeps playing.
    template <typename Done>
    bool playUntil (Done&& done, int maxMs = 30000)
    {
        for (int ms = 0; ms < maxMs; ms += 20)
        {
            if (done())
                return true;
            respond (kBlock * 2, -1);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return done();
    }
};
} // namespace

TEST_F (LiveHost, DrySignalComesOutExactlyTheReportedLatencyLater)
{
    setPlain (host, "Live Wet", 0.0f, 0, 1.5f);
    setPlain (host, "Live Preverb", 1, 0, 1);
    ASSERT_TRUE (playUntil ([&]
        { return host.instance->getLatencySamples() == kLatency120Quarter; }));
    const auto out = respond (kLatency120Quarter + 4096, 100);
    int peakAt = -1;
    float peak = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::abs (out[i]) > peak)
        {
            peak = std::abs (out[i]);
            peakAt = (int) i;
        }
    EXPECT_EQ (peakAt, 100 + kLatency120Quarter);
    EXPECT_NEAR (peak, 0.5f, 1.0e-4f); // (1 - mix) x Dry Amount
}

TEST_F (LiveHost, SwellRisesIntoTheDryHitAndStopsThere)
{
    setPlain (host, "Dry Amount", 0.0f, 0, 1);
    setPlain (host, "Live Preverb", 1, 0, 1);
    std::vector<float> out;
    // Wait for the kernel: until then only the (silent) dry path plays.
    ASSERT_TRUE (playUntil ([&]
        {
        out = respond (kLatency120Quarter + 8192, 0);
        double e = 0;
        for (float x : out)
            e += (double) x * x;
        return e > 1.0e-4; }));
    double before = 0, after = 0;
    for (size_t i = 0; i < out.size(); ++i)
        ((int) i <= kLatency120Quarter ? before : after) += (double) out[i] * out[i];
    EXPECT_LT (after, before * 1.0e-3); // nothing of the swell follows the hit
    // The swell grows towards the hit (it ends the 2048-sample lead of the
    // latency formula before it): its last quarter carries most of its energy.
    double lastQuarter = 0;
    for (int i = kLatency120Quarter - 2048 - 24000 / 4; i <= kLatency120Quarter; ++i)
        lastQuarter += (double) out[(size_t) i] * out[(size_t) i];
    EXPECT_GT (lastQuarter, 0.5 * before);
}

// A host that does not run plug-ins while stopped changes a setting from its
// own controls and starts an export with a call without samples: the latency
// it reads right after that call is already the new one, before any kernel
// is built. The calls come on an audio thread of their own, as in a host.
TEST_F (LiveHost, LatencyIsNewRightAfterAnEmptyCallThatSwitchedLivePreverb)
{
    head.playing = false;
    juce::AudioBuffer<float> block (2, kBlock), empty (2, 0);
    const auto onAudioThread = [&] (juce::AudioBuffer<float>& buffer)
    { std::thread ([&]
          { host.instance->processBlock (buffer, midi); })
          .join(); };
    block.clear();
    onAudioThread (block);
    ASSERT_EQ (componentLatency (*host.instance), 0);

    struct Step
    {
        const char* name;
        float plain, minimum, maximum;
        int latency;
    };
    const Step steps[] = {
        { "Live Preverb", 1, 0, 1, kLatency120Quarter },
        { "Time", 4, 0, 7, 48000 + 1204 + 2047 }, // "1/2"
        { "Live Preverb", 0, 0, 1, 0 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        setPlain (host, s.name, s.plain, s.minimum, s.maximum);
        onAudioThread (empty);
        EXPECT_EQ (componentLatency (*host.instance), s.latency);
    }
}

TEST_F (LiveHost, LatencyFollowsLiveTimeAndTempo)
{
    setPlain (host, "Live Preverb", 1, 0, 1);
    ASSERT_TRUE (playUntil ([&]
        { return host.instance->getLatencySamples() == kLatency120Quarter; }));
    setPlain (host, "Time", 4, 0, 7); // "1/2"
    EXPECT_TRUE (playUntil ([&]
        { return host.instance->getLatencySamples() == 48000 + 1204 + 2047; }));
    head.bpm = 96.0; // a held tempo change: 1/2 at 96 BPM
    EXPECT_TRUE (playUntil ([&]
        { return host.instance->getLatencySamples() == 60000 + 1204 + 2047; }));
    setPlain (host, "Live Preverb", 0, 0, 1);
    EXPECT_TRUE (playUntil ([&]
        { return host.instance->getLatencySamples() == 0; },
        5000));
}

namespace
{
// A host that bounces or prefetches as fast as the machine allows while it
// tells the plug-in it plays in real time, against a flagged offline render.
struct AheadCase
{
    const char* name;
    int prepared; // the block size the host announces
    int block; // the blocks it sends
};

// Loads the plug-in playing at 120 BPM with Live Preverb on: Velvet Hall, a
// quarter-note kernel, the swell alone. Not yet prepared.
bool loadLivePreverb (HostedRevenant& host, TestPlayHead& head, int maxBlock, bool flaggedOffline)
{
    if (! host.load (kRate, maxBlock))
    {
        ADD_FAILURE() << host.error;
        return false;
    }
    head.bpm = 120.0;
    head.playing = true;
    host.instance->setPlayHead (&head);
    host.instance->setNonRealtime (flaggedOffline);
    setPlain (host, "Reverb Flavor", 1, 0, 5);
    setPlain (host, "Time", 3, 0, 7);
    setPlain (host, "Mix", 1.0f, 0, 1);
    setPlain (host, "Live Preverb", 1, 0, 1);
    return true;
}

std::vector<float> bounceImpulseTrain (const AheadCase& c, bool flaggedOffline, int seconds)
{
    HostedRevenant host;
    TestPlayHead head;
    if (! loadLivePreverb (host, head, c.prepared, flaggedOffline))
        return {};
    host.instance->prepareToPlay (kRate, c.prepared);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buf (2, c.block);
    // Real-time playback of silence until the kernel is in...
    for (int ms = 0; ms < 30000 && host.instance->getLatencySamples() != kLatency120Quarter; ms += 10)
    {
        for (int done = 0; done < 480; done += c.block)
        {
            buf.clear();
            host.instance->processBlock (buf, midi);
        }
        rvtest::pumpMessages(); // the latency reaches the host from the message thread
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_EQ (host.instance->getLatencySamples(), kLatency120Quarter);
    // ...then stop, and bounce an impulse a second as fast as possible.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const int total = seconds * (int) kRate;
    std::vector<float> out ((size_t) total);
    for (int start = 0; start < total; start += c.block)
    {
        buf.clear();
        for (int i = 0; i < c.block; ++i)
            if ((start + i) % (int) kRate == 0)
                for (int ch = 0; ch < 2; ++ch)
                    buf.setSample (ch, i, 1.0f);
        host.instance->processBlock (buf, midi);
        for (int i = 0; i < c.block && start + i < total; ++i)
            out[(size_t) (start + i)] = buf.getSample (0, i);
    }
    rvtest::pumpMessages();
    return out;
}
} // namespace

TEST (LiveHostAheadOfRealTime, BounceFlaggedRealTimeMatchesTheOfflineRender)
{
    // (A VST3 host never sends more than it announced: the oversized block is
    // tried on the processor itself.)
    const AheadCase cases[] = { { "block 64", 64, 64 }, { "block 512", 512, 512 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto offline = bounceImpulseTrain (c, true, 6);
        const auto ahead = bounceImpulseTrain (c, false, 6);
        ASSERT_EQ (offline.size(), ahead.size());
        double energy = 0.0, diff = 0.0;
        for (size_t i = 0; i < offline.size(); ++i)
        {
            energy += (double) offline[i] * offline[i];
            diff += (double) (offline[i] - ahead[i]) * (offline[i] - ahead[i]);
        }
        ASSERT_GT (energy, 0.1); // the swells are there
        // Each second's swell is whole: no far fragment left silent.
        for (int s = 0; s + 1 < 6; ++s)
        {
            double e0 = 0.0, e1 = 0.0;
            for (int i = s * (int) kRate; i < (s + 1) * (int) kRate; ++i)
            {
                e0 += (double) offline[(size_t) i] * offline[(size_t) i];
                e1 += (double) ahead[(size_t) i] * ahead[(size_t) i];
            }
            EXPECT_NEAR (e1, e0, 1.0e-6 * e0) << "second " << s;
        }
        EXPECT_LT (std::sqrt (diff / energy), 1.0e-6);
    }
}

// A host that exports straight after preparing the plug-in, with no real-time
// playback in between, runs far ahead of the render thread: the first
// seconds of the export must have their swells all the same, whether the
// plug-in was just loaded or prepared again for the export.
TEST (LiveHostAheadOfRealTime, ExportStraightAfterPreparingHasEverySwell)
{
    const auto bounce = [] (bool preparedBefore, bool waitForKernel)
    {
        HostedRevenant host;
        TestPlayHead head;
        std::vector<double> energy (3, 0.0);
        if (! loadLivePreverb (host, head, kBlock, true))
            return energy;
        if (preparedBefore)
        {
            host.instance->prepareToPlay (kRate, kBlock);
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
            host.instance->releaseResources();
        }
        host.instance->prepareToPlay (kRate, kBlock);
        if (waitForKernel)
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buf (2, kBlock);
        const int total = 3 * (int) kRate;
        for (int start = 0; start < total; start += kBlock)
        {
            buf.clear();
            for (int i = 0; i < kBlock; ++i)
                if ((start + i) % (int) kRate == 0)
                    for (int ch = 0; ch < 2; ++ch)
                        buf.setSample (ch, i, 1.0f);
            host.instance->processBlock (buf, midi);
            for (int i = 0; i < kBlock && start + i < total; ++i)
                energy[(size_t) ((start + i) / (int) kRate)] += (double) buf.getSample (0, i) * buf.getSample (0, i);
        }
        // The latency reaches the host from the message thread.
        for (int ms = 0; ms < 2000 && host.instance->getLatencySamples() != kLatency120Quarter; ms += 10)
        {
            rvtest::pumpMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        EXPECT_EQ (host.instance->getLatencySamples(), kLatency120Quarter);
        return energy;
    };

    const auto settled = bounce (false, true);
    ASSERT_GT (settled[0], 0.1);
    for (bool preparedBefore : { false, true })
    {
        SCOPED_TRACE (preparedBefore ? "prepared again for the export" : "just loaded");
        const auto straight = bounce (preparedBefore, false);
        for (size_t s = 0; s < settled.size(); ++s)
            EXPECT_NEAR (straight[s], settled[s], 1.0e-6 * settled[s]) << "second " << s;
    }
}

namespace
{
// Energy of each second of `seconds` seconds of one impulse a second, run
// through the hosted plug-in as fast as the machine allows.
std::vector<double> impulseTrainEnergies (HostedRevenant& host, int block, int seconds)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buf (2, block);
    std::vector<double> energy ((size_t) seconds, 0.0);
    const int total = seconds * (int) kRate;
    for (int start = 0; start < total; start += block)
    {
        buf.clear();
        for (int i = 0; i < block; ++i)
            if ((start + i) % (int) kRate == 0)
                for (int ch = 0; ch < 2; ++ch)
                    buf.setSample (ch, i, 1.0f);
        host.instance->processBlock (buf, midi);
        for (int i = 0; i < block && start + i < total; ++i)
            energy[(size_t) ((start + i) / (int) kRate)] += (double) buf.getSample (0, i) * buf.getSample (0, i);
    }
    return energy;
}

// How a host gets Live Preverb on for a bounce it starts at once.
enum class SwitchedOn
{
    beforePreparing, // the session had it on (the reference)
    byParameterAfterPreparing, // a preset or automation at the start of the bounce
    byStateLoadAfterPreparing // the host restores a session and renders straight away
};

struct Bounce
{
    std::vector<double> energy;
    int latencyBeforeSwitch = -1, latencyAfterSwitch = -1, latencyAtEnd = -1;
};

Bounce bounceRightAfterSwitchingOn (SwitchedOn how, int block, bool flaggedOffline, const juce::MemoryBlock& liveSession)
{
    constexpr int kSeconds = 12;
    Bounce result;
    HostedRevenant host;
    TestPlayHead head;
    if (! loadLivePreverb (host, head, block, flaggedOffline))
        return result;
    if (how != SwitchedOn::beforePreparing)
        setPlain (host, "Live Preverb", 0, 0, 1);
    host.instance->prepareToPlay (kRate, block);
    result.latencyBeforeSwitch = host.instance->getLatencySamples();
    if (how == SwitchedOn::byParameterAfterPreparing)
        setPlain (host, "Live Preverb", 1, 0, 1);
    if (how == SwitchedOn::byStateLoadAfterPreparing)
        host.instance->setStateInformation (liveSession.getData(), (int) liveSession.getSize());
    result.latencyAfterSwitch = host.instance->getLatencySamples();
    result.energy = impulseTrainEnergies (host, block, kSeconds);
    rvtest::pumpMessages(); // the host hears of a latency change on its message thread
    result.latencyAtEnd = host.instance->getLatencySamples();
    return result;
}
} // namespace

// Live Preverb switched on just before a bounce that runs far ahead of the
// render thread, by a parameter or by restoring a session: every swell is
// there, as when the session had it on all along, and the host reads the
// kernel's latency. Flagged real time, the audio thread can wait for the
// kernel only once the host's lead shows (from its third block on), so the
// first swell may miss its quiet start: that second is compared loosely.
TEST (LiveHostAheadOfRealTime, LivePreverbSwitchedOnRightBeforeABounceHasEverySwell)
{
    juce::MemoryBlock liveSession;
    {
        HostedRevenant source;
        TestPlayHead head;
        ASSERT_TRUE (loadLivePreverb (source, head, kBlock, false));
        source.instance->getStateInformation (liveSession);
    }
    for (int block : { 64, 512 })
    {
        const auto reference = bounceRightAfterSwitchingOn (SwitchedOn::beforePreparing, block, true, liveSession);
        ASSERT_EQ (reference.energy.size(), 12u);
        ASSERT_GT (reference.energy[1], 0.1); // the swells are there
        struct Case
        {
            const char* name;
            SwitchedOn how;
            bool flaggedOffline;
            double firstSecondTolerance;
        };
        const Case cases[] = {
            { "parameter, flagged offline", SwitchedOn::byParameterAfterPreparing, true, 1.0e-6 },
            { "parameter, flagged real time", SwitchedOn::byParameterAfterPreparing, false, 1.0e-2 },
            { "state load, flagged real time", SwitchedOn::byStateLoadAfterPreparing, false, 1.0e-6 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", block " + juce::String (block));
            const auto b = bounceRightAfterSwitchingOn (c.how, block, c.flaggedOffline, liveSession);
            ASSERT_EQ (b.energy.size(), reference.energy.size());
            EXPECT_NEAR (b.energy[0], reference.energy[0], c.firstSecondTolerance * reference.energy[0]);
            for (size_t s = 1; s < b.energy.size(); ++s)
                EXPECT_NEAR (b.energy[s], reference.energy[s], 1.0e-6 * reference.energy[s]) << "second " << s;
            EXPECT_EQ (b.latencyBeforeSwitch, 0); // Live Preverb was off
            if (c.how == SwitchedOn::byStateLoadAfterPreparing)
                EXPECT_EQ (b.latencyAfterSwitch, kLatency120Quarter);
            EXPECT_EQ (b.latencyAtEnd, kLatency120Quarter);
        }
    }
}
