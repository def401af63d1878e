#include "cli/BatchRender.h"

#include "cli/StreamInput.h"

#include "state/OfflineSession.h"
#include "state/SessionDocument.h"
#include "state/UserPresets.h"
#include "vault/AudioProbe.h"
#include "vault/Vault.h"
#include "vault/VaultWriters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <time.h>

namespace
{
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + ts.tv_nsec * 1.0e-9;
}
} // namespace

// One offline session per worker thread, reset between files.
struct WorkerStudio::Rig : OfflineSession
{
    using OfflineSession::OfflineSession;

    // Back to the state of a new rig: no swell, no trims or fades kept from the
    // last file (the renderer keeps them for a swell of the same length), no source.
    void resetForNextFile()
    {
        studio.swellValid = false;
        studio.pendingSwellTrims = false;
        studio.swellTrimIn = 0;
        studio.swellTrimOut = 0;
        studio.fadeIn = 0;
        studio.fadeOut = 0;
        vault.clearSource (0);
        session.presets.clear();
        session.currentPreset = -1;
    }
};

WorkerStudio::WorkerStudio() = default;
WorkerStudio::~WorkerStudio() = default;

namespace
{
const juce::StringArray kAudioExtensions { ".wav", ".wave", ".bwf", ".aif", ".aiff", ".flac", ".ogg", ".mp3" };

bool hasAudioExtension (const juce::File& f)
{
    return kAudioExtensions.contains (f.getFileExtension().toLowerCase());
}

struct Probe
{
    double rate = 0.0;
    juce::String warning;
    juce::String error;
};

// A header claiming this much data in a stream is the placeholder of a writer
// that could not seek back to fill in the length (sox, ffmpeg), not a claim.
constexpr juce::int64 kUnknownStreamLengthBytes = 0x7f000000;

// Bytes of a stream read before giving up on recognising any audio format.
constexpr juce::int64 kMaxUnrecognisedStreamBytes = 1 << 20;

void joinNote (juce::String& notes, const juce::String& note)
{
    if (note.isNotEmpty())
        notes << (notes.isEmpty() ? "" : "; ") << note;
}

// What the Vault would make of the input, with a reason when it cannot read it.
// `contents`: a stream's bytes, read already; `cut`: more would have followed.
Probe probeInput (const juce::File& file, InputKind kind, const juce::MemoryBlock* contents, bool cut)
{
    Probe p;
    if (kind == InputKind::missing)
    {
        p.error = "not found";
        return p;
    }
    if (kind == InputKind::folder)
    {
        p.error = "is a folder";
        return p;
    }
    if (kind == InputKind::device)
    {
        p.error = "not audio (a device, not an audio file or a pipe)";
        return p;
    }
    if (contents == nullptr && (! file.hasReadAccess() || file.createInputStream() == nullptr))
    {
        p.error = "unreadable (permission denied or I/O error)";
        return p;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto audio = openAudio (formats, { file, contents });
    auto* reader = audio.reader.get();
    if (reader == nullptr)
    {
        p.error = hasAudioExtension (file) ? "unreadable (damaged or not really " + file.getFileExtension().substring (1).toUpperCase() + " audio)"
                                           : "not audio (no WAV, AIFF, FLAC, Ogg or MP3 data)";
        return p;
    }
    if (reader->numChannels < 1)
    {
        p.error = "unreadable (no audio in the file)";
        return p;
    }
    if (! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0))
    {
        p.error = "unreadable (sample rate " + juce::String (reader->sampleRate) + " Hz)";
        return p;
    }
    const auto extent = measureExtent (audio);
    if (extent.readable <= 0)
    {
        p.error = "unreadable (" + noAudioNote (extent) + ")";
        return p;
    }
    p.rate = reader->sampleRate;

    const auto claimedBytes = extent.claimed * (juce::int64) reader->numChannels * (juce::int64) reader->bitsPerSample / 8;
    if (contents == nullptr || (! cut && claimedBytes < kUnknownStreamLengthBytes))
        joinNote (p.warning, truncationNote (extent));
    const double seconds = (double) extent.readable / p.rate;
    if (cut)
        joinNote (p.warning, "longer than 60 s: only its first 60 s were used");
    else if (seconds > 60.0)
        joinNote (p.warning, "longer than 60 s (" + juce::String (seconds, 1) + " s): only its first 60 s were used");
    return p;
}

// How many bytes of a stream hold its first 60 s (at the render rate when that
// is higher), or 0 while its format cannot be told from what has come so far.
juce::int64 streamByteLimit (const void* data, size_t size, std::optional<double> renderRate)
{
    const juce::MemoryBlock head (data, size);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto audio = openAudio (formats, { juce::File(), &head });
    auto* reader = audio.reader.get();
    if (reader == nullptr || reader->numChannels < 1 || ! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0))
        return 0;
    const double rate = std::max (reader->sampleRate, renderRate.value_or (0.0));
    const auto frameBytes = (juce::int64) reader->numChannels * std::max (16, (int) reader->bitsPerSample) / 8;
    const auto pcmBytes = (juce::int64) std::ceil (60.0 * rate + 1.0) * frameBytes;
    // Compressed data is smaller than its PCM but for a worst case of a few percent.
    return (juce::int64) size + (audio.uncompressed ? pcmBytes : pcmBytes + pcmBytes / 8 + (1 << 20));
}

