/*
 * Follows one user preset through the processor's session: save, overwrite, load, delete, then a
 * reset to defaults. The storage base is redirected to a scratch directory before the processor is
 * built. The index read from currentPreset after saving serves the later load and delete.
 */
#include "PluginProcessor.h"
#include "VaultTestSupport.h"

#include <gtest/gtest.h>

TEST (PresetList, SaveLoadDeleteAndResetThroughTheProcessor)
{
    vaulttest::ScratchDir scratch;
    setVaultBaseDirOverride (scratch / "base");
    RevenantProcessor p;
    const size_t factoryCount = p.session.presets.size();

    p.parameters.getParameter ("ghost")->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (p.settings.flags.presetDirty.load());
    // Outer spaces are trimmed from the name, which is why the second save below resolves to the
    // same file.
    const auto file = p.session.saveUserPreset ("  Night Bloom  ");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), p.session.presetsDir());
    ASSERT_EQ (p.session.presets.size(), factoryCount + 1);
    const int saved = p.session.currentPreset.load();
    ASSERT_GE (saved, (int) factoryCount);
    EXPECT_EQ (p.session.presets[(size_t) saved].name, "Night Bloom");
    EXPECT_EQ (p.session.presets[(size_t) saved].category, "User");
    EXPECT_FALSE (p.settings.flags.presetDirty.load());

    // Saving the same name again replaces the file rather than adding one.
    EXPECT_EQ (p.session.saveUserPreset ("Night Bloom"), file);
    EXPECT_EQ (p.session.presets.size(), factoryCount + 1);

    // Loading preset 0 first brings ghost down to 0, so the 0.9 read after the next load must come
    // from the saved preset.
    ASSERT_TRUE (p.session.loadPreset (0));
    EXPECT_FLOAT_EQ (p.settings.macros.ghost.load(), 0.0f);
    ASSERT_TRUE (p.session.loadPreset (saved));
    EXPECT_NEAR (p.settings.macros.ghost.load(), 0.9f, 1.0e-3f);

    EXPECT_FALSE (p.session.deleteUserPreset (0)); // factory presets stay
    EXPECT_TRUE (p.session.deleteUserPreset (saved));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (p.session.presets.size(), factoryCount);

    p.session.resetToDefault();
    EXPECT_EQ (p.session.currentPreset.load(), -1);
    EXPECT_FALSE (p.settings.flags.presetDirty.load());
    EXPECT_EQ (p.settings.chain.reverbFlavor.load(), 1);
    EXPECT_FLOAT_EQ (p.settings.knobs.reverbCopy()[7], 0.3f); // "Mix"
    setVaultBaseDirOverride ({});
}
