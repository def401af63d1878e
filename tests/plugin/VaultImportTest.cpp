/*
 * Checks how audio files get into the vault's slots and what later happens to them there: import,
 * refusal, clearing, and conversion to a new session rate. sox writes the test files and decodes
 * them again as an independent reference, so samples, lengths and pitch are compared with
 * something other than the importer. An import returns the file's path on success and an empty
 * string on failure, and leaves its warning or error in lastImport. Selection and change flags
 * belong to the whole vault, so tests set them to known values before a step and read them after
 * it.
 */
#include "VaultTestSupport.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>

using namespace vaulttest;

namespace
{
// The lock and the flag are passed to the vault's constructor, so they are declared before it:
// they exist when it is built and are destroyed after it.
struct VaultFixture : ::testing::Test
{
    RenderLock lock;
    std::atomic<bool> swellSettingsChanged { false };
    Vault vault { lock, swellSettingsChanged };
    ScratchDir scratch;

    void SetUp() override
    {
        // Skipping here returns from the setup and also keeps the test body from running.
        if (! soxAvailable())
            GTEST_SKIP() << "sox is needed to make the fixtures";
        // Imports are converted to this rate. Tests that need another session rate overwrite it
        // before they import.
        vault.currentSampleRate = 48000.0;
    }

    // sox writes the fixture; `signal` is a sox synth tail (one generator per channel).
    juce::File make (const juce::String& name, const juce::String& format, double rate, int channels, double seconds, const juce::String& signal)
    {
        auto f = scratch / name;
        const bool ok = run ("sox -n -r " + juce::String (rate, 0) + " -c " + juce::String (channels) + " " + format + " "
                             + quoted (f) + " synth " + juce::String (seconds) + " " + signal);
        EXPECT_TRUE (ok) << name;
        return f;
    }
};

// Takes at most four channels, the number of frequencies in the table. Two channels give " sine
// 1000 sine 300".
juce::String sineSignal (int channels)
{
    // Distinct frequencies per channel so a swapped or duplicated channel shows.
    static const char* freqs[] = { "1000", "300", "450", "700" };
    juce::String s;
    for (int c = 0; c < channels; ++c)
        s << " sine " << freqs[c];
    return s;
}
} // namespace