float peakOf (const juce::AudioBuffer<float>& b, int n)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, b.getMagnitude (c, 0, n));
    return peak;
}

void deleteWithSidecar (const juce::File& wav)
{
    if (wav == juce::File())
        return;
    sidecarFileFor (wav).deleteFile();
    wav.deleteFile();
}
} // namespace

JobResult renderOneFile (const BatchJob& job, const BatchSettings& s, const std::atomic<bool>& cancel, WorkerStudio& worker)
{
    JobResult r;
    r.input = job.input;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const double cpuStarted = threadCpuSeconds();
    const auto finish = [&]() -> JobResult
    {
        r.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        r.cpuSeconds = threadCpuSeconds() - cpuStarted;
        r.done = true;
        return r;
    };

    if (job.error.isNotEmpty())
    {
        r.error = job.error;
        return finish();
    }
    // A pipe or FIFO can be read only once: into memory, then probed and imported from there.
    const auto kind = classifyInput (job.input);
    StreamContents streamed;
    if (kind == InputKind::stream)
    {
        streamed = readStream (
            job.input, s.inputTimeoutSeconds, cancel, [&s] (const void* data, size_t size)
            { return streamByteLimit (data, size, s.sampleRate); },
            kMaxUnrecognisedStreamBytes);
        if (streamed.error.isNotEmpty())
        {
            r.error = streamed.error;
            return finish();
        }
    }
    const auto* contents = kind == InputKind::stream ? &streamed.bytes : nullptr;
    const auto probe = probeInput (job.input, kind, contents, streamed.cut);
    if (probe.error.isNotEmpty())
    {
        r.error = probe.error;
        return finish();
    }
    const double rate = s.sampleRate.value_or (probe.rate);
    r.warning = probe.warning;

    if (worker.rig == nullptr || worker.rig->runtime.currentRate.load() != rate)
        worker.rig = std::make_unique<WorkerStudio::Rig> (rate);
    else
        worker.rig->resetForNextFile();
    auto* rig = worker.rig.get();
    auto& studio = rig->studio;

    rig->session.setStateVar (juce::JSON::parse (s.documentJson));
    // The label goes into the file names and, as the current preset, into the
    // sidecar's settings, so a re-render from the sidecar names it the same.
    if (s.label != "Swell")
    {
        rig->session.presets.push_back ({ s.label, "User", false, {}, {} });
        rig->session.currentPreset = 0;
    }
    studio.presetLabel = [label = s.label]
    { return label; };
    studio.settingsDocument = [&session = rig->session]
    { return session.getStateVar (false); };
    rig->transport.hostBpm = s.bpm;
    rig->transport.hostNumerator = s.numerator;
    rig->transport.hostDenominator = s.denominator;

    if (rig->vault.importToSlot (0, job.input, 0, 0, contents).isEmpty())
    {
        r.error = "unreadable (could not be decoded)";
        return finish();
    }
    joinNote (r.warning, rig->vault.lastImport.repaired);
    if (s.selection)
    {
        // The recorded selection, as far as this take reaches.
        const int len = rig->vault.sources[0].numSamples;
        const int in = std::clamp (s.selection->trimIn, 0, len);
        const int out = s.selection->trimOut > in ? std::min (s.selection->trimOut, len) : len;
        rig->vault.trimIn = in;
        rig->vault.trimOut = std::max (out, in);
        rig->vault.tailStart = s.selection->tailStart < 0 ? -1 : std::min (s.selection->tailStart, std::max (0, out - in));
    }

    if (cancel.load())
    {
        r.error = "interrupted";
        return finish();
    }
    studio.regenerateSwell();
    if (cancel.load())
    {
        r.error = "interrupted";
        return finish();
    }
    if (! studio.swellValid.load())
    {
        r.error = "nothing to render (the selection is empty)";
        return finish();
    }

    // The renderer chose default trims and fades for the new swell; recorded
    // or requested ones replace them.
    const int total = studio.swellLength.load();
    if (s.post.fromSidecar && s.post.swellLength == total)
    {
        const int in = std::clamp (s.post.swellTrimIn, 0, total);
        const int out = std::clamp (s.post.swellTrimOut > 0 ? s.post.swellTrimOut : total, in, total);
        studio.swellTrimIn = in;
        studio.swellTrimOut = out;
        studio.fadeIn = std::clamp (s.post.fadeIn, 0, out - in);
        studio.fadeOut = std::clamp (s.post.fadeOut, 0, out - in);
    }
    const int kept = studio.swellTrimOut.load() - studio.swellTrimIn.load();
    if (s.post.fadeInSec)
        studio.fadeIn = std::clamp ((int) std::lround (*s.post.fadeInSec * rate), 0, kept);
    if (s.post.fadeOutSec)
        studio.fadeOut = std::clamp ((int) std::lround (*s.post.fadeOutSec * rate), 0, kept);

    juce::AudioBuffer<float> written;
    const auto baseName = job.stem + "_" + studio.resultBaseName();
    const PartialOutputs::Scope writing (s.partialOutputs, s.outDir, juce::File::createLegalFileName (baseName));
    const auto file = studio.writeProcessed (s.outDir, baseName, false, &written);
    if (file == juce::File())
    {
        r.error = "could not write into " + s.outDir.getFullPathName() + " (folder not writable or disk full)";
        return finish();
    }
    const int n = written.getNumSamples();
    r.output = file;
    r.samples = n;
    r.sampleRate = rate;
    r.peak = peakOf (written, n);

    if (s.withSource)
    {
        // The source lands where the reversed tail reaches it: the end of the
        // swell's body, counted from the swell's trim in.
        const auto& slot = rig->vault.sources[0];
        const int srcStart = rig->vault.trimIn.load();
        const int srcLen = std::max (0, rig->vault.trimOut.load() - srcStart);
        const int landing = std::clamp (studio.swellBodyLength.load() - studio.swellTrimIn.load(), 0, n);
        const int length = std::max (n, landing + srcLen);

        VaultSlot mix;
        mix.audio.setSize (2, length);
        mix.audio.clear();
        for (int c = 0; c < 2; ++c)
        {
            mix.audio.copyFrom (c, 0, written, c, 0, n);
            if (srcLen > 0)
                mix.audio.addFrom (c, landing, slot.audio, std::min (c, slot.audio.getNumChannels() - 1), srcStart, srcLen);
        }
        // A loud source on top of a loud swell would clip the 24-bit file.
        if (const float mixPeak = peakOf (mix.audio, length); mixPeak > 0.999f)
            mix.audio.applyGain (0.999f / mixPeak);
        mix.numSamples = length;
        mix.sampleRate = rate;

        const auto mixFile = writeSlotWav (mix, s.outDir, file.getFileNameWithoutExtension() + "_with_source", rate);
        if (mixFile == juce::File() || cancel.load())
        {
            // All or nothing for this input.
            deleteWithSidecar (file);
            if (mixFile != juce::File())
                mixFile.deleteFile();
            r.output = r.withSource = juce::File();
            r.error = cancel.load() ? "interrupted" : "could not write the mix into " + s.outDir.getFullPathName();
            return finish();
        }
        r.withSource = mixFile;
    }
    return finish();
}

