#include "vault/VaultWriters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <unistd.h>
#endif

namespace
{
// Puts a finished temporary file in place under `target` or, when something
// appeared under that name meanwhile, under a numbered sibling: an existing
// file is never replaced. Returns the final file or an empty one.
juce::File moveIntoPlaceWithoutOverwriting (const juce::File& temp, juce::File target)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (target.exists())
        {
            target = target.getNonexistentSibling();
            continue;
        }
#if ! JUCE_WINDOWS
        // link() refuses to replace an existing name, which closes the window
        // between the check above and the move.
        if (::link (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        {
            temp.deleteFile();
            return target;
        }
        if (errno == EEXIST)
            continue;
#endif
        // File systems without hard links.
        if (! target.exists() && temp.moveFileTo (target))
            return target;
        return {};
    }
    return {};
}

juce::DynamicObject::Ptr makeObject() { return new juce::DynamicObject(); }

juce::var fxObject (const juce::String& model, const SidecarInfo::Fx& fx)
{
    auto obj = makeObject();
    obj->setProperty ("model", model);
    for (const auto& knob : fx.knobs)
        if (knob.label.isNotEmpty())
            obj->setProperty (knob.label.toLowerCase(), (double) knob.value);
    return juce::var (obj.get());
}
} // namespace

juce::String captureModeName (int mode)
{
    static const char* const names[] = { "manual", "1_bar", "2_bars", "4_bars", "daw_locators", "next_cycle" };
    return names[std::clamp (mode, 0, 5)];
}

juce::String tailTypeName (int routingMode)
{
    static const char* const names[] = { "reverb_swell", "delay_swell", "delay_reverb_swell", "reverb_delay_swell", "parallel_swell", "post_color" };
    return names[std::clamp (routingMode, 0, 5)];
}

juce::String delayModelName (int flavor)
{
    static const char* const names[] = { "reel_echo", "digital_pedal", "magnetic_drum", "tape_witness", "cold_rack", "vault_delay" };
    return (flavor >= 1 && flavor <= 6) ? juce::String (names[flavor - 1]) : juce::String ("off");
}

juce::String reverbModelName (int flavor)
{
    static const char* const names[] = { "velvet_hall", "modern_space", "shimmer", "studio_plate", "rust_spring" };
    return (flavor >= 1 && flavor <= 5) ? juce::String (names[flavor - 1]) : juce::String ("off");
}

juce::File sidecarFileFor (const juce::File& wavFile)
{
    return wavFile.getSiblingFile (wavFile.getFileNameWithoutExtension() + ".rvmeta.json");
}

juce::File writeSlotWav (const VaultSlot& slot, const juce::File& folder, const juce::String& baseName, double fallbackSampleRate)
{
    const int n = std::min (slot.numSamples, slot.audio.getNumSamples());
    if (n < 1 || slot.audio.getNumChannels() < 1)
        return {};

    const double rate = slot.sampleRate > 0.0 ? slot.sampleRate : fallbackSampleRate;
    if (! (rate > 0.0))
        return {};

    if (! folder.createDirectory())
        return {};

    // A name whose sidecar is still here belonged to a take that a drag moved away: taking it
    // again would pair that sidecar with other audio and clash wherever the first one went.
    const auto taken = [] (const juce::File& f)
    { return f.exists() || f.withFileExtension (".rvmeta.json").exists(); };
    auto target = folder.getChildFile (baseName + ".wav");
    for (int i = 2; taken (target) && i < 100000; ++i)
        target = folder.getChildFile (baseName + "(" + juce::String (i) + ").wav");

    // Written under a hidden partial name first, so a failed or interrupted
    // write never leaves something that looks like a finished take.
    const auto tempFile = target.getSiblingFile ("." + target.getFileName() + ".partial-"
                                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    juce::TemporaryFile temp (target, tempFile);

    bool ok = false;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), 32768);
        if (! stream->openedOk())
            return {};

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, juce::AudioChannelSet::stereo(), 24, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release(); // the writer owns it now

        const float* channels[2] = { slot.audio.getReadPointer (0),
            slot.audio.getReadPointer (slot.audio.getNumChannels() > 1 ? 1 : 0) };
        ok = writer->writeFromFloatArrays (channels, 2, n);
    } // the writer finalises the header and closes the file here

    // A short file means the data never reached the disk (full or failing).
    if (! ok || temp.getFile().getSize() < (juce::int64) n * 6)
        return {};

    return moveIntoPlaceWithoutOverwriting (temp.getFile(), target);
}

juce::String buildSidecarJson (const juce::File& wavFile, int samples, bool reverse, const SidecarInfo& info)
{
    auto root = makeObject();
    root->setProperty ("name", wavFile.getFileNameWithoutExtension());
    root->setProperty ("created", juce::Time::getCurrentTime().toISO8601 (true));
    root->setProperty ("sampleRate", info.sampleRate);
    root->setProperty ("samples", samples);
    root->setProperty ("seconds", info.sampleRate > 0.0 ? (double) samples / info.sampleRate : 0.0);

    auto capture = makeObject();
    capture->setProperty ("mode", captureModeName (info.capture.mode));
    capture->setProperty ("bpm", info.capture.bpm);
    juce::Array<juce::var> timeSig { info.capture.numerator, info.capture.denominator };
    capture->setProperty ("timeSig", timeSig);
    capture->setProperty ("ppqStart", info.capture.ppqStart);
    capture->setProperty ("ppqEnd", info.capture.ppqEnd);
    capture->setProperty ("locatorLocked", info.capture.locatorLocked);
    root->setProperty ("capture", juce::var (capture.get()));

    auto edit = makeObject();
    edit->setProperty ("trimIn", info.edit.trimIn);
    edit->setProperty ("trimOut", info.edit.trimOut);
    edit->setProperty ("tailStart", info.edit.tailStart);
    edit->setProperty ("reverse", reverse);
    edit->setProperty ("landAtSource", info.edit.landAtSource);
    edit->setProperty ("pitchSemitones", info.edit.pitchSemitones);
    edit->setProperty ("routing", tailTypeName (info.edit.routingMode));
    root->setProperty ("edit", juce::var (edit.get()));

    if (info.delay.flavor != 0 || info.reverb.flavor != 0)
    {
        auto fx = makeObject();
        if (info.delay.flavor != 0)
            fx->setProperty ("delay", fxObject (delayModelName (info.delay.flavor), info.delay));
        if (info.reverb.flavor != 0)
            fx->setProperty ("reverb", fxObject (reverbModelName (info.reverb.flavor), info.reverb));
        root->setProperty ("fx", juce::var (fx.get()));
    }

    if (info.settings.isObject() && ! info.settings.isArray())
        root->setProperty ("settings", info.settings);

    // Which release wrote it, for readers that meet files from several releases.
    root->setProperty ("revenantVersion", JucePlugin_VersionString);

    return juce::JSON::toString (juce::var (root.get()), false, 15);
}

bool writeSidecar (const juce::File& wavFile, int samples, bool reverse, const SidecarInfo& info)
{
    return sidecarFileFor (wavFile).replaceWithText (buildSidecarJson (wavFile, samples, reverse, info), false, false, "\r\n");
}
