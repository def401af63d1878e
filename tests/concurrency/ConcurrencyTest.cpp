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