std::vector<BatchJob> collectJobs (const juce::StringArray& inputs, const juce::File& outDir)
{
    std::vector<BatchJob> jobs;
    for (const auto& arg : inputs)
    {
        // "-" is standard input, usually a pipe.
        const auto path = arg == "-" ? juce::File ("/dev/stdin") : juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        if (path.isDirectory())
        {
            auto found = path.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
            found.removeIf ([&outDir] (const juce::File& f)
                { return ! hasAudioExtension (f) || f.getFileName().startsWithChar ('.') || f.isAChildOf (outDir); });
            found.sort();
            if (found.isEmpty())
                jobs.push_back ({ path, {}, "no audio files in this folder" });
            for (const auto& f : found)
                jobs.push_back ({ f, {}, {} });
        }
        else
            jobs.push_back ({ path, {}, {} });
    }

    // Two inputs with the same name get "-2", "-3"... in input order, so the
    // names do not depend on which worker finishes first.
    std::map<juce::String, int> seen;
    for (auto& job : jobs)
    {
        // A pipe from <(...) is only a number under /dev/fd.
        const bool anonymousPipe = job.input.getParentDirectory().getFullPathName() == "/dev/fd";
        auto stem = anonymousPipe ? juce::String ("pipe") : juce::File::createLegalFileName (job.input.getFileNameWithoutExtension());
        if (stem.isEmpty())
            stem = "input";
        const int count = ++seen[stem.toLowerCase()];
        job.stem = count == 1 ? stem : stem + "-" + juce::String (count);
    }
    return jobs;
}

