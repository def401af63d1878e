// The manual's waveform pictures: swells rendered by the swell studio itself
// (no window, no host) from one synthetic phrase and drawn as the Vault's lanes
// draw them. Usage: revenant-manual-pictures OUTPUT_FOLDER. Single-threaded.
#include "editor/NanoUI.h"
#include "engines/layout/KnobLayouts.h"
#include "paths/UserFolders.h"
#include "state/FactoryPresets.h"
#include "state/OfflineSession.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// The phrase, its WAV file and the session all run at this one rate.
constexpr double kRate = 48000.0;
constexpr int kWidth = 1200, kLaneHeight = 118, kGap = 10, kMargin = 14;
const juce::Colour kSourceBlue (0xFF3AA0DD);

// A plucked two-note chord with a decaying tail: a hit the swell can lead into.
juce::AudioBuffer<float> makePhrase()
{
    // 1.2 s at 48 kHz gives 57600 samples.
    const int n = (int) (kRate * 1.2);
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        // A 4 ms linear rise multiplies an exponential decay. At the end of the phrase the decay
        // is exp(-4.2), about 0.015, so the tail has nearly died away where the buffer stops.
        const double env = std::exp (-t * 3.5) * std::min (1.0, t / 0.004);
        double s = 0.0;
        // Each pitch carries its third harmonic at 0.35, so s stays within 3 * 1.35 = 4.05. Times
        // 0.25 that is 1.0125, and the envelope's peak of about 0.986 brings it just under full
        // scale.
        for (double f : { 110.0, 165.0, 220.0 })
            s += std::sin (2.0 * juce::MathConstants<double>::pi * f * t) + 0.35 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * f * t);
        b.setSample (0, i, (float) (0.25 * env * s));
        b.setSample (1, i, (float) (0.25 * env * s * 0.9));
    }
    return b;
}

// Writes 24-bit stereo and returns false if the file cannot be opened, the format gives no writer
// or the write fails. The channel count is fixed at two, so b must have two channels.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& b)
{
    // A JUCE output stream opened on an existing file continues at its end, so an old file has to
    // go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it has been created. Releasing only after the null check
    // lets the unique_ptr free the stream when no writer came back, and avoids a double delete
    // when one did.
    stream.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

// One lane to render: its caption, and the change to make on top of the picture's preset.
struct Variant
{
    juce::String label;
    std::function<void (OfflineSession&)> setUp;
};

// A finished lane. The landing is a sample index into audio, counted after the trim, so drawing
// code can use it directly.
struct Rendered
{
    juce::String label;
    juce::AudioBuffer<float> audio;
    int landing = 0;
};

// Every variant starts from the same preset, so only what the picture explains differs.
Rendered render (OfflineSession& rig, const juce::var& preset, const Variant& v)
{
    // The order matters: the preset goes in first, then the fixed tempo and length, then the
    // variant's own change, so that the later settings win. One session serves every lane, and
    // applying the preset again is what puts back a setting that the lane before had changed.
    rig.session.setStateVar (preset);
    rig.transport.hostBpm = 120.0;
    rig.studio.swellBars = 1.0f;
    v.setUp (rig);
    rig.studio.regenerateSwell();
    Rendered r;
    r.label = v.label;
    // The buffer gets 16 samples more than the swell's length. applyEdit returns how many samples
    // count, and the second setSize cuts the buffer to that while keeping its contents, with a
    // minimum of one sample.
    r.audio.setSize (2, rig.studio.swellLength.load() + 16);
    const int n = rig.studio.applyEdit (r.audio);
    r.audio.setSize (2, std::max (n, 1), true);
    // The body length counts from the untrimmed start, while the audio starts at the trim-in. With
    // a body of 96000 and a trim-in of 4800, the landing is at 91200.
    r.landing = rig.studio.swellBodyLength.load() - rig.studio.swellTrimIn.load();
    return r;
}

// Draws a mirrored peak outline with one column per horizontal unit. The arguments from, count and
// total are in samples: total spans the full width of area, and from shifts the wave to the right.
// A total of zero would break the scale, so callers pass at least one.
void drawWave (juce::Graphics& g, juce::Rectangle<float> area, const juce::AudioBuffer<float>& audio, int from, int count, int total, juce::Colour colour)
{
    // Full scale reaches 46% of the height on either side of the middle, which leaves a 4% margin
    // at top and bottom.
    const float mid = area.getCentreY(), half = area.getHeight() * 0.46f;
    // A lane's wave area is 1200 - 28 - 20 = 1152 wide, so a total of 57600 samples gives 50
    // samples per column.
    const float samplesPerPixel = (float) total / area.getWidth();
    juce::Path p;
    const int columns = (int) ((float) count / samplesPerPixel);
    std::vector<float> tops, bottoms;
    for (int x = 0; x < columns; ++x)
    {
        // The extra sample at the end keeps a column from being empty when there is less than one
        // sample per column: at 0.5, column 0 covers sample 0 instead of nothing. The limit to
        // count keeps the last column inside the buffer.
        const int a = (int) (x * samplesPerPixel), b = std::min (count, (int) ((x + 1) * samplesPerPixel) + 1);
        float peak = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = a; i < b; ++i)
                peak = std::max (peak, std::abs (audio.getSample (c, i)));
        tops.push_back (mid - std::min (peak, 1.0f) * half);
        bottoms.push_back (mid + std::min (peak, 1.0f) * half);
    }
    const float x0 = area.getX() + (float) from / samplesPerPixel;
    // Audio shorter than one column yields no points, and tops[0] below would not exist.
    if (tops.empty())
        return;
    p.startNewSubPath (x0, tops[0]);
    for (size_t x = 1; x < tops.size(); ++x)
        p.lineTo (x0 + (float) x, tops[x]);
    // The bottom edge runs from right to left so that the path closes into one filled shape. The
    // test comes before the decrement, so index 0 is still drawn and the unsigned counter ends the
    // loop there.
    for (size_t x = bottoms.size(); x-- > 0;)
        p.lineTo (x0 + (float) x, bottoms[x]);
    p.closeSubPath();
    g.setColour (colour.withAlpha (0.85f));
    g.fillPath (p);
}

