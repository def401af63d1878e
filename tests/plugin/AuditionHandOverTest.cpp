#include "core/AuditionPlayer.h"

#include <gtest/gtest.h>

#include <thread>

// Refilling the clip must wait until the audio thread has let go of it.
TEST (AuditionHandOver, StopAndWaitReturnsOnceTheAudioThreadHasFadedOut)
{
    AuditionPlayer player;
    player.prepare (48000.0);
    juce::AudioBuffer<float> clip (2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (c, i, 0.5f);
    ASSERT_TRUE (player.play (AuditionPlayer::kindForwardTail, clip, clip.getNumSamples()));

    std::atomic<bool> run { true };
    std::atomic<int> blocksAfterStop { 0 };
    std::thread audio ([&]
        {
        juce::AudioBuffer<float> buf (2, 64);
        while (run.load())
        {
            buf.clear();
            // Read before the block: a fade may end within it.
            const bool stopping = player.auditionStopping.load();
            player.process (buf.getArrayOfWritePointers(), 2, 64);
            if (stopping)
                ++blocksAfterStop;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        } });
    std::this_thread::sleep_for (std::chrono::milliseconds (20)); // playing now
    ASSERT_TRUE (player.isPlaying());
    player.stopAndWait (5000);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_GT (blocksAfterStop.load(), 0); // the audio side ran the fade-out itself
    run = false;
    audio.join();

    // The clip can now be refilled: the next blocks leave the host signal alone.
    player.getClipBuffer().clear();
    juce::AudioBuffer<float> host (2, 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            host.setSample (c, i, 0.25f);
    player.process (host.getArrayOfWritePointers(), 2, 64);
    EXPECT_FLOAT_EQ (host.getSample (0, 63), 0.25f);
}
