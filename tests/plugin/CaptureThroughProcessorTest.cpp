/*
 * Runs a one-bar capture through the whole processor: a test play head supplies the song position,
 * processBlock feeds the capture, and the studio then commits the finished take to a source slot
 * and a file. The commit comes after captureFinished is set, and hands over a take once.
 */
#include "PluginProcessor.h"
#include "VaultTestSupport.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

namespace
{
// A ramp that repeats every 977 samples, which does not divide the 480-sample block, so a take
// shifted by a few samples or a whole block fails the comparison.
float inputAt (int64_t n) { return (float) (n % 977) / 977.0f - 0.5f; }
} // namespace

TEST (CaptureThroughProcessor, OneBarArmedMidBarRecordsTheNextBarIntoTheActiveSource)
{
    vaulttest::ScratchDir scratch;
    setVaultBaseDirOverride (scratch / "base");
    RevenantProcessor p;
    TestPlayHead head;
    head.bpm = 120.0;
    head.ppq = 3.5;
    head.playing = true;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 480);
    p.capture.captureMode = HostCapture::modeOneBar;
    p.capture.requestArmOrStop();

    juce::AudioBuffer<float> buf (1, 480); // a mono bus: both capture channels get it
    juce::MidiBuffer midi;
    int64_t n = 0;
    // The take needs 12000 + 96000 samples, or 225 blocks; the limit of 500 ends the loop if the
    // capture never finishes.
    for (int b = 0; b < 500 && ! p.capture.captureFinished.load(); ++b)
    {
        for (int i = 0; i < 480; ++i)
            buf.setSample (0, i, inputAt (n + i));
        p.processBlock (buf, midi);
        for (int i = 0; i < 480; ++i) // the capture takes the input, not what the plug-in outputs
            ASSERT_FLOAT_EQ (buf.getSample (0, i), inputAt (n + i));
        n += 480;
        head.advance (480, 48000.0);
    }
    ASSERT_TRUE (p.capture.captureFinished.load());

    EXPECT_EQ (p.studio.commitFinishedCaptureIfAny(), "Captured to Source 1");
    const auto& slot = p.vault.sources[0];
    ASSERT_EQ (slot.numSamples, 96000);
    EXPECT_EQ (slot.status, VaultSlot::statusSource);
    EXPECT_EQ (slot.name, "Capture 1");
    for (int k = 0; k < 96000; ++k)
    {
        ASSERT_EQ (slot.audio.getSample (0, k), inputAt (12000 + k)) << k; // quarter note 4 is 12000 samples in
        ASSERT_EQ (slot.audio.getSample (1, k), inputAt (12000 + k)) << k;
    }
    EXPECT_TRUE (juce::File (slot.file).existsAsFile());
    EXPECT_EQ (p.vault.trimOut.load(), 96000);
    EXPECT_EQ (p.studio.commitFinishedCaptureIfAny(), ""); // consumed once
    setVaultBaseDirOverride ({});
}