// Paints from back to front: plate, centre line, swell, source, then the landing mark and the
// texts, which stay readable over the waves. A null source draws the swell alone.
void drawLane (juce::Graphics& g, juce::Rectangle<float> lane, const juce::String& label, const juce::AudioBuffer<float>& swell, int landing, int total, const juce::AudioBuffer<float>* sourceAfterLanding)
{
    g.setColour (NanoUI::kPlate);
    g.fillRoundedRectangle (lane, 6.0f);
    g.setColour (NanoUI::kPlateEdge);
    g.drawRoundedRectangle (lane, 6.0f, 1.0f);
    const auto wave = lane.reduced (10.0f, 8.0f);
    g.setColour (NanoUI::kTextDim.withAlpha (0.25f));
    g.drawHorizontalLine ((int) wave.getCentreY(), wave.getX(), wave.getRight());
    drawWave (g, wave, swell, 0, swell.getNumSamples(), total, NanoUI::kGold);
    if (sourceAfterLanding != nullptr)
        drawWave (g, wave, *sourceAfterLanding, landing, sourceAfterLanding->getNumSamples(), total, kSourceBlue);

    // Uses the same sample-to-width scale as drawWave, so the mark stands where a source drawn
    // from the landing begins.
    const float landX = wave.getX() + wave.getWidth() * (float) landing / (float) total;
    g.setColour (NanoUI::kCyan);
    g.drawVerticalLine ((int) landX, wave.getY(), wave.getBottom());
    g.setFont (NanoUI::labelFont (13.0f, false));
    g.drawText ("landing", juce::Rectangle<float> (landX + 5.0f, wave.getBottom() - 18.0f, 90.0f, 16.0f), juce::Justification::centredLeft);
    g.setColour (NanoUI::kText);
    g.setFont (NanoUI::labelFont (15.0f, true));
    g.drawText (label, wave.withHeight (20.0f), juce::Justification::topLeft);
}

juce::Image drawLanes (const std::vector<Rendered>& lanes, bool withSource, const juce::AudioBuffer<float>& source, int scale)
{
    // All lanes share the longest length, so equal widths mean equal times across the picture.
    // With a source, its end after the landing counts too. Starting at 1 keeps the scale from
    // dividing by zero.
    int total = 1;
    for (const auto& r : lanes)
        total = std::max ({ total, r.audio.getNumSamples(), withSource ? r.landing + source.getNumSamples() : 0 });
    // Three lanes need 28 + 354 + 20 = 402 units, and six need 28 + 708 + 50 = 786.
    const int height = kMargin * 2 + (int) lanes.size() * kLaneHeight + ((int) lanes.size() - 1) * kGap;
    juce::Image image (juce::Image::RGB, kWidth * scale, height * scale, true);
    juce::Graphics g (image);
    // Everything after this is laid out in units 1200 wide. The larger picture is therefore drawn
    // again at its own resolution, not enlarged from the smaller one.
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    g.fillAll (NanoUI::kBackdrop);
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const juce::Rectangle<float> lane ((float) kMargin, (float) (kMargin + (int) i * (kLaneHeight + kGap)), (float) (kWidth - 2 * kMargin), (float) kLaneHeight);
        // Only the bottom lane shows the source, so the lanes above it keep the bare swell for
        // comparison.
        const bool sourceHere = withSource && i + 1 == lanes.size();
        drawLane (g, lane, lanes[i].label, lanes[i].audio, lanes[i].landing, total, sourceHere ? &source : nullptr);
    }
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // As in writeWav, the old file is removed because the stream would append to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

