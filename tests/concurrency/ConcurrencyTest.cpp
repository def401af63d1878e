#include "PluginProcessor.h"
#include "plugin/VaultTestSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

// Renders on the render thread while the message thread imports, prints,
// exports and edits, and the audio thread plays; then the processor is
// destroyed in the middle of a render. Built with ThreadSanitizer by
// scripts/tsan, where any data race fails the run.
TEST (Concurrency, RenderImportExportEditAndTeardownTogether)
{
    vaulttest::ScratchDir scratch;
    setVaultBaseDirOverride (scratch / "base");
    const auto source = scratch / "source.wav";
    const auto other = scratch / "other.wav";
    ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 2 " + vaulttest::quoted (source) + " synth 4 pinknoise vol 0.3"));
    ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 1 " + vaulttest::quoted (other) + " synth 2 sine 300"));

    {
        auto p = std::make_unique<RevenantProcessor>();
        for (auto [id, v] : { std::pair { "reverb_flavor", 0.2f }, std::pair { "delay_flavor", 0.5f }, std::pair { "tail_type", 0.4f } })
            p->parameters.getParameter (id)->setValueNotifyingHost (v);
        p->prepareToPlay (48000.0, 256);
        ASSERT_NE (p->vault.importToSlot (0, source, 0, 0), "");

        std::atomic<bool> stopAudio { false };
        std::thread audio ([&]
            {
            juce::AudioBuffer<float> buf (2, 256);
            juce::MidiBuffer midi;
            while (! stopAudio.load())
            {
                buf.clear();
                p->processBlock (buf, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        ASSERT_TRUE (std::isfinite (buf.getSample (c, i)));
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            } });

        juce::AudioBuffer<float> edited (2, (int) (48000 * 61));
        for (int round = 0; round < 3; ++round)
        {
            p->studio.requestRender (false);
            EXPECT_NE (p->vault.importToSlot (1 + round, other, 0, 0), "");
            p->studio.applyEdit (edited);
            p->studio.exportSwell();
            p->studio.printSwell();
            p->vault.clearSource (1 + round);
            rvtest::pumpMessages();
        }
        // A render is in flight when the processor goes.
        p->studio.requestRender (false);
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        stopAudio = true;
        audio.join();
        p.reset();
    }
    rvtest::pumpMessages(); // callbacks posted by the gone processor do nothing
    setVaultBaseDirOverride ({});
}

// Live Preverb: prepareToPlay builds the kernel itself while the render
// thread may be rebuilding it after a knob move; then the audio thread plays
// while knob moves make the render thread install new kernels; then the host
// prepares again. Any data race fails the run under ThreadSanitizer.
TEST (Concurrency, LiveKernelBuiltInPrepareBesideTheRenderThread)
{
    auto p = std::make_unique<RevenantProcessor>();
    const auto set = [&p] (const char* id, float v)
    { p->parameters.getParameter (id)->setValueNotifyingHost (v); };
    set ("reverb_flavor", 0.2f);
    set ("live_mode", 1.0f);

    const auto play = [&p] (int milliseconds, bool moveKnobs)
    {
        std::atomic<bool> stop { false };
        std::thread audio ([&]
            {
            juce::AudioBuffer<float> buf (2, 256);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                buf.clear();
                buf.setSample (0, 0, 1.0f);
                p->processBlock (buf, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        ASSERT_TRUE (std::isfinite (buf.getSample (c, i)));
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            } });
        for (int ms = 0; ms < milliseconds; ms += 50)
        {
            if (moveKnobs)
                p->parameters.getParameter ("live_time")->setValueNotifyingHost ((float) ((ms / 50) % 4) / 7.0f);
            rvtest::pumpMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        stop = true;
        audio.join();
    };

    p->prepareToPlay (48000.0, 256);
    EXPECT_GT (p->getLatencySamples(), 0); // the kernel is in as prepare returns
    play (600, true);
    p->releaseResources();
    set ("live_time", 5.0f / 7.0f); // the render thread rebuilds while the host prepares
    p->prepareToPlay (48000.0, 256);
    play (200, false);
    p.reset();
    rvtest::pumpMessages(); // latency callbacks posted by the gone processor do nothing
}
