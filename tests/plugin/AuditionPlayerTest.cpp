/*
 * Plays short clips through AuditionPlayer and compares the output with gain ramps worked out by
 * hand. Each test calls prepare first, since that sizes the clip buffer, then fills the clip,
 * starts it and runs blocks through process. The expected sound is a crossfade: at gain w, a
 * sample is w times the clip plus 1 - w times the host signal.
 */
#include "core/AuditionPlayer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kFadeIn = 240; // 5 ms
constexpr int kFadeOut = 720; // 15 ms
constexpr int kEndFade = 480; // 10 ms

// The right channel holds the negated value, so swapped channels show up whenever the host signal
// is not zero.
struct Output
{
    std::vector<float> left, right;
    explicit Output (int n, float value = 0.0f)
        : left ((size_t) n, value), right ((size_t) n, -value) {}
    float* ch[2] { nullptr, nullptr };
    float* const* channels()
    {
        ch[0] = left.data();
        ch[1] = right.data();
        return ch;
    }
};

void fillClip (AuditionPlayer& player, int length, float l, float r)
{
    auto& clip = player.getClipBuffer();
    for (int i = 0; i < length; ++i)
    {
        clip.setSample (0, i, l);
        clip.setSample (1, i, r);
    }
}
} // namespace

TEST (AuditionPlayer, FadesInOverFiveMillisecondsAndOutAtTheClipEnd)
{
    AuditionPlayer player;
    player.prepare (kRate);
    const int length = 4800;
    fillClip (player, length, 1.0f, -0.5f);
    ASSERT_TRUE (player.start (AuditionPlayer::kindSource, length));

    Output out (length + 256);
    // Odd block sizes: the fades must not depend on where blocks split.
    for (int pos = 0; pos < length + 256;)
    {
        const int n = std::min (333, length + 256 - pos);
        float* chans[] = { out.left.data() + pos, out.right.data() + pos };
        player.process (chans, 2, n);
        pos += n;
    }

    for (int i = 0; i < length; ++i)
    {
        // Sample 0 already has gain 1/240 and sample 239 reaches 1. The end fade starts at sample
        // 4320, where (4800 - 4320) / 480 is 1, and leaves 1/480 on the last sample, 4799.
        const double fadeIn = std::min ((i + 1) / (double) kFadeIn, 1.0);
        const double endFade = (length - i) / (double) kEndFade;
        const double w = std::min (fadeIn, endFade);
        ASSERT_NEAR (out.left[(size_t) i], w, 1e-4) << i;
        ASSERT_NEAR (out.right[(size_t) i], -0.5 * w, 1e-4) << i;
    }
    EXPECT_LT (out.left[kFadeIn - 2], 1.0f);
    EXPECT_FLOAT_EQ (out.left[kFadeIn + 10], 1.0f);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.auditionPos.load(), length);
    for (int i = length; i < length + 256; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f);
}

TEST (AuditionPlayer, ClipShorterThanTheBlockStopsInsideIt)
{
    AuditionPlayer player;
    player.prepare (kRate);
    // Shorter than the 480-sample end fade, so the clip never reaches full gain: at sample 50 the
    // gain is 50/480, about 0.104, and the left output about 0.474 instead of 0.5.
    fillClip (player, 100, 0.25f, 0.25f);
    ASSERT_TRUE (player.start (AuditionPlayer::kindPrintedSwell, 100));

    Output out (512, 0.5f);
    player.process (out.channels(), 2, 512);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.auditionPos.load(), 100);
    EXPECT_EQ (player.auditionGain.load(), 0.0f);
    EXPECT_NE (out.left[50], 0.5f); // the clip was mixed in
    for (int i = 100; i < 512; ++i)
    {
        ASSERT_EQ (out.left[(size_t) i], 0.5f) << i;
        ASSERT_EQ (out.right[(size_t) i], -0.5f) << i;
    }

    // Once stopped, blocks pass untouched and a new clip may be started.
    Output next (64, 0.75f);
    player.process (next.channels(), 2, 64);
    EXPECT_EQ (next.left[0], 0.75f);
    EXPECT_TRUE (player.start (AuditionPlayer::kindSource, 100));
}

TEST (AuditionPlayer, StopFadesToSilenceOverFifteenMilliseconds)
{
    AuditionPlayer player;
    player.prepare (kRate);
    fillClip (player, 48000, 1.0f, 1.0f);
    ASSERT_TRUE (player.start (AuditionPlayer::kindForwardTail, 48000));
    EXPECT_FALSE (player.start (AuditionPlayer::kindSource, 10)); // refused while playing

    Output warmup (1000);
    // 1000 samples are past the fade-in and far from the clip's end, so the stop fade starts from
    // a gain of exactly 1.
    player.process (warmup.channels(), 2, 1000);
    ASSERT_EQ (player.auditionGain.load(), 1.0f);

    player.stop();
    Output out (2048, 0.5f); // the host signal comes back as the clip fades
    player.process (out.channels(), 2, 2048);
    // At i = 359 the gain is 0.5 and the output 0.5 + 0.25 = 0.75. Samples 719 and 720, where the
    // ramp lands on zero, are in neither loop, which leaves room for rounding in its last step.
    for (int i = 0; i < kFadeOut - 1; ++i)
    {
        const double w = 1.0 - (i + 1) / (double) kFadeOut;
        ASSERT_NEAR (out.left[(size_t) i], w + 0.5 * (1.0 - w), 1e-4) << i;
    }
    EXPECT_FALSE (player.isPlaying());
    EXPECT_FALSE (player.auditionStopping.load());
    for (int i = kFadeOut + 1; i < 2048; ++i)
    {
        ASSERT_EQ (out.left[(size_t) i], 0.5f) << i;
        ASSERT_EQ (out.right[(size_t) i], -0.5f) << i;
    }
}

TEST (AuditionPlayer, MonoOutputUsesOnlyTheFirstChannelAndPlayCopiesMonoToBoth)
{
    AuditionPlayer player;
    player.prepare (kRate);
    juce::AudioBuffer<float> mono (1, 2000);
    for (int i = 0; i < 2000; ++i)
        mono.setSample (0, i, 0.5f);
    ASSERT_TRUE (player.play (AuditionPlayer::kindLivePreview, mono, 2000));
    EXPECT_EQ (player.getClipBuffer().getSample (1, 1999), 0.5f);
    EXPECT_EQ (player.auditionKind.load(), AuditionPlayer::kindLivePreview);

    std::vector<float> left (512, 0.0f);
    float* chans[] = { left.data() };
    player.process (chans, 1, 512);
    // Sample 400 lies between the end of the fade-in at 240 and the start of the end fade at 1520,
    // so the clip is at full level.
    EXPECT_NEAR (left[400], 0.5f, 1e-6);
    EXPECT_EQ (player.auditionPos.load(), 512);
}

TEST (AuditionPlayer, PrepareStopsAndSizesTheClip)
{
    AuditionPlayer player;
    player.prepare (kRate);
    // 60 seconds at the prepared rate plus 8 samples: 48000 * 60 + 8 here, 44100 * 60 + 8 below.
    EXPECT_EQ (player.getCapacity(), 2880008);
    EXPECT_FALSE (player.start (AuditionPlayer::kindSource, 0));
    ASSERT_TRUE (player.start (AuditionPlayer::kindSource, 10000000)); // clamped to the buffer
    EXPECT_EQ (player.auditionLength.load(), 2880008);
    player.prepare (44100.0);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.getCapacity(), 2646008);
}