// Returns 2 for wrong usage, 1 if setup or any picture fails, and 0 when all were written.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: revenant-manual-pictures OUTPUT_FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is resolved against the working directory, and an absolute path is taken
    // as it is.
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto scratch = juce::File::createTempFile ("revenant-manual");
    if (! out.createDirectory() || ! scratch.createDirectory())
    {
        std::cerr << "revenant-manual-pictures: cannot create " << out.getFullPathName() << "\n";
        return 1;
    }
    // Nothing the pictures make may land in the user's own Vault folders.
    setVaultBaseDirOverride (scratch);
    const auto phraseFile = scratch.getChildFile ("phrase.wav");
    const auto phrase = makePhrase();
    OfflineSession rig (kRate);
    // The file must be complete before the import reads it, and || keeps that order. An empty
    // result from the import counts as failure.
    if (! writeWav (phraseFile, phrase) || rig.vault.importToSlot (0, phraseFile, 0, 0).isEmpty())
    {
        std::cerr << "revenant-manual-pictures: cannot write or import the phrase\n";
        scratch.deleteRecursively();
        return 1;
    }

    // The presets are found by exact name, so renaming one in the factory list means changing it
    // here too.
    juce::var bloom, echoHall;
    for (const auto& p : rvpreset::all())
    {
        if (p.name == "Velvet Hall Reverse Bloom")
            bloom = p.state;
        if (p.name == "Reel Echo Reverse")
            echoHall = p.state;
    }

    // Makes a setter for one macro, so each variant names only a member and a value. Both are
    // captured by value because the setter runs long after this call has returned.
    const auto macro = [] (std::atomic<float> MacroSettings::*m, float v)
    { return [m, v] (OfflineSession& r)
      { r.settings.macros.*m = v; }; };
    const auto none = [] (OfflineSession&) {};

    struct Picture
    {
        const char* file;
        juce::var preset;
        std::vector<Variant> variants;
        bool withSource = false;
    };
    std::vector<Picture> pictures;
    pictures.push_back ({ "pull.png", bloom, { { "PULL 15%: an even rise", macro (&MacroSettings::pull, 0.15f) }, { "PULL 50%: the natural reverse-reverb rise", macro (&MacroSettings::pull, 0.5f) }, { "PULL 90%: quiet, then a late suck into the landing", macro (&MacroSettings::pull, 0.9f) } } });
    pictures.push_back ({ "ringout.png", bloom, { { "RINGOUT Off: the swell stops at the landing (a short release fade)", macro (&MacroSettings::ringout, 0.0f) }, { "RINGOUT 35% (default)", macro (&MacroSettings::ringout, 0.35f) }, { "RINGOUT 80%: a long natural decay after the landing", macro (&MacroSettings::ringout, 0.8f) } } });
    std::vector<Variant> tails;
    const char* tailNames[] = { "Reverb Swell", "Delay Swell", "Delay -> Reverb Swell", "Reverb -> Delay Swell", "Parallel Swell", "Post Color" };
    // The loop index is the routing mode itself, so the order of tailNames has to follow the
    // numbering of routingMode.
    for (int t = 0; t < 6; ++t)
        tails.push_back ({ tailNames[t], [t] (OfflineSession& r)
            { r.settings.chain.routingMode = t; } });
    pictures.push_back ({ "tail-types.png", echoHall, tails });
    // Both lanes render the same swell, and only withSource makes the second one differ.
    pictures.push_back ({ "land-at-source.png", bloom, { { "The swell file: it rises to the landing point, then rings out", none }, { "On the track: the source starts at the landing point", none } }, true });

    // A picture that cannot be written is counted and the rest are still attempted.
    int failures = 0;
    for (const auto& pic : pictures)
    {
        // The audio is rendered once per picture, and both sizes are drawn from it.
        std::vector<Rendered> lanes;
        for (const auto& v : pic.variants)
            lanes.push_back (render (rig, pic.preset, v));
        // Also at twice the size, for high-density screens.
        for (int scale : { 1, 2 })
        {
            const auto name = juce::String (pic.file);
            const auto file = out.getChildFile (scale == 1 ? name : name.replace (".png", "@2x.png"));
            if (writePng (drawLanes (lanes, pic.withSource, phrase, scale), file))
                std::cout << file.getFullPathName() << "\n";
            else
            {
                std::cerr << "revenant-manual-pictures: cannot write " << file.getFullPathName() << "\n";
                ++failures;
            }
        }
    }
    // The override is cleared before the folder it points to is deleted.
    setVaultBaseDirOverride ({});
    scratch.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