// Every format decodes with the right length, rate and channel mapping; lossless
// files at the session rate carry exactly the samples sox decodes.
TEST_F (VaultFixture, ImportsEveryFormatWithChannelMapping)
{
    struct Case
    {
        const char* name;
        const char* format;
        double rate;
        int channels;
        bool lossless;
    };
    const Case cases[] = {
        { "a.wav", "-b 16 -e signed-integer", 48000, 1, true },
        { "b.wav", "-b 24 -e signed-integer", 48000, 2, true },
        { "c.wav", "-b 32 -e floating-point", 48000, 4, true },
        { "d.aiff", "-b 16", 48000, 2, true },
        { "e.flac", "-b 24", 48000, 4, true },
        { "f.ogg", "", 48000, 2, false },
        { "g.mp3", "", 48000, 2, false },
        { "h.wav", "-b 24 -e signed-integer", 44100, 2, true },
        { "i.wav", "-b 16 -e signed-integer", 96000, 1, true },
        { "j.flac", "-b 16", 44100, 2, true },
        { "k.ogg", "", 44100, 1, false },
        { "l.mp3", "", 44100, 1, false },
        { "m.aiff", "-b 24", 96000, 4, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String ext = juce::File (c.name).getFileExtension().substring (1);
        // Missing mp3 support counts as a failure, but the loop goes on so the other formats are
        // still tested.
        if (ext == "mp3" && ! soxCanWrite ("mp3"))
        {
            ADD_FAILURE() << "sox cannot write mp3 (install libsox-fmt-mp3)";
            continue;
        }
        const auto file = make (c.name, c.format, c.rate, c.channels, 1.5, sineSignal (c.channels));
        // The reference is interleaved: channel k of frame i is at i * channels + k.
        const auto ref = soxDecode (file, c.channels);
        ASSERT_FALSE (ref.empty());
        const int frames = (int) ref.size() / c.channels;

        ASSERT_EQ (vault.importToSlot (1, file, 0, 0), file.getFullPathName());
        const auto& slot = vault.sources[1];
        // A slot is stereo whatever the file holds: mono is doubled, and of four channels the
        // first two are used.
        ASSERT_EQ (slot.audio.getNumChannels(), 2);
        EXPECT_EQ (slot.sampleRate, 48000.0);
        EXPECT_EQ (slot.audio.getNumSamples(), slot.numSamples);

        const bool resampled = c.rate != 48000.0;
        // The length scales with the rate and is cut to a whole frame. For 1.5 s at 44100 Hz that
        // is 66150 * 48000 / 44100 = 72000; the product of 3175200000 does not fit an int, hence
        // the 64-bit step.
        const int expected = resampled ? (int) ((juce::int64) frames * 48000 / (juce::int64) c.rate) : frames;
        if (ext == "mp3")
            EXPECT_NEAR (slot.numSamples, expected, 2400); // decoders differ in how they trim encoder padding
        else
            EXPECT_EQ (slot.numSamples, expected);

        // Samples can be compared one by one only if neither a lossy codec nor the resampler has
        // changed them.
        if (c.lossless && ! resampled)
        {
            const int srcR = c.channels > 1 ? 1 : 0;
            for (int i = 0; i < std::min (frames, slot.numSamples); ++i)
            {
                ASSERT_FLOAT_EQ (slot.audio.getSample (0, i), ref[(size_t) (i * c.channels)]) << i;
                ASSERT_FLOAT_EQ (slot.audio.getSample (1, i), ref[(size_t) (i * c.channels + srcR)]) << i;
            }
        }

        // Left carries 1 kHz whatever the path; the right side is the file's second
        // channel (300 Hz) or, for mono, a copy of the first.
        const int from = slot.numSamples / 4, n = slot.numSamples / 2;
        EXPECT_NEAR (measureFrequency (slot.audio.getReadPointer (0, from), n, 48000.0), 1000.0, 1.0);
        EXPECT_NEAR (measureFrequency (slot.audio.getReadPointer (1, from), n, 48000.0), c.channels > 1 ? 300.0 : 1000.0, 1.0);
    }
}

TEST_F (VaultFixture, RatesWithinOneHertzAreCopiedAndOthersResampled)
{
    // The limit is inclusive: 48001 and 47999 are exactly 1 Hz off and are copied, while 48002 is
    // resampled. A copied file keeps its own frame count, yet the slot is marked 48000.
    const struct
    {
        double rate;
        bool resampled;
    } cases[] = { { 48001, false }, { 48002, true }, { 47999, false }, { 32000, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto file = make ("r" + juce::String (c.rate, 0) + ".wav", "-b 32 -e floating-point", c.rate, 1, 1.0, "sine 1000");
        const auto ref = soxDecode (file, 1);
        ASSERT_FALSE (vault.importToSlot (0, file, 0, 0).isEmpty());
        const auto& slot = vault.sources[0];
        if (c.resampled)
        {
            EXPECT_EQ (slot.numSamples, (int) ((juce::int64) ref.size() * 48000 / (juce::int64) c.rate));
        }
        else
        {
            ASSERT_EQ (slot.numSamples, (int) ref.size());
            // Checks every 97th frame, which is enough to show a shift or a gain change. Equality
            // is exact because 32-bit float samples are copied as they are.
            for (int i = 0; i < slot.numSamples; i += 97)
                ASSERT_EQ (slot.audio.getSample (0, i), ref[(size_t) i]);
        }
        EXPECT_EQ (slot.sampleRate, 48000.0);
    }
}

TEST_F (VaultFixture, SubRangeAndSixtySecondCut)
{
    // Noise hardly repeats, so reading from the wrong frame would show; a steady tone could match
    // again one period later.
    const auto tenSeconds = make ("ten.wav", "-b 32 -e floating-point", 48000, 2, 10.0, "whitenoise whitenoise");
    const auto ref = soxDecode (tenSeconds, 2);
    ASSERT_EQ (ref.size(), (size_t) 480000 * 2);

    const struct
    {
        juce::int64 start, len;
        int expectedFirst, expectedCount;
    } ranges[] = {
        { 48000, 96000, 48000, 96000 }, // an inner range
        { 48000, 0, 48000, 432000 }, // len 0 reads to the end
        { 470000, 96000, 470000, 10000 }, // len beyond the end stops at the end
        { -5, -1, 0, 480000 }, // negatives mean the whole file
    };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE (juce::String (r.start) + "+" + juce::String (r.len));
        ASSERT_FALSE (vault.importToSlot (2, tenSeconds, r.start, r.len).isEmpty());
        const auto& slot = vault.sources[2];
        ASSERT_EQ (slot.numSamples, r.expectedCount);
        // The slot records the range as it was asked for, -5 and -1 included, not the range it was
        // resolved to.
        EXPECT_EQ (slot.start, r.start);
        EXPECT_EQ (slot.len, r.len);
        for (int i = 0; i < slot.numSamples; i += 101)
        {
            ASSERT_EQ (slot.audio.getSample (0, i), ref[(size_t) (r.expectedFirst + i) * 2]) << i;
            ASSERT_EQ (slot.audio.getSample (1, i), ref[(size_t) (r.expectedFirst + i) * 2 + 1]) << i;
        }
        // The stride of 101 need not land on the last frame, so that one is checked separately.
        ASSERT_EQ (slot.audio.getSample (0, slot.numSamples - 1),
            ref[(size_t) (r.expectedFirst + slot.numSamples - 1) * 2]);
    }

    // More than a minute is cut to the first minute at the session rate.
    const struct
    {
        const char* name;
        double rate;
        juce::int64 start;
    } longFiles[] = { { "long48.wav", 48000, 0 }, { "long441.wav", 44100, 0 }, { "long441s.wav", 44100, 44100 } };
    for (const auto& l : longFiles)
    {
        SCOPED_TRACE (l.name);
        const auto file = make (l.name, "-b 16 -e signed-integer", l.rate, 1, 62.0, "sine 1000");
        ASSERT_FALSE (vault.importToSlot (3, file, l.start, 0).isEmpty());
        EXPECT_EQ (vault.sources[3].numSamples, 2880000);
    }
}

TEST_F (VaultFixture, SuccessfulImportSelectsTheWholeTake)
{
    const auto file = make ("take.wav", "-b 24 -e signed-integer", 48000, 2, 0.5, "sine 200 sine 300");
    // These values are stale on purpose, so each one has to be replaced by the import to pass.
    vault.viewingPrint = true;
    vault.tailStart = 17;
    vault.activeSource = 0;

    EXPECT_EQ (vault.importToSlot (5, file, 0, 0), file.getFullPathName());
    const auto& slot = vault.sources[5];
    EXPECT_EQ (slot.status, VaultSlot::statusSource);
    EXPECT_EQ (slot.name, juce::String ("take"));
    EXPECT_EQ (slot.file, file.getFullPathName());
    EXPECT_EQ (vault.activeSource, 5);
    EXPECT_FALSE (vault.viewingPrint);
    EXPECT_EQ (vault.trimIn.load(), 0);
    // The end of the selection equals the length: 0.5 s at 48000 Hz is 24000 frames. A tailStart
    // of -1 means that none is set.
    EXPECT_EQ (vault.trimOut.load(), 24000);
    EXPECT_EQ (vault.tailStart.load(), -1);
    EXPECT_TRUE (swellSettingsChanged.load());
    EXPECT_TRUE (vault.vaultChanged.load());

    // An index outside the bank is ignored.
    swellSettingsChanged = false;
    vault.vaultChanged = false;
    EXPECT_TRUE (vault.importToSlot (8, file, 0, 0).isEmpty());
    EXPECT_TRUE (vault.importToSlot (-1, file, 0, 0).isEmpty());
    EXPECT_FALSE (swellSettingsChanged.load());
    EXPECT_FALSE (vault.vaultChanged.load());
}

// Every unreadable input fails cleanly, without hanging, and leaves the slot,
// the selection and the flags exactly as they were.
TEST_F (VaultFixture, FailuresLeaveTheSlotUntouched)
{
    const auto good = make ("good.wav", "-b 24 -e signed-integer", 48000, 2, 1.0, "sine 500 sine 600");
    ASSERT_FALSE (vault.importToSlot (4, good, 0, 0).isEmpty());
    // None of these values is what an import of this file would set (name "good", slot 4,
    // selection 0 to 48000, tail -1), so a partly applied import cannot go unnoticed.
    vault.sources[4].name = "Kept";
    vault.activeSource = 1;
    vault.trimIn = 10;
    vault.trimOut = 20;
    vault.tailStart = 3;

    const auto folder = scratch / "folder.wav";
    folder.createDirectory();
    const auto empty = scratch / "empty.wav";
    empty.create();
    const auto text = scratch / "notes.wav";
    text.replaceWithText ("These are not audio samples.\nJust words in a file named like one.\n");

    juce::MemoryBlock wavBytes;
    good.loadFileAsData (wavBytes);
    const auto truncated = scratch / "truncated.wav";
    truncated.replaceWithData (wavBytes.getData(), 30); // cut inside the format chunk

    auto absurd = wavBytes;
    const juce::uint32 hugeRate = 2000000000u; // still positive when read as a signed int
    // In a WAV file whose format chunk comes first, bytes 24 to 27 hold the sample rate, low byte
    // first.
    std::memcpy ((char*) absurd.getData() + 24, &hugeRate, 4);
    const auto absurdRate = scratch / "absurd.wav";
    absurdRate.replaceWithData (absurd.getData(), absurd.getSize());

    auto noRate = wavBytes;
    std::memset ((char*) noRate.getData() + 24, 0, 8); // sample rate and byte rate
    const auto zeroRate = scratch / "zerorate.wav";
    zeroRate.replaceWithData (noRate.getData(), noRate.getSize());

    const auto headerOnly = firstBytesOf (good, scratch / "header.wav", 44);

    const auto fifo = scratch / "pipe.wav";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // The pipe has no writer, so opening it for reading would block, and /dev/zero never ends;
    // both must be turned down before any attempt to read them through. The good file has 48000
    // frames, so 48000 is the first start with nothing left to read.
    const struct
    {
        const char* what;
        juce::File file;
        juce::int64 start;
    } cases[] = {
        { "nonexistent", scratch / "missing.wav", 0 },
        { "folder", folder, 0 },
        { "zero-byte", empty, 0 },
        { "text named .wav", text, 0 },
        { "truncated header", truncated, 0 },
        { "header without audio", headerOnly, 0 },
        { "start at the end", good, 48000 },
        { "start past the end", good, 1000000 },
        { "absurd sample rate", absurdRate, 0 },
        { "zero sample rate", zeroRate, 0 },
        { "/dev/zero", juce::File ("/dev/zero"), 0 },
        { "fifo", fifo, 0 },
        { "empty path", juce::File(), 0 },
    };

    // Copies the samples themselves, so the comparison does not depend on the slot's own buffer.
    const juce::AudioBuffer<float> before (vault.sources[4].audio);
    const auto beforeFile = vault.sources[4].file;
    // The slot is not refilled between cases, so damage done by one also shows in those after it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        swellSettingsChanged = false;
        vault.vaultChanged = false;
        EXPECT_TRUE (vault.importToSlot (4, c.file, c.start, 0).isEmpty());

        const auto& slot = vault.sources[4];
        ASSERT_EQ (slot.numSamples, 48000);
        ASSERT_EQ (slot.audio.getNumSamples(), before.getNumSamples());
        // Compares raw bytes, so even a change too small for a tolerance fails.
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (slot.audio.getReadPointer (ch), before.getReadPointer (ch), sizeof (float) * (size_t) before.getNumSamples()),
                0);
        EXPECT_EQ (slot.name, juce::String ("Kept"));
        EXPECT_EQ (slot.status, VaultSlot::statusSource);
        EXPECT_EQ (slot.file, beforeFile);
        EXPECT_EQ (slot.start, 0);
        EXPECT_EQ (vault.activeSource, 1);
        EXPECT_EQ (vault.trimIn.load(), 10);
        EXPECT_EQ (vault.trimOut.load(), 20);
        EXPECT_EQ (vault.tailStart.load(), 3);
        EXPECT_FALSE (swellSettingsChanged.load());
        EXPECT_FALSE (vault.vaultChanged.load());
    }
}

