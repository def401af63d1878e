// Rendering ahead: the tail the next "Create Swell" needs is made while the
// producer listens, bit for bit the tail that click would have rendered, and
// never at the cost of anything the producer does meanwhile.
#include "../plugin/VaultTestSupport.h"
#include "../support/MessagePump.h"
#include "../support/PresetSwellRig.h"
#include "EditorRig.h"
#include "state/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
bool waitFor (const std::function<bool()>& done, int ms = 120000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! done() && juce::Time::getMillisecondCounter() < until)
    {
        rvtest::pumpMessages();
        juce::Thread::sleep (2);
    }
    return done();
}

juce::var preset (const juce::String& name)
{
    for (const auto& p : rvpreset::all())
        if (p.name == name)
            return p.state;
    ADD_FAILURE() << "no preset " << name;
    return {};
}

// A fresh studio's swell of the same settings, source and length.
struct Fresh
{
    presetswell::Rig rig;
    int length = 0;

    Fresh (const juce::File& source, const juce::var& state, float bars)
    {
        rig.bars = bars;
        EXPECT_TRUE (rig.load (source));
        rig.createSwell (state);
        length = rig.session.studio.swellLength.load();
    }
};

// The processor's swell equals the fresh one, sample for sample.
void expectSameSwell (RevenantProcessor& p, const Fresh& fresh)
{
    std::lock_guard<RenderLock> lock (p.renderLock);
    auto& s = p.studio;
    ASSERT_TRUE (s.swellValid.load());
    ASSERT_EQ (s.swellLength.load(), fresh.length);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (s.swellBuffer.getReadPointer (c), fresh.rig.session.studio.swellBuffer.getReadPointer (c), sizeof (float) * (size_t) fresh.length), 0)
            << "channel " << c;
}

// A prepared processor with its window, the phrase the golden table uses in
// the first source slot and a preset applied.
struct AheadRig
{
    EditorRig rig;
    RevenantProcessor& processor = rig.processor;
    RenderAhead& ahead = rig.processor.renderAhead;
    SwellStudio& studio = rig.processor.studio;
    juce::File phrase = rig.scratch / "phrase.wav";

    explicit AheadRig (const juce::String& presetName, float bars = 2.0f)
    {
        EXPECT_TRUE (presetswell::makeSource (phrase));
        processor.session.setStateVar (preset (presetName));
        studio.swellBars = bars;
        EXPECT_TRUE (processor.vault.importToSlot (0, phrase, 0, 0).isNotEmpty());
        rvtest::pumpMessages();
    }

    // As "Create Swell" does, without playing; the window's tick may take
    // the done flag first, so the new swell is told by its stamp.
    void createSwell()
    {
        const auto stamp = studio.swellStamp.load();
        studio.requestRender (false);
        ASSERT_TRUE (waitFor ([&]
            { return studio.swellStamp.load() != stamp && ! studio.renderBusy.load() && ! studio.renderRequested.load(); }));
    }
};
} // namespace

TEST (RenderAhead, CreateSwellTakesTheTailMadeAheadBitForBit)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    // A fitted reverb with the delay layer beside it, a heavy fitted chain,
    // and delays alone.
    for (const char* name : { "Parallel Dream Throw", "Haunted Buffer", "Crushed Ping-Pong" })
    {
        SCOPED_TRACE (name);
        AheadRig r (name);
        auto& editor = *r.rig.editor;
        editor.setVaultOpen (true);
        auto& vault = editor.getVaultController();
        auto& page = editor.getVaultPage();
        const auto statusBefore = vault.getStatus();
        const auto stampBefore = r.studio.swellStamp.load();
        const auto historyBefore = r.processor.history.canUndo();

        ASSERT_TRUE (waitFor ([&]
            { return r.ahead.rendered.load() > 0; }));
        // Made ahead, and nothing the producer sees has moved.
        rvtest::pumpMessages();
        EXPECT_FALSE (r.studio.swellValid.load());
        EXPECT_EQ (r.studio.swellStamp.load(), stampBefore);
        EXPECT_EQ (vault.getStatus(), statusBefore);
        EXPECT_EQ (r.processor.history.canUndo(), historyBefore);
        EXPECT_TRUE (page.swell.createSwellButton().isEnabled());

        const int tails = r.studio.tailsRendered.load();
        page.swell.createSwellButton().triggerClick();
        const juce::String created ("Swell created - playing. Print / Export / Drag to use it.");
        ASSERT_TRUE (waitFor ([&]
            { return vault.getStatus() == created; }));
        EXPECT_TRUE (r.processor.audition.auditionPlaying.load());
        EXPECT_EQ (r.studio.tailsRendered.load(), tails) << "the click rendered a tail of its own";
        expectSameSwell (r.processor, Fresh (r.phrase, r.processor.session.getStateVar (false), 2.0f));
    }
}

