// The swell studio on its own: a Vault, the engines and settings, no plug-in
// instance and no host, as the batch renderer builds it.
#include "VaultTestSupport.h"
#include "engines/layout/KnobLayouts.h"
#include "state/OfflineSession.h"

#include <gtest/gtest.h>

TEST (HeadlessStudio, RendersAndExportsASwellWithoutAPluginInstance)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    vaulttest::ScratchDir scratch;
    setVaultBaseDirOverride (scratch / "base");
    const auto phrase = scratch / "phrase.wav";
    ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (phrase) + " synth 1 pluck 220 fade 0 1 0.2"));

    OfflineSession rig (48000.0);
    rig.settings.chain.reverbFlavor = 1; // Velvet Hall
    rig.settings.chain.delayFlavor = 0;
    const auto layout = reverbKnobLayout (1);
    for (int i = 0; i < layout.size(); ++i)
        rig.settings.knobs.reverb[(size_t) i] = layout[i].defaultValue;
    rig.transport.hostBpm = 120.0;
    rig.studio.swellBars = 1.0f;
    rig.studio.presetLabel = [] { return juce::String ("Headless"); };

    ASSERT_NE (rig.vault.importToSlot (0, phrase, 0, 0), "");
    rig.studio.regenerateSwell();
    ASSERT_TRUE (rig.studio.swellValid.load());
    const int bodyLength = rig.studio.swellBodyLength.load();
    EXPECT_EQ (bodyLength, 96000); // one 4/4 bar at 120 BPM and 48 kHz

    const auto result = rig.studio.exportSwell();
    ASSERT_TRUE (result.file.existsAsFile()) << result.message;
    EXPECT_EQ (result.message, "Exported: " + result.file.getFileName());
    EXPECT_TRUE (result.file.getFileName().startsWith ("Revenant_Headless_1bar"));
    EXPECT_EQ (vaulttest::soxInfo (result.file, "-b"), "24");
    EXPECT_EQ (vaulttest::soxInfo (result.file, "-c"), "2");
    EXPECT_EQ (vaulttest::soxInfo (result.file, "-s").getIntValue(), rig.studio.swellTrimOut.load() - rig.studio.swellTrimIn.load());

    // The swell rises: its last quarter before the landing point is louder than its first.
    const auto decoded = vaulttest::soxDecode (result.file, 2);
    ASSERT_GE ((int) decoded.size(), bodyLength * 2);
    auto energy = [&] (int from, int to)
    {
        double e = 0.0;
        for (int i = from * 2; i < to * 2; ++i)
            e += (double) decoded[(size_t) i] * decoded[(size_t) i];
        return e;
    };
    EXPECT_GT (energy (bodyLength * 3 / 4, bodyLength), 4.0 * energy (0, bodyLength / 4));
    setVaultBaseDirOverride ({});
}