// A file cut short is used as far as its data goes and says so; a header with
// no audio behind it, whatever length it claims, is refused with that reason.
TEST_F (VaultFixture, DamagedFilesAreNamedNotHidden)
{
    // The session runs at the files' own rate, so nothing is resampled and frame counts follow
    // directly from byte counts.
    vault.currentSampleRate = 24000.0;
    const double rate = 24000.0;
    // A frame is 2 channels of 3 bytes, and 2 s at 24000 Hz is 48000 frames.
    const int frameBytes = 6, claimedFrames = 48000;

    for (const auto* name : { "take.wav", "take.aiff" })
    {
        SCOPED_TRACE (name);
        const bool wav = juce::String (name).endsWith (".wav");
        const auto whole = make (name, wav ? "-b 24 -e signed-integer -t wavpcm" : "-b 24", rate, 2, 2.0, "sine 500 sine 700");
        // Whatever is not audio counts as header, which lets the same sum serve WAV and AIFF. With
        // a 44-byte header the cut file holds (100000 - 44) / 6 = 16659 whole frames, or 0.69 s.
        const auto headerBytes = (int) whole.getSize() - claimedFrames * frameBytes;
        const auto cut = firstBytesOf (whole, scratch / (juce::String ("cut_") + name), 100000);

        ASSERT_FALSE (vault.importToSlot (1, whole, 0, 0).isEmpty());
        // A complete file leaves the warning empty. On the second pass this also shows that the
        // text from the cut file before it is gone.
        EXPECT_EQ (vault.lastImport.warning, juce::String());

        ASSERT_FALSE (vault.importToSlot (1, cut, 0, 0).isEmpty());
        EXPECT_EQ (vault.lastImport.warning, juce::String ("truncated: header says 2.00 s, data holds 0.69 s"));
        const auto& slot = vault.sources[1];
        ASSERT_EQ (slot.numSamples, (100000 - headerBytes) / frameBytes); // every whole frame, no zero fill
        const auto decoded = soxDecode (whole, 2);
        // The second channel is compared because it sits last in each frame, where a wrong frame
        // size or offset would show.
        for (int i = 0; i < slot.numSamples; ++i)
            ASSERT_NEAR (slot.audio.getSample (1, i), decoded[(size_t) (2 * i + 1)], 1.0e-6f) << i;

        // A sub-range past the data's end is refused like one past a file's end.
        EXPECT_TRUE (vault.importToSlot (1, cut, slot.numSamples, 0).isEmpty());
    }

    // A float file holding samples that are not numbers: they would silence
    // every render, so they are made silent themselves, and named.
    {
        const int frames = 2400;
        juce::MemoryOutputStream wav;
        // The stream writes integers low byte first, as WAV needs.
        const auto u32 = [&] (juce::uint32 v)
        { wav.writeInt ((int) v); };
        const auto u16 = [&] (juce::uint16 v)
        { wav.writeShort ((short) v); };
        wav.write ("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 36 for the rest of the header plus 2400
        // * 8 = 19200 of audio.
        u32 (36u + (juce::uint32) frames * 8u);
        wav.write ("WAVEfmt ", 8);
        u32 (16u);
        u16 (3); // IEEE float
        u16 (2);
        u32 (24000u);
        u32 (24000u * 8u);
        u16 (8);
        u16 (32);
        wav.write ("data", 4);
        u32 ((juce::uint32) frames * 8u);
        for (int i = 0; i < frames; ++i)
        {
            // Frame 10 is bad in both channels and frame 20 only in the left, which makes the 3
            // samples in the warning. Infinity is counted along with NaN.
            wav.writeFloat (i == 10 ? std::numeric_limits<float>::quiet_NaN() : i == 20 ? std::numeric_limits<float>::infinity()
                                                                                        : 0.25f);
            wav.writeFloat (i == 10 ? std::numeric_limits<float>::quiet_NaN() : -0.25f);
        }
        const auto nanFile = scratch / "nan.wav";
        ASSERT_TRUE (nanFile.replaceWithData (wav.getData(), wav.getDataSize()));
        ASSERT_FALSE (vault.importToSlot (3, nanFile, 0, 0).isEmpty());
        EXPECT_EQ (vault.lastImport.warning, juce::String ("3 samples were not a number (damaged) and made silent"));
        const auto& slot = vault.sources[3];
        ASSERT_EQ (slot.numSamples, frames);
        // Only the bad samples turn to zero; their neighbours, and the right channel of frame 20,
        // keep their values.
        for (int i = 0; i < frames; ++i)
        {
            EXPECT_EQ (slot.audio.getSample (0, i), i == 10 || i == 20 ? 0.0f : 0.25f) << i;
            EXPECT_EQ (slot.audio.getSample (1, i), i == 10 ? 0.0f : -0.25f) << i;
        }
    }

    // The wavpcm type makes sox write the plain 44-byte header. By default it uses a longer one
    // for 24-bit audio, and the offsets patched below would then be wrong.
    const auto whole = make ("w.wav", "-b 24 -e signed-integer -t wavpcm", rate, 2, 2.0, "sine 500 sine 700");
    const auto header = firstBytesOf (whole, scratch / "header.wav", 44);
    juce::MemoryBlock huge;
    header.loadFileAsData (huge);
    // This comes to 1584000000 bytes, which still fits the 32-bit size field, so the header is
    // consistent and only the audio is absent.
    const juce::uint32 dataBytes = 11000u * 24000u * 6u;
    const juce::uint32 riffBytes = dataBytes + 36u;
    // Byte 4 holds the RIFF size and byte 40 the data size. Both are patched so that they agree
    // with each other.
    std::memcpy ((char*) huge.getData() + 4, &riffBytes, 4);
    std::memcpy ((char*) huge.getData() + 40, &dataBytes, 4);
    const auto hugeFile = scratch / "huge.wav";
    hugeFile.replaceWithData (huge.getData(), huge.getSize());

    const std::pair<juce::File, const char*> empties[] = {
        { header, "no audio data: header says 2.00 s, data holds none" },
        { hugeFile, "no audio data: header says 11000.00 s, data holds none" },
    };
    // Slot 2 has not been used in this test, so it must still be empty after each refusal.
    for (const auto& [file, reason] : empties)
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_TRUE (vault.importToSlot (2, file, 0, 0).isEmpty());
        EXPECT_EQ (vault.lastImport.error, juce::String (reason));
        EXPECT_EQ (vault.sources[2].status, VaultSlot::statusEmpty);
    }
}

