// A session saved by release 1.1.1 (tests/fixtures/session-1.1.1, written by
// that release's own code) must load into today's code identically: the same
// document comes back out, and its swell sounds the same.
#include "PluginProcessor.h"
#include "VaultTestSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
const juce::File kFixtureDir = juce::File (REVENANT_TEST_SOURCE_DIR).getChildFile ("fixtures/session-1.1.1");

juce::String fixtureText (const char* name)
{
    return kFixtureDir.getChildFile (name).loadFileAsString().replace ("@FIXTURE_DIR@", kFixtureDir.getFullPathName());
}
} // namespace

TEST (SavedSession, ReleaseOneOneOneLoadsIdentically)
{
    vaulttest::ScratchDir scratch;
    setVaultBaseDirOverride (scratch / "base");

    RevenantProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto saved = fixtureText ("session.json");
    ASSERT_TRUE (saved.contains ("\"stateVersion\": 2"));
    p.setStateInformation (saved.toRawUTF8(), (int) saved.getNumBytesAsUTF8());
    rvtest::pumpMessages();

    juce::MemoryBlock resaved;
    p.getStateInformation (resaved);
    const auto expected = juce::JSON::parse (fixtureText ("session-resaved.json"));
    ASSERT_TRUE (expected.isObject());
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (resaved.toString())), juce::JSON::toString (expected));
    EXPECT_EQ (p.vault.sources[2].status, VaultSlot::statusSource);
    EXPECT_EQ (p.vault.sources[4].numSamples, 9600);

    // The restored session's swell, edited: same length, same energy per 0.1 s.
    p.studio.regenerateSwell();
    juce::AudioBuffer<float> edited;
    const int n = p.studio.applyEdit (edited);
    const auto lines = juce::StringArray::fromLines (fixtureText ("session-swell.txt").trim());
    ASSERT_GT (lines.size(), 2);
    ASSERT_EQ (n, lines[0].getIntValue());
    constexpr int block = 4800;
    for (int s = 0, line = 1; s < n; s += block, ++line)
    {
        double e = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = s; i < std::min (n, s + block); ++i)
                e += (double) edited.getSample (c, i) * edited.getSample (c, i);
        const double want = lines[line].getDoubleValue();
        EXPECT_NEAR (e, want, 1.0e-6 + 1.0e-5 * want) << "block starting at " << s;
    }
    setVaultBaseDirOverride ({});
}