std::vector<JobResult> runBatch (const std::vector<BatchJob>& jobs, const BatchSettings& settings, int numWorkers, const std::atomic<bool>& cancel, const BatchCallbacks& callbacks)
{
    std::vector<JobResult> results (jobs.size());
    std::atomic<size_t> next { 0 };
    std::mutex progressLock;
    std::condition_variable progressChanged;
    int finished = 0;
    const int total = (int) jobs.size();

    auto work = [&]
    {
        WorkerStudio studio;
        for (;;)
        {
            const size_t i = next.fetch_add (1);
            if (i >= jobs.size())
                return;
            JobResult r;
            if (cancel.load())
            {
                r.input = jobs[i].input;
                r.error = "interrupted";
                r.done = true;
            }
            else
            {
                try
                {
                    r = renderOneFile (jobs[i], settings, cancel, studio);
                }
                catch (const std::bad_alloc&)
                {
                    studio.rig.reset();
                    r.input = jobs[i].input;
                    r.error = "out of memory";
                    r.done = true;
                }
            }
            std::lock_guard<std::mutex> lock (progressLock);
            results[i] = r;
            ++finished;
            if (callbacks.fileFinished)
                callbacks.fileFinished (r, finished, total);
            progressChanged.notify_all();
        }
    };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::vector<std::thread> workers;
    const int n = std::max (1, std::min (numWorkers, total));
    for (int w = 0; w < n; ++w)
        workers.emplace_back (work);

    {
        std::unique_lock<std::mutex> lock (progressLock);
        while (finished < total)
        {
            progressChanged.wait_for (lock, std::chrono::milliseconds (100));
            if (callbacks.tick)
                callbacks.tick (finished, total, (juce::Time::getMillisecondCounterHiRes() - started) * 0.001);
        }
    }
    for (auto& t : workers)
        t.join();
    return results;
}
