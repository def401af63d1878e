// The pictures the README's walkthrough shows and the application icon the
// packages install, rendered the way a user sees them. scripts/screenshots
// copies the written PNG files into docs/.
#include "EditorRig.h"
#include "Snapshot.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kW = 1320, kH = 752;
const juce::Colour kSwellGold (0xFFD9A441), kSourceBlue (0xFF3AA0DD);

// Pumps messages until `done` or 20 s have passed.
template <typename Done>
bool waitFor (Done done)
{
    for (const auto until = juce::Time::getMillisecondCounter() + 20000; juce::Time::getMillisecondCounter() < until;)
    {
        if (done())
            return true;
        rvtest::pumpMessages();
        juce::Thread::sleep (20);
    }
    return done();
}

juce::Rectangle<int> onWindow (RevenantEditor& editor, juce::Component& c)
{
    return editor.getLocalArea (&c, c.getLocalBounds());
}

// The manual's pictures of a page: the whole window (unless the name is empty)
// and some of its plates, at 1x and at 2x (named @2x, for high-density
// screens). Returns the 1x window.
juce::Image writeManualPictures (RevenantEditor& editor, const juce::String& name, std::initializer_list<std::pair<const char*, juce::Rectangle<int>>> plates)
{
    juce::Image one;
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = snap::render (editor, scale);
        const juce::String suffix = scale == 1.0f ? ".png" : "@2x.png";
        if (name.isNotEmpty())
            snap::writePng (image, "manual_" + name + suffix);
        for (const auto& [plate, area] : plates)
            snap::writePng (image.getClippedImage ((area.toFloat() * scale).toNearestInt()), "manual_" + juce::String (plate) + suffix);
        if (scale == 1.0f)
            one = image;
    }
    return one;
}
} // namespace

// The walkthrough: a phrase dropped into the Vault and a swell created from it;
// LIVE PREVERB on with a TIME picked on the front page (switching it on starts
// a kernel build, which would hold off the Vault's import, so that comes last).
TEST (ReadmePictures, FrontPageLiveAndVaultWithASwell)
{
    ASSERT_TRUE (vaulttest::soxAvailable());
    EditorRig rig;
    auto& [scratch, folders, processor, editor] = rig;
    editor->setSize (kW, kH);

    editor->setVaultOpen (true);
    auto& vault = editor->getVaultController();
    const auto phrase = scratch / "phrase.wav";
    ASSERT_TRUE (vaulttest::run ("sox -n -r 48000 -c 2 -b 24 " + vaulttest::quoted (phrase)
                                 + " synth 2.5 sawtooth 110 sawtooth 165 fade 0 2.5 0.6 tremolo 3 60 vol 0.8"));
    vault.importFiles ({ phrase.getFullPathName() }, -1);
    ASSERT_EQ (processor.vault.sources[0].numSamples, 120000) << vault.getStatus();
    ASSERT_LT (processor.vault.trimIn.load(), processor.vault.trimOut.load());
    // A preset a producer would reach for, so the picture shows a full swell.
    ASSERT_TRUE (processor.session.loadPreset (rvpreset::findPresetByName (processor.session.presets, "Velvet Hall Reverse Bloom")));
    processor.studio.regenerateSwell();
    processor.studio.renderDone = true;
    vault.tick();
    ASSERT_TRUE (processor.studio.swellValid.load());
    processor.audition.stopAndWait (0);
    vault.tick();

    const auto vaultImage = snap::render (*editor, 1.0f);
    snap::writePng (vaultImage, "readme_vault.png");
    writeManualPictures (*editor, "vault-swell", { { "vault-banks", { 10, 56, 300, 686 } }, { "vault-source-swell", { 318, 56, 660, 686 } }, { "vault-tail-filter", { 986, 56, 324, 686 } } });
    auto& page = editor->getVaultPage();
    EXPECT_GT (snap::countNear (vaultImage, onWindow (*editor, page.swell.swellLane()), kSwellGold, 30), 500);
    EXPECT_GT (snap::countNear (vaultImage, onWindow (*editor, page), kSourceBlue, 30), 500);

    editor->setVaultOpen (false);
    processor.pushParam ("live_mode", 1.0f);
    processor.pushParam ("live_time", 4.0f); // 1/2
    auto& live = editor->getFrontPage().live;
    // The picture shows the kernel built, as a user sees it a moment later.
    EXPECT_TRUE (waitFor ([&]
        {
        editor->tick();
        return ! live.modeLine.getText().contains ("loading"); }));
    ASSERT_TRUE (live.liveToggle.getToggleState());
    ASSERT_EQ (live.timeKnob.getTextFromValue (live.timeKnob.getValue()), "1/2");
    const auto front = snap::render (*editor, 1.0f);
    snap::writePng (front, "readme_front.png");
    writeManualPictures (*editor, {}, { { "plate-header", { 10, 8, 1300, 100 } }, { "plate-live", { 10, 114, 1300, 224 } } });
    // The header artwork and the lit switch are in the picture, not a blank window.
    EXPECT_GT (snap::countNear (front, { 600, 20, 200, 80 }, NanoUI::kGold, 80), 100);
    const auto toggle = onWindow (*editor, live.liveToggle);
    EXPECT_GT (snap::countNear (front, toggle, NanoUI::kCyan, 90) + snap::countNear (front, toggle, NanoUI::kGold, 90), 20);
}

