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
            player.noteCallback (64, AuditionPlayer::nowNs());
            player.process (buf.getArrayOfWritePointers(), 2, 64);
            if (stopping)
                ++blocksAfterStop;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        } });
    std::this_thread::sleep_for (std::chrono::milliseconds (20)); // playing now
    ASSERT_TRUE (player.isPlaying());
    EXPECT_EQ (player.stopAndWait (5000), AuditionPlayer::Stop::fadedOut);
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

// Without an audio thread to fade it out, a stop completes at once: no
// callback since preparing, or none for far longer than a block.
TEST (AuditionHandOver, StopCompletesAtOnceWhenNoAudioCallbackRuns)
{
    const struct
    {
        const char* name;
        int64_t lastCallbackAgoNs; // -1: none since preparing
        AuditionPlayer::Stop expected;
    } cases[] = {
        { "no callback since preparing", -1, AuditionPlayer::Stop::atOnce },
        { "last callback a second ago", 1'000'000'000, AuditionPlayer::Stop::atOnce },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AuditionPlayer player;
        player.prepare (48000.0);
        juce::AudioBuffer<float> clip (2, 4800);
        clip.clear();
        ASSERT_TRUE (player.play (AuditionPlayer::kindSource, clip, clip.getNumSamples()));
        if (c.lastCallbackAgoNs >= 0)
            player.noteCallback (512, AuditionPlayer::nowNs() - c.lastCallbackAgoNs);
        EXPECT_EQ (player.stopAndWait(), c.expected);
        EXPECT_FALSE (player.isPlaying());
        EXPECT_FALSE (player.auditionStopping.load());
        EXPECT_EQ (player.stopAndWait(), AuditionPlayer::Stop::notPlaying);
    }
}
