#include "PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace
{
void setParam (RevenantProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A processor running Live Preverb on a host transport of the test's own.
struct LiveRig
{
    RevenantProcessor p;
    TestPlayHead head;
    juce::MidiBuffer midi;
    double rate;
    int block;

    LiveRig (double sampleRate, int blockSize, double bpm)
        : rate (sampleRate), block (blockSize)
    {
        head.bpm = bpm;
        head.playing = true;
        p.setPlayHead (&head);
        p.prepareToPlay (rate, block);
        juce::AudioBuffer<float> silence (2, block);
        silence.clear();
        p.processBlock (silence, midi); // publishes the tempo
    }

    // Plays silence for about `ms` milliseconds of wall time while the render
    // thread works; stops early once `done` holds.
    template <typename Done>
    bool runFor (int ms, Done&& done)
    {
        for (int i = 0; i < ms / 10; ++i)
        {
            if (done())
                return true;
            juce::AudioBuffer<float> silence (2, block);
            silence.clear();
            p.processBlock (silence, midi);
            rvtest::pumpMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return done();
    }

    // Waits (bounded) for the render thread to install a kernel of `length`.
    bool waitForKernel (int length)
    {
        return runFor (20000, [&]
            { return p.liveStage.live.installedLength() == length && ! p.liveStage.live.kernelPending(); });
    }

    // The render thread posts the new latency after installing a kernel, so the
    // message may come a moment after the kernel: waits (bounded) for it.
    bool waitForLatency (int expected)
    {
        return runFor (20000, [&]
            { return p.getLatencySamples() == expected; });
    }

    // Runs `input` (mono, copied to both channels) through processBlock.
    std::vector<float> run (const std::vector<float>& input)
    {
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buf (2, block);
        for (size_t start = 0; start < input.size(); start += (size_t) block)
        {
            const int n = (int) juce::jmin ((size_t) block, input.size() - start);
            juce::AudioBuffer<float> view (buf.getArrayOfWritePointers(), 2, 0, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    view.setSample (c, i, input[start + (size_t) i]);
            p.processBlock (view, midi);
            for (int i = 0; i < n; ++i)
                out[start + (size_t) i] = view.getSample (0, i);
        }
        return out;
    }
};
} // namespace

TEST (LiveStage, KernelLengthAndLatencyFollowTheTempo)
{
    LiveRig rig (48000.0, 512, 120.0);
    setParam (rig.p, "live_time", 3); // "1/4"
    setParam (rig.p, "live_feel", 0);
    setParam (rig.p, "live_mode", 1);
    EXPECT_EQ (rig.p.liveStage.liveKernelLengthNow(), 24000);
    ASSERT_TRUE (rig.waitForKernel (24000));
    EXPECT_TRUE (rig.waitForLatency (24000 + 1204 + 2047)) << rig.p.getLatencySamples();

    // A new length (live_time) changes the latency the host is told.
    setParam (rig.p, "live_time", 4); // "1/2"
    ASSERT_TRUE (rig.waitForKernel (48000));
    EXPECT_TRUE (rig.waitForLatency (48000 + 1204 + 2047)) << rig.p.getLatencySamples();

    // Switching Live Preverb off reports no latency.
    setParam (rig.p, "live_mode", 0);
    rig.p.pushLiveLatencyIfChanged();
    EXPECT_EQ (rig.p.getLatencySamples(), 0);
}

TEST (LiveStage, TempoWatchIgnoresDriftAndFollowsARealChange)
{
    LiveRig rig (48000.0, 512, 120.0);
    setParam (rig.p, "live_mode", 1);
    ASSERT_TRUE (rig.waitForKernel (24000));
    rig.head.bpm = 121.2; // 1 %: no rebuild
    rig.runFor (1500, []
        { return false; }); // several 250 ms wakes
    EXPECT_EQ (rig.p.liveStage.live.installedLength(), 24000);
    rig.head.bpm = 116.4; // 3 % slower: a longer kernel
    const int expected = (int) (60.0 / 116.4 * 1.0 * 48000.0);
    EXPECT_TRUE (rig.waitForKernel (expected));
}

TEST (LiveStage, WithBothFlavorsOffOnlyTheDelayedDryPasses)
{
    LiveRig rig (48000.0, 256, 120.0);
    setParam (rig.p, "reverb_flavor", 0);
    setParam (rig.p, "delay_flavor", 0);
    setParam (rig.p, "mix", 0.25f);
    setParam (rig.p, "live_mode", 1);
    ASSERT_TRUE (rig.waitForKernel (24000));
    const int latency = 24000 + 1204 + 2047;
    std::vector<float> in ((size_t) latency + 4096, 0.0f);
    in[100] = 1.0f;
    const auto out = rig.run (in);
    for (size_t i = 0; i < out.size(); ++i)
    {
        if ((int) i == 100 + latency)
            EXPECT_NEAR (out[i], 0.75f, 1.0e-4f); // dry gain (1 - mix) x live_dry
        else
            ASSERT_NEAR (out[i], 0.0f, 1.0e-4f) << i;
    }
}

TEST (LiveStage, NoPlayHeadTempoJumpsAndRateChangesStayFinite)
{
    LiveRig rig (44100.0, 333, 120.0);
    setParam (rig.p, "reverb_flavor", 1);
    setParam (rig.p, "live_mode", 1);
    std::vector<float> sine (44100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (0.05 * (double) i);
    for (double bpm : { 0.0, std::numeric_limits<double>::quiet_NaN(), 999.0, 60.0 })
    {
        rig.head.bpm = bpm;
        for (float x : rig.run (sine))
            ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 1.0f);
    }
    rig.p.setPlayHead (nullptr);
    rig.p.prepareToPlay (96000.0, 1024);
    for (float x : rig.run (sine))
        ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 1.0f);
    // Without a play head the tempo is 120: once that kernel is in, the host's
    // latency and the dry delay actually applied agree.
    ASSERT_TRUE (rig.waitForKernel (rig.p.liveStage.liveKernelLengthNow()));
    const int latency = 48000 + rig.p.liveStage.livePitch.getLatency() + 2047;
    EXPECT_TRUE (rig.waitForLatency (latency)) << rig.p.getLatencySamples();
    EXPECT_EQ (rig.p.liveStage.live.instance (rig.p.liveStage.live.activeIndex()).getDryDelay(), latency);
}

// A host that sends more than it announced, as fast as the machine allows,
// without saying it renders offline: the processor works in chunks of the
// announced size, and Live Preverb's result is the offline render's.
TEST (LiveStage, OversizedBlocksAheadOfRealTimeMatchTheOfflineRender)
{
    constexpr int announced = 512, sent = 4096, length = 96000; // one bar at 120 BPM
    std::vector<float> outs[2];
    uint64_t late[2] {};
    for (int offline = 0; offline < 2; ++offline)
    {
        LiveRig rig (48000.0, announced, 120.0);
        rig.p.setNonRealtime (offline == 1);
        setParam (rig.p, "live_time", 5); // "1 bar"
        setParam (rig.p, "mix", 1.0f);
        setParam (rig.p, "live_mode", 1);
        ASSERT_TRUE (rig.waitForKernel (length));
        std::this_thread::sleep_for (std::chrono::milliseconds (500)); // the host stops, then bounces

        const int total = 3 * 48000;
        auto& out = outs[offline];
        out.resize ((size_t) total);
        juce::AudioBuffer<float> buf (2, sent);
        for (int start = 0; start < total; start += sent)
        {
            buf.clear();
            for (int i = 0; i < sent; ++i)
                if ((start + i) % 24000 == 0)
                    for (int c = 0; c < 2; ++c)
                        buf.setSample (c, i, 1.0f);
            rig.p.processBlock (buf, rig.midi);
            for (int i = 0; i < sent && start + i < total; ++i)
                out[(size_t) (start + i)] = buf.getSample (0, i);
        }
        late[offline] = rig.p.liveStage.live.lateCycles();
    }
    EXPECT_EQ (late[0], 0u);
    double energy = 0.0, diff = 0.0;
    for (size_t i = 0; i < outs[0].size(); ++i)
    {
        energy += (double) outs[1][i] * outs[1][i];
        diff += (double) (outs[0][i] - outs[1][i]) * (outs[0][i] - outs[1][i]);
    }
    ASSERT_GT (energy, 0.1);
    // Two processors build their kernels apart: rounding may differ, a silent
    // fragment would not be near this.
    EXPECT_LT (std::sqrt (diff / energy), 1.0e-6);
}

// A host that loads a session or a preset and renders at once: the kernel is
// installed, and the latency it reads is the kernel's, before the load returns.
TEST (LiveStage, StateAndPresetLoadsInstallTheKernelBeforeReturning)
{
    juce::MemoryBlock halfNoteSession;
    {
        RevenantProcessor source;
        setParam (source, "reverb_flavor", 1);
        setParam (source, "live_time", 4); // "1/2"
        setParam (source, "live_mode", 1);
        source.getStateInformation (halfNoteSession);
    }
    LiveRig rig (48000.0, 512, 120.0);
    ASSERT_EQ (rig.p.liveStage.live.installedLength(), -1); // Live Preverb off
    struct Load
    {
        const char* name;
        std::function<void()> run;
        int kernelLength;
    };
    const Load loads[] = {
        { "session with 1/2", [&]
            { rig.p.setStateInformation (halfNoteSession.getData(), (int) halfNoteSession.getSize()); },
            48000 },
        { "preset Vocal Lift (1/4)", [&]
            {
                int index = -1;
                for (int i = 0; i < (int) rig.p.session.presets.size(); ++i)
                    if (rig.p.session.presets[(size_t) i].name == "Vocal Lift")
                        index = i;
                EXPECT_TRUE (rig.p.session.loadPreset (index));
            },
            24000 },
    };
    for (const auto& load : loads)
    {
        SCOPED_TRACE (load.name);
        load.run();
        EXPECT_EQ (rig.p.liveStage.live.installedLength(), load.kernelLength);
        EXPECT_TRUE (rig.p.liveStage.live.kernelReady());
        EXPECT_EQ (rig.p.getLatencySamples(), load.kernelLength + 1204 + 2047);
    }
}