// The packages' icon is our own SVG: it must parse and draw the swell (gold)
// and the hit (cyan) on a dark plate at menu sizes.
TEST (ReadmePictures, ApplicationIconDraws)
{
    const auto svg = juce::File (REVENANT_TEST_SOURCE_DIR).getChildFile ("../packaging/revenant.svg");
    auto drawable = juce::Drawable::createFromSVGFile (svg);
    ASSERT_NE (drawable, nullptr) << svg.getFullPathName();
    for (int size : { 48, 256 })
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (image);
            drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
        snap::writePng (image, "icon_" + juce::String (size) + ".png");
        const float s = (float) size / 256.0f;
        const auto all = image.getBounds();
        EXPECT_GT (snap::countNear (image, all, NanoUI::kGold, 60), (int) (300 * s * s)) << size;
        EXPECT_GT (snap::countNear (image, all, NanoUI::kCyan, 40), (int) (1000 * s * s)) << size;
        EXPECT_LT (snap::colourDistance (snap::probe (image, 30.0f * s, 200.0f * s), juce::Colour (0xFF0E1218)), 40) << size;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corners stay transparent";
    }
}

// The manual's front page with both engines armed, so the Delay Machine and the
// Reverb Space show their knobs.
TEST (ReadmePictures, FrontPageWithBothEnginesForTheManual)
{
    EditorRig rig;
    auto& [scratch, folders, processor, editor] = rig;
    editor->setSize (kW, kH);
    ASSERT_TRUE (processor.session.loadPreset (rvpreset::findPresetByName (processor.session.presets, "Reel Echo Reverse")));
    processor.pushParam ("delay_blend", 0.5f);
    editor->syncControlsFromProcessor();
    editor->tick();
    const auto front = writeManualPictures (*editor, "front-engines", { { "plate-engines", { 10, 344, 1300, 280 } }, { "plate-output", { 10, 630, 1300, 112 } } });
    // Both plates show armed knobs: their captions are lit, not the dimmed placeholders.
    auto& page = editor->getFrontPage();
    for (auto* knobs : { &page.delay.knobs, &page.reverb.knobs })
        for (auto* k : *knobs)
            EXPECT_TRUE (k->slider.isEnabled());
    EXPECT_GT (snap::countNear (front, { 618, 344, 692, 280 }, NanoUI::kCyan, 90) + snap::countNear (front, { 618, 344, 692, 280 }, NanoUI::kGold, 90), 50);
}