TEST_F (VaultFixture, ClearingEmptiesTheSlotAndOnlyTheActiveSelection)
{
    const auto file = make ("c.wav", "-b 16 -e signed-integer", 48000, 1, 0.25, "sine 100");
    // Slot 2 is filled before slot 3 because an import makes its slot the active one, and the
    // first clear below needs slot 2 to be inactive.
    ASSERT_FALSE (vault.importToSlot (2, file, 100, 200).isEmpty());
    ASSERT_FALSE (vault.importToSlot (3, file, 0, 0).isEmpty()); // active: 3
    vault.trimIn = 5;
    vault.trimOut = 50;

    swellSettingsChanged = false;
    vault.clearSource (2);
    const auto& cleared = vault.sources[2];
    EXPECT_EQ (cleared.audio.getNumChannels(), 0);
    EXPECT_EQ (cleared.audio.getNumSamples(), 0);
    EXPECT_EQ (cleared.numSamples, 0);
    EXPECT_EQ (cleared.status, 0);
    EXPECT_TRUE (cleared.name.isEmpty());
    EXPECT_TRUE (cleared.file.isEmpty());
    EXPECT_EQ (cleared.start, 0);
    EXPECT_EQ (cleared.len, 0);
    EXPECT_EQ (vault.trimOut.load(), 50); // another slot: selection untouched
    EXPECT_FALSE (swellSettingsChanged.load());
    // Reads the flag and lowers it in one step.
    EXPECT_TRUE (vault.vaultChanged.exchange (false));

    vault.clearSource (3);
    EXPECT_EQ (vault.trimIn.load(), 0);
    EXPECT_EQ (vault.trimOut.load(), 0);
    EXPECT_TRUE (swellSettingsChanged.exchange (false));
    EXPECT_FALSE (vault.hasSomethingToRender());

    // The print is set up by hand, without audio, since only its bookkeeping matters here.
    vault.prints[1].numSamples = 10;
    vault.prints[1].status = VaultSlot::statusPrinted;
    vault.activePrint = 1;
    vault.viewingPrint = true;
    vault.clearPrint (1);
    // Clearing the print being viewed returns the view to the sources, because nothing is left
    // there to show.
    EXPECT_FALSE (vault.viewingPrint);
    EXPECT_TRUE (swellSettingsChanged.load());
    EXPECT_EQ (vault.prints[1].status, 0);

    vault.vaultChanged = false;
    vault.clearSource (9);
    vault.clearPrint (-1);
    EXPECT_FALSE (vault.vaultChanged.load());
}

