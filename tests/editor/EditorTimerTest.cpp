/*
 * Checks what the editor's periodic tick carries from the processor to the panel, and the previews
 * started from the panel. The tests call tick() by hand: they change a parameter, setting or
 * source, tick once, and read the controls, so no timing is involved. Clicks are posted, so they
 * need a message pump first, and some effects also need a tick after it. The text, badge and
 * delay-time helpers behind the tick are tested on plain inputs without a window. Source audio is
 * written under the processor's render lock, which the tick also needs for measuring the scope's
 * envelope.
 */
#include "../support/MessagePump.h"
#include "PluginEditor.h"
#include "Snapshot.h"
#include "editor/FrontStatus.h"
#include "editor/VaultMenus.h"

#include <gtest/gtest.h>

namespace
{
// The processor is declared before the editor that refers to it, and TearDown closes the window
// first, then drains the queue while the processor still exists.
struct TimerFixture : ::testing::Test
{
    RevenantProcessor processor;
    std::unique_ptr<RevenantEditor> editor { new RevenantEditor (processor) };
    FrontPage& page() { return editor->getFrontPage(); }
    void TearDown() override
    {
        editor.reset();
        rvtest::pumpMessages();
    }

    // Puts `n` samples of a 0.5-amplitude tone into the active source slot, as an import does.
    void loadSource (int n, double rate = 48000.0, float freq = 220.0f)
    {
        // Buffer, trims and stamp change together under the lock, so no other holder of it sees a
        // new buffer with old trims. Callers must not already hold it.
        std::lock_guard<RenderLock> lock (processor.renderLock);
        auto& slot = processor.vault.sources[(size_t) processor.vault.activeSource];
        slot.audio.setSize (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                slot.audio.setSample (c, i, 0.5f * std::sin ((float) i * freq * juce::MathConstants<float>::twoPi / (float) rate));
        slot.numSamples = n;
        slot.sampleRate = rate;
        slot.status = VaultSlot::statusSource;
        processor.vault.trimIn = 0;
        processor.vault.trimOut = n;
        // The scope recognises new audio by this stamp. A second source with the same length and
        // trims would otherwise look unchanged.
        ++processor.vault.audioStamp;
    }
};
} // namespace

TEST (FrontStatus, ModeLineTexts)
{
    using frontstatus::ModeLineInputs;
    // Fixes the rate at 48 kHz, so the expected latencies can be worked out by hand: 24000 samples
    // are 500 ms, 512 are 10.6667 ms.
    auto live = [] (int time, int feel, double bpm, int latency, bool ready)
    {
        ModeLineInputs in;
        in.liveMode = true;
        in.liveTime = time;
        in.liveFeel = feel;
        in.hostBpm = bpm;
        in.latencySamples = latency;
        in.sampleRate = 48000.0;
        in.kernelReady = ready;
        return in;
    };
    // The cap compares the musical length with 5 s. Four bars at 90 BPM last 16 x 0.667 = 10.67 s,
    // and the dotted feel makes that 16 s, so the note appears. Two bars with no tempo at all fall
    // back to 120 BPM and last 4 s, so it does not.
    const struct
    {
        ModeLineInputs in;
        const char* text;
    } cases[] = {
        { ModeLineInputs {}, "Capture / Print mode" },
        { live (3, 0, 120.0, 24000, true), "TIGHT - 500 ms" },
        { live (1, 0, 120.0, 512, true), "MICRO - 10.6667 ms" },
        { live (7, 1, 90.0, 240000, true), "PREVERB - 5000 ms  CAPPED: 4 bars Dotted > 5 s" },
        { live (4, 2, 120.0, 48000, false), "PREVERB - 1000 ms  loading..." },
        // no host tempo: the capture tempo, then 120
        { live (6, 0, 0.0, 0, true), "PREVERB - 0 ms" },
    };
    for (auto& c : cases)
        EXPECT_EQ (frontstatus::modeLine (c.in), c.text);

    // 2 bars at 40 BPM is 12 s: capped; at a capture tempo of 120 BPM it is 4 s
    auto slow = live (6, 0, 40.0, 0, true);
    EXPECT_TRUE (frontstatus::modeLine (slow).contains ("CAPPED: 2 bars Straight > 5 s"));
    // A host tempo of zero means there is none, which lets the capture tempo take over.
    slow.hostBpm = 0.0;
    slow.captureBpm = 120.0;
    EXPECT_FALSE (frontstatus::modeLine (slow).contains ("CAPPED"));
}

TEST (FrontStatus, BadgeCodeChangesExactlyWhenABadgeDoes)
{
    // Every state where a badge differs must give a different code, or the badges go stale.
    std::map<int, std::pair<Badge, Badge>> seen;
    // Two values for each of the five inputs give 32 states, covering the combinations of delay
    // and reverb being on or off and audible or not.
    for (int live = 0; live < 2; ++live)
        for (int df : { 0, 3 })
            for (int rf : { 0, 2 })
                for (float db : { 0.0f, 0.5f })
                    for (float rb : { 0.0f, 0.5f })
                    {
                        // The argument order differs between these calls: badgeCode takes delay
                        // first, then reverb, while reverbBadge takes its own flavor and amount
                        // before the delay's.
                        const int code = frontstatus::badgeCode (live != 0, df, db, rf, rb);
                        const auto badges = std::make_pair (delayBadge (live != 0, df, db, rf), reverbBadge (live != 0, rf, rb, df, db));
                        // emplace keeps the first badges stored under a code. A later state with
                        // the same code must then match them; two codes that share the same badges
                        // are accepted.
                        auto [it, fresh] = seen.emplace (code, badges);
                        EXPECT_TRUE (fresh || it->second == badges) << "code " << code;
                    }
}

TEST (FrontStatus, SyncedDelayTargetFollowsTheDivision)
{
    // The arguments are the engine's own time, the division index and the tempo. With 0 for the
    // first, the time is the beat length times the division: 500 ms x 0.5 = 250 ms.
    EXPECT_DOUBLE_EQ (frontstatus::syncedDelayTarget (0.0f, 6, 120.0), 250.0); // 1/8 at 120
    EXPECT_DOUBLE_EQ (frontstatus::syncedDelayTarget (0.0f, 2, 0.0), 750.0); // 1/4. without a tempo: 500 ms beats
    EXPECT_DOUBLE_EQ (frontstatus::syncedDelayTarget (0.0f, 0, 60.0), 2000.0); // 4 s limited
    // Index 99 ends up at the last division, a quarter of a beat: 60000 / 999 / 4 is about 15 ms.
    EXPECT_DOUBLE_EQ (frontstatus::syncedDelayTarget (0.0f, 99, 999.0), 1.0 / 4.0 * 60000.0 / 999.0); // index clamped
    EXPECT_DOUBLE_EQ (frontstatus::syncedDelayTarget (333.0f, 6, 120.0), 333.0); // the engine's own figure wins
}

TEST_F (TimerFixture, AutomationOfLivePreverbSwitchesToggleViewAndScope)
{
    auto& live = page().live;
    // The first tick sets the starting point with live mode off, so the changes below come from
    // the parameter.
    editor->tick();
    EXPECT_EQ (live.modeLine.getText(), "Capture / Print mode");
    EXPECT_FALSE (live.liveViewButton.isVisible());

    processor.pushParam ("live_mode", 1.0f);
    // Switching live mode on also selects the live view, which is why the button now offers the
    // other one, the clip view.
    editor->tick();
    EXPECT_TRUE (live.liveToggle.getToggleState());
    EXPECT_TRUE (editor->isLiveViewMode());
    EXPECT_TRUE (live.liveViewButton.isVisible());
    EXPECT_EQ (live.liveViewButton.getButtonText(), "CLIP VIEW");
    EXPECT_TRUE (live.scope.showLive);
    EXPECT_TRUE (live.modeLine.getText().startsWith ("TIGHT - "));

    // the button flips to the clip view; the scope follows on the next tick
    live.liveViewButton.triggerClick();
    // The pump runs the posted click, which flips the view; the scope copies that state only in
    // the tick after it.
    rvtest::pumpMessages();
    editor->tick();
    EXPECT_FALSE (editor->isLiveViewMode());
    EXPECT_EQ (live.liveViewButton.getButtonText(), "LIVE VIEW");
    EXPECT_FALSE (live.scope.showLive);

    processor.pushParam ("live_mode", 0.0f);
    // Live mode off hides the view button and brings back the idle mode line, whichever view was
    // chosen before.
    editor->tick();
    EXPECT_FALSE (live.liveToggle.getToggleState());
    EXPECT_FALSE (live.liveViewButton.isVisible());
    EXPECT_FALSE (live.scope.showLive);
    EXPECT_EQ (live.modeLine.getText(), "Capture / Print mode");
}

TEST_F (TimerFixture, ControlsFollowHostAutomationAndStateLoads)
{
    processor.pushParam ("mix", 0.8f);
    processor.pushParam ("delay_flavor", 1.0f);
    processor.pushParam ("pitch_semis", 12.0f);
    editor->tick();
    EXPECT_NEAR (page().output.mixKnob.getValue(), 0.8, 1e-6);
    // The box id is the flavor plus one, so flavor 1 shows as id 2. The delay's first knob is
    // enabled with this flavor and disabled with flavor 0, as the reset below shows.
    EXPECT_EQ (page().delay.flavorBox.getSelectedId(), 2);
    EXPECT_TRUE (page().delay.knobs[0]->slider.isEnabled());
    EXPECT_EQ (page().live.pitchKnob.getTextFromValue (page().live.pitchKnob.getValue()), "+1 OCT");

    // a preset applied from outside the editor (host state, another window): box and controls follow
    ASSERT_GT (processor.session.presets.size(), 3u);
    // Presets count from 0 and the box from 1, so preset 3 appears as id 4. Id 0 is left to mean
    // that nothing is selected, which is what the reset leaves behind.
    processor.session.loadPreset (3);
    editor->tick();
    EXPECT_EQ (page().header.presetBox.getSelectedId(), 4);
    EXPECT_NEAR (page().output.mixKnob.getValue(), processor.settings.live.liveMix.load(), 0.006);
    EXPECT_EQ (page().reverb.flavorBox.getSelectedId(), processor.settings.chain.reverbFlavor.load() + 1);

    // Reset: the default chain, no preset selected, and the panel shows it
    page().header.resetButton.triggerClick();
    rvtest::pumpMessages();
    // The reset changes the processor, and this tick brings the panel in line before it is read.
    editor->tick();
    EXPECT_EQ (page().header.presetBox.getSelectedId(), 0);
    EXPECT_EQ (page().header.statusLine.getText(), "Default");
    EXPECT_EQ (page().delay.flavorBox.getSelectedId(), 1);
    EXPECT_EQ (page().reverb.flavorBox.getSelectedId(), 2);
    EXPECT_FALSE (page().delay.knobs[0]->slider.isEnabled());
}

TEST_F (TimerFixture, RenderBusyDisablesThePresetBarButDel)
{
    auto& bar = page().header;
    // A request alone counts as busy. No render is started here, so the flag stays as set until
    // the test clears it.
    processor.studio.renderRequested = true;
    editor->tick();
    // The list type is spelled out because the addresses point to different classes, from which
    // the compiler could not deduce a common element type.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &bar.prevButton, &bar.nextButton, &bar.saveAsButton, &bar.resetButton, &bar.presetBox })
        EXPECT_FALSE (c->isEnabled());
    processor.studio.renderRequested = false;
    editor->tick();
    for (juce::Component* c : std::initializer_list<juce::Component*> { &bar.prevButton, &bar.nextButton, &bar.saveAsButton, &bar.resetButton, &bar.presetBox })
        EXPECT_TRUE (c->isEnabled());
}

TEST_F (TimerFixture, SyncedDelayTimeKnobShowsTheDivision)
{
    processor.pushParam ("delay_flavor", 1.0f);
    processor.pushParam ("delay_sync", 1.0f);
    processor.pushParam ("delay_division", 6.0f); // 1/8
    // Flavor, sync, division and tempo are all set before one tick, so the knob has to be worked
    // out from the complete set: half of a 500 ms beat.
    processor.transport.hostBpm = 120.0;
    editor->tick();
    auto& time = page().delay.knobs[0]->slider;
    EXPECT_NEAR (time.getValue(), 250.0, 0.5);
    // the division moving in the host moves the knob on the next tick
    processor.pushParam ("delay_division", 3.0f); // 1/4
    // The knob is display and control at once: with sync on, a tick moves it to the time of the
    // new division.
    editor->tick();
    EXPECT_NEAR (time.getValue(), 500.0, 0.5);
}

// Goes through the conditions one at a time: not prepared, prepared without a source, a source
// with an empty selection, and finally a selection of 4800 samples. Only the last may start the
// preview.
TEST_F (TimerFixture, PreviewLiveNeedsASourceAndToggles)
{
    auto& button = page().live.previewButton;
    // no audio device, no source: only the status changes, and says why
    button.triggerClick();
    rvtest::pumpMessages();
    EXPECT_FALSE (processor.audition.auditionPlaying.load());
    EXPECT_EQ (editor->getVaultStatus(), SwellStudio::noAudioText());

    processor.prepareToPlay (48000.0, 512);
    button.triggerClick(); // prepared, still no source
    rvtest::pumpMessages();
    EXPECT_FALSE (processor.audition.auditionPlaying.load());

    loadSource (48000);
    // Trim in equal to trim out is an empty selection, so there is nothing to play although the
    // slot holds audio.
    processor.vault.trimIn = 2000;
    processor.vault.trimOut = 2000; // empty selection
    button.triggerClick();
    rvtest::pumpMessages();
    EXPECT_FALSE (processor.audition.auditionPlaying.load());

    processor.vault.trimOut = 6800;
    button.triggerClick();
    rvtest::pumpMessages();
    ASSERT_TRUE (processor.audition.auditionPlaying.load());
    EXPECT_EQ (processor.audition.auditionKind.load(), AuditionPlayer::kindLivePreview);
    EXPECT_EQ (editor->getVaultStatus(), "Previewing Live Preverb on the source");
    // The press starts the preview, but the button's caption is set by the tick.
    editor->tick();
    EXPECT_EQ (button.getButtonText(), "Stop Preview");

    // a second press fades the preview out
    button.triggerClick();
    rvtest::pumpMessages();
    // The second press asks for a fade instead of cutting the sound, so a stopping flag is raised
    // first.
    EXPECT_TRUE (processor.audition.auditionStopping.load());
    // The fade would be carried out by audio blocks, and none are processed here, so the test ends
    // the playback itself.
    processor.audition.auditionPlaying = false;
    editor->tick();
    EXPECT_EQ (button.getButtonText(), "Preview Live");
}

TEST_F (TimerFixture, PreviewLiveLinesTheDryHitUpAfterTheSwell)
{
    processor.prepareToPlay (48000.0, 512);
    loadSource (48000);
    processor.vault.trimIn = 10000;
    processor.vault.trimOut = 14800;
    const int L = processor.liveStage.liveKernelLengthNow();
    // The checks below read up to 500 samples before the hit, at index L - 1 - 500, so the kernel
    // must be longer than that.
    ASSERT_GT (L, 1000);
    // Both are references to the processor's own buffers, so the clip read after the second
    // preview is the new one.
    const auto& slot = processor.vault.sources[(size_t) processor.vault.activeSource].audio;
    const auto& clip = processor.audition.getClipBuffer();

    // all dry: the source, delayed by the kernel length less one, audio before the selection included
    processor.pushParam ("mix", 0.0f);
    page().live.previewButton.triggerClick();
    rvtest::pumpMessages();
    ASSERT_TRUE (processor.audition.auditionPlaying.load());
    // The clip holds the 4800 selected samples plus the kernel length, which leaves room for the
    // swell before the hit.
    EXPECT_EQ (processor.audition.auditionLength.load(), 4800 + L);
    // Source sample 10000 + k must sit at clip index L - 1 + k. The offset -500 lies before trim
    // in, and 4799 is the last sample of the selection.
    for (int k : { -500, 0, 1, 2400, 4799 })
        EXPECT_FLOAT_EQ (clip.getSample (0, L - 1 + k), slot.getSample (0, 10000 + k)) << k;
    // While a preview counts as playing, a press would stop it, so the flag is cleared to let the
    // next click start a new one.
    processor.audition.auditionPlaying = false;

    // all wet: the swell rises before the hit and stays within the soft limit
    processor.pushParam ("mix", 1.0f);
    processor.pushParam ("reverb_flavor", 1.0f);
    page().live.previewButton.triggerClick();
    rvtest::pumpMessages();
    ASSERT_TRUE (processor.audition.auditionPlaying.load());
    // Looks at the L - 1 samples of the first channel before the point where the dry hit sits. A
    // level there can only come from the swell.
    const float lead = clip.getMagnitude (0, 0, L - 1);
    EXPECT_GT (lead, 1e-3f);
    // This overload takes a start and a length and covers all channels, over the audition's length
    // rather than the whole buffer.
    EXPECT_LE (clip.getMagnitude (0, processor.audition.auditionLength.load()), 1.0f);
    processor.audition.auditionPlaying = false;
}

TEST_F (TimerFixture, EvidenceScopeMeasuresNewAudioOnce)
{
    auto& scope = page().live.scope;
    editor->tick();
    EXPECT_TRUE (scope.inputEnv.empty());

    loadSource (9600);
    editor->tick();
    ASSERT_EQ (scope.inputEnv.size(), (size_t) kEnvelopePoints);
    // 9600 samples at 48 kHz are 0.2 s, and the envelope's peak must match the tone's 0.5
    // amplitude.
    EXPECT_NEAR (scope.inputSeconds, 0.2, 1e-9);
    EXPECT_NEAR (*std::max_element (scope.inputEnv.begin(), scope.inputEnv.end()), 0.5f, 0.01f);
    const auto measuredOnce = scope.inputEnv;

    editor->tick(); // nothing changed: nothing measured
    EXPECT_EQ (scope.inputEnv, measuredOnce);

    // new audio of the same length into the same buffer: measured again
    {
        // The gain is applied in place, so slot, length and trims stay the same and the raised
        // stamp is the one sign of a change.
        std::lock_guard<RenderLock> lock (processor.renderLock);
        processor.vault.sources[(size_t) processor.vault.activeSource].audio.applyGain (0.5f);
        ++processor.vault.audioStamp;
    }
    editor->tick();
    EXPECT_NEAR (*std::max_element (scope.inputEnv.begin(), scope.inputEnv.end()), 0.25f, 0.01f);

    // the render lock held elsewhere: the scope waits and catches up afterwards
    processor.vault.trimOut = 4800;
    {
        std::lock_guard<RenderLock> lock (processor.renderLock);
        // This thread holds the lock itself, so the tick has to skip measuring rather than wait
        // for it. The old 0.2 s therefore stays, although the selection has already been halved.
        editor->tick();
        EXPECT_NEAR (scope.inputSeconds, 0.2, 1e-9);
    }
    // Nothing changes between the two ticks except the lock, so a skipped measurement must not be
    // noted as done. Now 4800 samples give 0.1 s.
    editor->tick();
    EXPECT_NEAR (scope.inputSeconds, 0.1, 1e-9);
}

TEST (EditorLifetime, ClosingWhileAPreviewPlaysIsSafe)
{
    RevenantProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    {
        std::lock_guard<RenderLock> lock (processor.renderLock);
        auto& slot = processor.vault.sources[0];
        slot.audio.setSize (2, 4800);
        // setSize leaves the samples undefined, so the buffer is cleared before the single impulse
        // is written.
        slot.audio.clear();
        slot.audio.setSample (0, 100, 0.5f);
        slot.numSamples = 4800;
        slot.sampleRate = 48000.0;
        slot.status = VaultSlot::statusSource;
        processor.vault.trimIn = 0;
        processor.vault.trimOut = 4800;
    }
    {
        RevenantEditor editor (processor);
        editor.getFrontPage().live.previewButton.triggerClick();
        rvtest::pumpMessages();
        // The editor is destroyed at the end of this scope, so the preview has to be running by
        // now for the close to mean anything.
        ASSERT_TRUE (processor.audition.auditionPlaying.load());
    }
    rvtest::pumpMessages();
    // the preview plays on without the window
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    // One block of 512 samples is far shorter than a clip made from 4800 selected samples, so the
    // preview must still be playing after it.
    processor.processBlock (block, midi);
    EXPECT_TRUE (processor.audition.auditionPlaying.load());
}

TEST_F (TimerFixture, UtilityMenuOpensTheVaultAndAuditionsTheTail)
{
    // A popup menu reports 0 when it is closed without a choice. The item is run directly, with no
    // posted click, so no pump is needed before the checks.
    editor->runUtilityItem (0); // dismissed
    EXPECT_FALSE (editor->isVaultOpen());
    editor->runUtilityItem (VaultMenus::utilityOpenVault);
    EXPECT_TRUE (editor->isVaultOpen());
    EXPECT_TRUE (editor->getVaultPage().isVisible());
    EXPECT_FALSE (page().isVisible());

    // the tail audition, as its button: it plays the forward tail of the selection
    processor.prepareToPlay (48000.0, 512);
    processor.pushParam ("reverb_flavor", 1.0f);
    // Loading sets the trims to the whole buffer, so the selection whose tail is played is all
    // 4800 samples.
    loadSource (4800);
    editor->runUtilityItem (VaultMenus::utilityAuditionTail);
    EXPECT_TRUE (processor.audition.auditionPlaying.load());
    EXPECT_EQ (processor.audition.auditionKind.load(), AuditionPlayer::kindForwardTail);
}

TEST_F (TimerFixture, ScopeShowsTheLiveOutputOrTheLoadedSource)
{
    const juce::Rectangle<int> plot { 194, 170, 1096, 70 }; // the scope's plot, page coordinates
    // live view: the output level from the feed, in cyan
    page().live.scope.feed = [] (float* v)
    { std::fill (v, v + EvidenceScope::kFeedPoints, 0.6f); };
    processor.pushParam ("live_mode", 1.0f);
    // The view and the scope's live flag change in the tick, so it has to come before the render.
    editor->tick();
    auto live = snap::render (*editor, 1.0f);
    snap::writePng (live, "editor_live_view_1x.png");
    EXPECT_GT (snap::countNear (live, plot, NanoUI::kCyan, 60), 2000);

    // clip view with a source: the INPUT layer, in violet
    page().live.liveViewButton.triggerClick();
    rvtest::pumpMessages();
    loadSource (48000);
    // With the click pumped and the source loaded, one tick both switches the scope to the clip
    // view and measures the new source.
    editor->tick();
    auto clip = snap::render (*editor, 1.0f);
    snap::writePng (clip, "editor_clip_view_source_1x.png");
    EXPECT_LT (snap::countNear (clip, plot, NanoUI::kCyan, 60), 200);
    EXPECT_GT (snap::countNear (clip, plot, NanoUI::kViolet, 150), 800);
    // The tolerance of 150 for violet is wide and may catch other colours too. Comparing with the
    // live picture shows that the pixels come from the source layer and not from the frame.
    EXPECT_GT (snap::countNear (clip, plot, NanoUI::kViolet, 150), 20 * snap::countNear (live, plot, NanoUI::kViolet, 150));
}
