#include "PluginProcessor.h"
#include "VaultTestSupport.h"

#include <gtest/gtest.h>

TEST (PresetList, SaveLoadDeleteAndResetThroughTheProcessor)
{
    vaulttest::ScratchDir scratch;
    setVaultBaseDirOverride (scratch / "base");
    RevenantProcessor p;
    const size_t factoryCount = p.presets.size();

    p.parameters.getParameter ("ghost")->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (p.presetDirty.load());
    const auto file = p.saveUserPreset ("  Night Bloom  ");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), p.presetsDir());
    ASSERT_EQ (p.presets.size(), factoryCount + 1);
    const int saved = p.currentPreset.load();
    ASSERT_GE (saved, (int) factoryCount);
    EXPECT_EQ (p.presets[(size_t) saved].name, "Night Bloom");
    EXPECT_EQ (p.presets[(size_t) saved].category, "User");
    EXPECT_FALSE (p.presetDirty.load());

    // Saving the same name again replaces the file rather than adding one.
    EXPECT_EQ (p.saveUserPreset ("Night Bloom"), file);
    EXPECT_EQ (p.presets.size(), factoryCount + 1);

    ASSERT_TRUE (p.loadPreset (0));
    EXPECT_FLOAT_EQ (p.ghost.load(), 0.0f);
    ASSERT_TRUE (p.loadPreset (saved));
    EXPECT_NEAR (p.ghost.load(), 0.9f, 1.0e-3f);

    EXPECT_FALSE (p.deleteUserPreset (0)); // factory presets stay
    EXPECT_TRUE (p.deleteUserPreset (saved));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (p.presets.size(), factoryCount);

    p.resetToDefault();
    EXPECT_EQ (p.currentPreset.load(), -1);
    EXPECT_FALSE (p.presetDirty.load());
    EXPECT_EQ (p.reverbFlavor.load(), 1);
    EXPECT_FLOAT_EQ (p.reverbKnobsCopy()[7], 0.3f); // "Mix"
    setVaultBaseDirOverride ({});
}
