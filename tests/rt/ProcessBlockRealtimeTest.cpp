#include "AllocationCounter.h"
#include "PluginProcessor.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace
{
// Drives processBlock like a host: varying block sizes, a moving and jumping
// transport, parameter automation between blocks. Only processBlock runs armed.
struct RealtimeDriver
{
    RevenantProcessor& p;
    TestPlayHead head;
    std::mt19937 rng { 1234 };
    long long allocations = 0, locks = 0;

    explicit RealtimeDriver (RevenantProcessor& proc)
        : p (proc) { p.setPlayHead (&head); }

    void automate()
    {
        auto& params = p.getParameters();
        for (int k = 0; k < 3; ++k)
        {
            auto* param = params[(int) (rng() % (unsigned) params.size())];
            // Live Preverb stays as the test set it.
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() == "live_mode")
                continue;
            param->setValue (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
        }
    }

    int pauseEvery = 0; // blocks between short sleeps that let the render thread work

    void run (int numBlocks, int maxBlock, int numChannels, double rate)
    {
        juce::AudioBuffer<float> buffer (numChannels, maxBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            automate();
            switch (b % 7)
            {
                case 0:
                    head.playing = ! head.playing;
                    break;
                case 1:
                    head.bpm = 60.0 + (double) (rng() % 180);
                    break;
                case 2:
                    head.loop = juce::AudioPlayHead::LoopPoints { 4.0, 8.0 };
                    break;
                case 3:
                    head.ppq = 7.9;
                    break; // about to wrap
                case 4:
                    head.ppq = 4.0;
                    break;
                case 5:
                    head.present = (b % 2) == 0;
                    break;
                default:
                    head.bpm = std::numeric_limits<double>::quiet_NaN();
                    break;
            }
            const int n = (int) (rng() % (unsigned) (maxBlock + 1));
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng));
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, 0, n);
            {
                rvtest::AllocationScope scope;
                p.processBlock (view, midi);
                allocations += scope.allocations() + scope.frees();
                locks += rvtest::locksTaken();
            }
            head.advance (n, rate);
            if (pauseEvery > 0 && b % pauseEvery == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (15));
        }
    }
};
} // namespace

TEST (Realtime, CounterSeesAllocationsAndLocks)
{
    // The instruments themselves must work, or the tests below prove nothing.
    rvtest::AllocationScope scope;
    auto* v = new std::vector<int> (10);
    std::mutex m;
    m.lock();
    m.unlock();
    delete v;
    EXPECT_GE (scope.allocations(), 2);
    EXPECT_GE (scope.frees(), 2);
    EXPECT_GE (rvtest::locksTaken(), 1);
}

TEST (Realtime, ProcessBlockNeitherAllocatesNorLocks)
{
    struct Case
    {
        double rate;
        int maxBlock;
        int channels;
    };
    for (auto c : { Case { 44100.0, 512, 2 }, Case { 48000.0, 64, 1 }, Case { 96000.0, 1024, 2 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.maxBlock) + ", channels " + juce::String (c.channels));
        RevenantProcessor p;
        p.prepareToPlay (c.rate, c.maxBlock);
        RealtimeDriver driver (p);
        driver.run (400, c.maxBlock, c.channels, c.rate);
        // Blocks larger than announced are split, still without allocating.
        driver.run (20, c.maxBlock * 3, c.channels, c.rate);
        EXPECT_EQ (driver.allocations, 0);
        EXPECT_EQ (driver.locks, 0);
    }
}

TEST (Realtime, LivePreverbStageNeitherAllocatesNorLocksWhileKernelsChange)
{
    RevenantProcessor p;
    for (auto [id, v] : { std::pair { "reverb_flavor", 0.2f }, std::pair { "live_mode", 1.0f } })
        p.parameters.getParameter (id)->setValueNotifyingHost (v);
    p.prepareToPlay (48000.0, 256);
    RealtimeDriver driver (p);
    driver.pauseEvery = 8; // kernels are rebuilt and handed over while blocks run
    driver.run (600, 256, 2, 48000.0);
    EXPECT_EQ (driver.allocations, 0);
    EXPECT_EQ (driver.locks, 0);
    EXPECT_GT (p.liveStage.live.installedLength(), 0); // the hand-over really happened during the run
}

// The host switches Live Preverb on from its audio thread (a VST3 or LV2
// parameter change arrives inside the audio callback), then changes the
// kernel's length. In real time the audio thread never waits for the kernel;
// ahead of real time it waits for the new one; neither the switch (which
// wakes the render thread) nor either block allocates or locks.
TEST (Realtime, KernelAskedForFromTheAudioThreadWaitsOnlyAheadOfRealTime)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    RevenantProcessor p;
    p.parameters.getParameter ("reverb_flavor")->setValueNotifyingHost (0.2f);
    p.parameters.getParameter ("live_mode")->setValueNotifyingHost (0.0f);
    p.prepareToPlay (rate, block);
    TestPlayHead head;
    p.setPlayHead (&head);
    const juce::String liveMode ("live_mode"), liveTime ("live_time");
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    long long allocations = 0, locks = 0;
    const auto runBlock = [&] (const juce::String* change, float value)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        rvtest::AllocationScope scope;
        if (change != nullptr)
            p.dispatchParameter (*change, value);
        p.processBlock (buffer, midi);
        allocations += scope.allocations() + scope.frees();
        locks += rvtest::locksTaken();
    };

    // Real time: a block every 5.3 ms for 1.5 s; the kernel comes when it is built.
    const auto period = std::chrono::microseconds ((int) (1.0e6 * block / rate));
    auto next = std::chrono::steady_clock::now();
    for (int b = 0; b < (int) (1.5 * rate / block); ++b)
    {
        runBlock (b == 10 ? &liveMode : nullptr, 1.0f);
        next += period;
        std::this_thread::sleep_until (next);
    }
    EXPECT_EQ (p.liveStage.kernelWaits(), 0u);
    const int quarter = p.liveStage.live.installedLength();
    EXPECT_GT (quarter, 0);

    // Ahead of real time: "1/2" asked for, then blocks as fast as they go.
    runBlock (&liveTime, 4.0f);
    for (int b = 0; b < 4000 && p.liveStage.live.installedLength() != 2 * quarter; ++b)
        runBlock (nullptr, 0.0f);
    EXPECT_GT (p.liveStage.kernelWaits(), 0u);
    EXPECT_EQ (p.liveStage.live.installedLength(), 2 * quarter);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}