TEST (RenderAhead, GoingBackToASettingOrASlotTakesItsKeptTail)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    AheadRig r ("Velvet Hall Vocal Bloom");
    const auto other = r.rig.scratch / "other.wav";
    ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (other) + " synth 2 pluck 330 fade 0 2 1.5"));
    r.createSwell();
    const auto shifted = [&] (float semis)
    {
        r.processor.pushParam ("pitch_semis", semis);
        r.createSwell();
    };
    shifted (5.0f);
    ASSERT_TRUE (r.processor.vault.importToSlot (1, other, 0, 0).isNotEmpty());
    r.createSwell();

    // Back to slot 1's first setting, then to the pitched one: both kept.
    const int tails = r.studio.tailsRendered.load();
    {
        std::lock_guard<RenderLock> lock (r.processor.renderLock);
        r.processor.vault.activeSource = 0;
        r.processor.vault.selectWholeActiveSource();
    }
    shifted (0.0f);
    expectSameSwell (r.processor, Fresh (r.phrase, r.processor.session.getStateVar (false), 2.0f));
    shifted (5.0f);
    EXPECT_EQ (r.studio.tailsRendered.load(), tails);
    std::lock_guard<RenderLock> lock (r.processor.renderLock);
    EXPECT_GE (r.studio.recentTails().size(), 3);
    EXPECT_LE (r.studio.recentTails().bytes(), r.studio.recentTails().bound());
}

TEST (RenderAhead, AChangeDuringARenderAheadNeverLeavesAStaleTail)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    // Eight bars: a long render, so the change lands in the middle of it.
    AheadRig r ("Haunted Buffer", 8.0f);
    ASSERT_TRUE (waitFor ([&]
        { return r.studio.renderingAhead.load(); }));
    r.processor.pushParam ("ghost", 0.6f);
    r.createSwell(); // at once: the render ahead was for the old ghost
    EXPECT_GE (r.ahead.gaveWay.load(), 1);

    expectSameSwell (r.processor, Fresh (r.phrase, r.processor.session.getStateVar (false), 8.0f));
}

TEST (RenderAhead, WhoeverNeedsTheVaultIsNotHeldUp)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    AheadRig r ("Haunted Buffer", 8.0f);
    const auto other = r.rig.scratch / "other.wav";
    ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (other) + " synth 1 sine 440"));
    juce::AudioBuffer<float> edited (2, 48000);
    const std::pair<const char*, std::function<void()>> actions[] {
        { "import into another slot", [&]
            { EXPECT_TRUE (r.processor.vault.importToSlot (3, other, 0, 0).isNotEmpty()); } },
        { "the edit stage", [&]
            { r.studio.applyEdit (edited); } },
    };
    for (const auto& [what, action] : actions)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (waitFor ([&]
            { return r.studio.renderingAhead.load(); }));
        const int finished = r.ahead.rendered.load(), gaveWay = r.ahead.gaveWay.load();
        action();
        // The action ran while the render ahead was still far from done: it gave
        // way (on a busy machine a render ahead restarted by the action itself may
        // give way once more before the action lets go of the Vault).
        EXPECT_EQ (r.ahead.rendered.load(), finished);
        EXPECT_GE (r.ahead.gaveWay.load(), gaveWay + 1);
        // It starts again once the Vault is free and its inputs stand still.
        r.processor.pushParam ("ghost", 0.1f * (float) gaveWay);
    }
}

TEST (RenderAhead, NeverDuringAnOfflineBounceNorWhenSwitchedOff)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    const std::pair<const char*, std::function<void (RevenantProcessor&)>> cases[] {
        { "offline bounce", [] (RevenantProcessor& p)
            { p.setNonRealtime (true); } },
        { "switched off", [] (RevenantProcessor& p)
            { p.settings.ahead.renderAhead = false; } },
    };
    for (const auto& [what, set] : cases)
    {
        SCOPED_TRACE (what);
        EditorRig rig;
        set (rig.processor);
        const auto phrase = rig.scratch / "phrase.wav";
        ASSERT_TRUE (presetswell::makeSource (phrase));
        rig.processor.session.setStateVar (preset ("Parallel Dream Throw"));
        ASSERT_TRUE (rig.processor.vault.importToSlot (0, phrase, 0, 0).isNotEmpty());
        rig.processor.pushParam ("ghost", 0.3f);
        // Several quiet spells, pumping the window meanwhile.
        waitFor ([]
            { return false; },
            (int) (6 * RenderAhead::kQuietMs));
        EXPECT_EQ (rig.processor.renderAhead.started.load(), 0);
        EXPECT_EQ (rig.processor.studio.tailsRendered.load(), 0);
        {
            std::lock_guard<RenderLock> lock (rig.processor.renderLock);
            EXPECT_EQ (rig.processor.studio.recentTails().size(), 0);
        }

        // Create Swell renders its own tail, as it always did.
        const auto stamp = rig.processor.studio.swellStamp.load();
        rig.processor.studio.requestRender (false);
        ASSERT_TRUE (waitFor ([&]
            { return rig.processor.studio.swellStamp.load() != stamp && ! rig.processor.studio.renderBusy.load(); }));
        EXPECT_EQ (rig.processor.studio.tailsRendered.load(), 1);
        EXPECT_TRUE (rig.processor.studio.swellValid.load());
    }
}