TEST_F (VaultFixture, RescaleResamplesSlotsOnceAndScalesTheSelection)
{
    vault.currentSampleRate = 44100.0;
    const auto file = make ("s.wav", "-b 32 -e floating-point", 44100, 1, 1.0, "sine 1000");
    ASSERT_FALSE (vault.importToSlot (0, file, 0, 0).isEmpty());
    ASSERT_EQ (vault.sources[0].numSamples, 44100);
    vault.prints[2].audio.setSize (2, 441);
    vault.prints[2].audio.clear();
    vault.prints[2].numSamples = 441;
    vault.prints[2].sampleRate = 44100.0;
    // Chosen to scale to whole numbers: at 48000 / 44100 the positions 441, 44100 and 4410 become
    // 480, 48000 and 4800.
    vault.trimIn = 441;
    vault.trimOut = 44100;
    vault.tailStart = 4410;

    double hookK = 0.0;
    // The hook receives the factor, new rate over old, so that state kept elsewhere in frames can
    // be scaled alike.
    vault.onRescaleSwellState = [&] (double k)
    { hookK = k; };
    vault.vaultChanged = false;

    // The new rate is passed in while currentSampleRate still holds the old one, which the caller
    // replaces only afterwards.
    vault.rescaleVaultForSampleRate (48000.0);
    vault.currentSampleRate = 48000.0;
    EXPECT_EQ (vault.sources[0].numSamples, 48000);
    EXPECT_EQ (vault.sources[0].sampleRate, 48000.0);
    EXPECT_EQ (vault.prints[2].numSamples, 480);
    EXPECT_EQ (vault.trimIn.load(), 480);
    EXPECT_EQ (vault.trimOut.load(), 48000);
    EXPECT_EQ (vault.tailStart.load(), 4800);
    EXPECT_DOUBLE_EQ (hookK, 48000.0 / 44100.0);
    EXPECT_TRUE (vault.vaultChanged.exchange (false));
    // Shows that the audio was really converted: with the same samples merely marked 48000 Hz the
    // tone would measure about 1088 Hz.
    EXPECT_NEAR (measureFrequency (vault.sources[0].audio.getReadPointer (0), 48000, 48000.0), 1000.0, 1.0);

    // Same rate again, or within a hertz: nothing happens.
    hookK = 0.0;
    vault.rescaleVaultForSampleRate (48000.0);
    vault.rescaleVaultForSampleRate (48000.5);
    EXPECT_EQ (hookK, 0.0);
    EXPECT_FALSE (vault.vaultChanged.load());
    EXPECT_EQ (vault.sources[0].numSamples, 48000);
}

TEST (VaultFolders, LiveUnderTheMusicFolderUnlessRedirected)
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    EXPECT_EQ (vaultCapturesDir(), music.getChildFile ("Revenant").getChildFile ("Captures"));
    EXPECT_EQ (vaultLibraryDir(), music.getChildFile ("Revenant").getChildFile ("Library"));
    EXPECT_EQ (presetsDir(), music.getChildFile ("Revenant").getChildFile ("Presets"));

    const auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rv-elsewhere");
    setVaultBaseDirOverride (elsewhere);
    EXPECT_EQ (vaultCapturesDir(), elsewhere.getChildFile ("Captures"));
    // An empty file takes the redirection back. It has to be undone here, since it outlasts the
    // test and would move the folders for later tests in the same process.
    setVaultBaseDirOverride ({});
    EXPECT_EQ (vaultLibraryDir(), music.getChildFile ("Revenant").getChildFile ("Library"));
}
