// revenant-render: reverse swells for a batch of audio files, written as the
// plug-in's Export writes them. The main thread parses, plans and reports;
// workers render (see BatchRender).
#include "cli/BatchRender.h"
#include "cli/RenderOptions.h"
#include "cli/RenderSettings.h"
#include "core/Parameters.h"
#include "paths/UserFolders.h"
#include "state/StateNames.h"
#include "state/UserPresets.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
// The cancel flag runBatch hands to its workers. The signal thread sets it only after the removal
// pass, so it plays no part in what gets deleted.
std::atomic<bool> interrupted { false };
// Nonzero from the moment a signal is taken, before any file is removed; main checks it before
// returning.
std::atomic<int> caughtSignal { 0 };
PartialOutputs partialOutputs;

// kExitUsage covers bad options, presets and settings, found before any rendering. An unusable
// output folder counts as kExitSomeFailed.
constexpr int kExitOk = 0, kExitSomeFailed = 1, kExitUsage = 2;

// SIGINT and SIGTERM are taken by one thread, whatever the workers are doing
// (rendering, or waiting on a pipe): it removes what they were writing and
// ends the process at once with 128 + the signal's number. Call first in
// main, before any other thread exists, so that they all inherit the mask.
void takeInterruptsOnOwnThread()
{
    // Static because the detached thread goes on reading it after this function has returned.
    static sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    // While blocked, a signal stays pending until sigwait collects it; unblocked, its default
    // action would end the process with the partial files still on disk.
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
    std::thread ([]
        {
            int signal = 0;
            while (sigwait (&signals, &signal) != 0)
            {
            }
            // Workers are not stopped: the process ends here, not when they notice.
            caughtSignal.store (signal);
            // Comes after the store above: this call takes at least 20 ms, long enough for main to
            // finish the batch and return with an ordinary status if it saw no signal.
            partialOutputs.removeUnfinishedAndHold();
            interrupted.store (true);
            static const char message[] = "revenant-render: interrupted; unfinished outputs removed\n";
            // A plain write, as workers may be in the middle of using std::cerr. The length leaves
            // out the terminating null.
            [[maybe_unused]] const auto ignored = ::write (STDERR_FILENO, message, sizeof (message) - 1);
            // SIGINT (2) gives 130, SIGTERM (15) gives 143. _exit skips static destructors, which
            // would otherwise destroy partialOutputs while its mutex is held and workers may be
            // waiting on it.
            _exit (128 + signal); })
        .detach();
}

void printError (const juce::String& message)
{
    std::cerr << "revenant-render: " << message << std::endl;
}

// For messages only: relative below the working directory, absolute elsewhere. The JSON report
// uses full paths.
juce::String displayPath (const juce::File& f)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return f.isAChildOf (cwd) ? f.getRelativePathFrom (cwd) : f.getFullPathName();
}

double peakRssMiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

juce::String formatSeconds (double s)
{
    // Rounded up, so time left does not show as 0 s too early: 59.2 becomes 60 and prints "1 min
    // 00 s", 125 prints "2 min 05 s".
    const int total = (int) std::ceil (std::max (0.0, s));
    return total >= 60 ? juce::String (total / 60) + " min " + juce::String (total % 60).paddedLeft ('0', 2) + " s"
                       : juce::String (total) + " s";
}

int listPresets (bool json)
{
    const auto presets = rvpreset::buildPresetList (presetsDir());
    if (json)
    {
        juce::Array<juce::var> list;
        for (const auto& p : presets)
        {
            // Reference counted: the juce::var made at the end of the loop body takes ownership,
            // so no delete is needed.
            auto* o = new juce::DynamicObject();
            o->setProperty ("name", p.name);
            o->setProperty ("category", p.category);
            o->setProperty ("factory", p.isFactory);
            // What the preset sets up, in the names the window shows.
            const auto engine = [&p] (const char* key)
            { return p.state[key]["flavor"].toString(); };
            // The state stores a name; it is turned into an index, and the index picks the display
            // text from the choices.
            o->setProperty ("delay", rvparams::delayFlavorChoices()[rvpreset::delayFlavorFromName (engine ("delay"))]);
            o->setProperty ("reverb", rvparams::reverbFlavorChoices()[rvpreset::reverbFlavorFromName (engine ("reverb"))]);
            o->setProperty ("tailType", rvparams::tailTypeChoices()[rvpreset::routingFromName (p.state["routing"].toString())]);
            const bool live = (bool) p.state["liveMode"];
            o->setProperty ("live", live);
            // The stored index is limited to 0..7 before the lookup, so a 9 in a preset reads
            // entry 7.
            if (live)
                o->setProperty ("liveTime", rvparams::liveTimeChoices()[juce::jlimit (0, 7, (int) p.state["liveTime"])]);
            if (p.isFactory)
                o->setProperty ("purpose", p.purpose);
            list.add (juce::var (o));
        }
        std::cout << juce::JSON::toString (list, false) << std::endl;
    }
    else
        for (const auto& p : presets)
            std::cout << p.name << "\n";
    std::cout.flush();
    return kExitOk;
}

// An output folder we can create and write into, tested with a real file.
juce::String checkOutputFolder (const juce::File& dir)
{
    if (dir.existsAsFile())
        return "output folder " + dir.getFullPathName() + " is a file";
    if (! dir.isDirectory() && ! dir.createDirectory().wasOk())
        return "cannot create output folder " + dir.getFullPathName();
    // An unused name is picked, so the test cannot overwrite or delete a file that was already
    // there.
    const auto probe = dir.getNonexistentChildFile (".revenant-write-test", ".tmp", false);
    if (! probe.replaceWithText ("x"))
        return "output folder " + dir.getFullPathName() + " is not writable";
    probe.deleteFile();
    // An empty string means the folder is usable; anything else is the message to print.
    return {};
}

// Absent paths, warnings and errors become null rather than empty strings, so every entry has the
// same keys.
juce::var resultToVar (const JobResult& r)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("input", r.input.getFullPathName());
    o->setProperty ("output", r.output == juce::File() ? juce::var() : juce::var (r.output.getFullPathName()));
    o->setProperty ("withSource", r.withSource == juce::File() ? juce::var() : juce::var (r.withSource.getFullPathName()));
    o->setProperty ("samples", r.samples);
    o->setProperty ("sampleRate", r.sampleRate);
    // A job that failed before rendering still has rate 0, hence the guard. 96000 samples at 48000
    // Hz give 2.0.
    o->setProperty ("seconds", r.sampleRate > 0.0 ? r.samples / r.sampleRate : 0.0);
    o->setProperty ("peak", (double) r.peak);
    o->setProperty ("renderSeconds", r.renderSeconds);
    o->setProperty ("cpuSeconds", r.cpuSeconds);
    o->setProperty ("warning", r.warning.isEmpty() ? juce::var() : juce::var (r.warning));
    o->setProperty ("error", r.error.isEmpty() ? juce::var() : juce::var (r.error));
    return juce::var (o);
}
} // namespace

int main (int argc, char** argv)
{
    takeInterruptsOnOwnThread();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseRenderOptions (args);
    const auto& opt = parsed.options;
    // Help and version are answered before the parse error is looked at, so they win over it.
    if (opt.help)
    {
        std::cout << renderUsageText() << std::flush;
        return kExitOk;
    }
    if (opt.version)
    {
        std::cout << "revenant-render " JucePlugin_VersionString << std::endl;
        return kExitOk;
    }
    if (parsed.error.isNotEmpty())
    {
        printError (parsed.error);
        std::cerr << "Try 'revenant-render --help'." << std::endl;
        return kExitUsage;
    }
    if (opt.listPresets)
        return listPresets (opt.json);

    // The plan: a preset or a sidecar, then the overrides in order.
    RenderPlan plan = opt.fromSidecar.isNotEmpty()
                          ? planFromSidecar (juce::File::getCurrentWorkingDirectory().getChildFile (opt.fromSidecar))
                          : planFromPreset (opt.preset, rvpreset::buildPresetList (presetsDir()));
    if (plan.error.isNotEmpty())
    {
        printError (plan.error);
        return kExitUsage;
    }
    // Applied before the other assignments, so one of those naming the same key has the last word.
    // 2.5 bars becomes "edit.swellBars=2.500000".
    if (opt.bars)
        applySetting (plan.document, "edit.swellBars=" + juce::String (*opt.bars, 6), plan.post);
    // The first refused assignment ends the run, before the output folder is created or any input
    // is opened.
    for (const auto& assignment : opt.sets)
        if (const auto why = applySetting (plan.document, assignment, plan.post); why.isNotEmpty())
        {
            printError (why);
            return kExitUsage;
        }

    // Filled only now because applySetting is handed plan.post as well as the document; an earlier
    // copy would miss the overrides.
    BatchSettings settings;
    settings.label = plan.label;
    settings.post = plan.post;
    settings.selection = plan.selection;
    settings.sampleRate = plan.sampleRate;
    // A tempo or metre given on the command line wins over a recorded one.
    settings.bpm = (! opt.bpmGiven && plan.bpm) ? *plan.bpm : opt.bpm;
    // Both halves follow the same condition, so a metre is not mixed from two sources, such as a
    // recorded 6 over a default 4.
    settings.numerator = (! opt.timeSigGiven && plan.hasTimeSig) ? plan.numerator : opt.numerator;
    settings.denominator = (! opt.timeSigGiven && plan.hasTimeSig) ? plan.denominator : opt.denominator;
    settings.withSource = opt.withSource;
    // getChildFile returns an absolute path unchanged, so both relative and absolute folders work
    // here.
    settings.outDir = juce::File::getCurrentWorkingDirectory().getChildFile (opt.outDir);
    settings.inputTimeoutSeconds = opt.inputTimeoutSeconds;
    settings.partialOutputs = &partialOutputs;
    // Each file parses its own copy of the document: nothing shared is mutated.
    if (auto* doc = plan.document.getDynamicObject())
        doc->removeProperty ("render");
    // Turned into text after "render" is removed, so the sessions that parse it do not receive
    // that property.
    settings.documentJson = juce::JSON::toString (plan.document, true);

    // Collected before the folder check because a failed check reports the number of jobs as its
    // failed count.
    const auto jobs = collectJobs (opt.inputs, settings.outDir);

    if (const auto why = checkOutputFolder (settings.outDir); why.isNotEmpty())
    {
        printError (why);
        if (opt.json)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("rendered", 0);
            o->setProperty ("failed", (int) jobs.size());
            o->setProperty ("error", why);
            std::cout << juce::JSON::toString (juce::var (o), false) << std::endl;
        }
        return kExitSomeFailed;
    }

    // hardware_concurrency may return 0 when the count is unknown; one worker is used then.
    const int cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const int workers = opt.jobs > 0 ? opt.jobs : cores;
    // Progress and messages go to stderr, leaving stdout to the JSON. A terminal gets a redrawn
    // bar, a log gets one line per rendered file.
    const bool tty = isatty (fileno (stderr)) != 0;
    const bool showProgress = ! opt.quiet;

    BatchCallbacks callbacks;
    // Runs on a worker while tick runs on the main thread, but runBatch holds its progress lock
    // around both, so their output does not interleave. Capturing by reference is fine since
    // runBatch joins its workers before it returns.
    callbacks.fileFinished = [&] (const JobResult& r, int finished, int total)
    {
        const auto counter = "[" + juce::String (finished) + "/" + juce::String (total) + "] ";
        if (tty && showProgress)
            std::cerr << "\r\033[K";
        // Errors and warnings are printed even when quiet; only progress is silenced.
        if (r.error.isNotEmpty())
            printError (displayPath (r.input) + ": " + r.error);
        else
        {
            if (r.warning.isNotEmpty())
                printError (displayPath (r.input) + ": " + r.warning);
            if (showProgress && ! tty)
                std::cerr << "revenant-render: " << counter << displayPath (r.input) << " -> " << displayPath (r.output)
                          << " (" << juce::String (r.renderSeconds, 2) << " s)" << std::endl;
        }
    };
    callbacks.tick = [&] (int finished, int total, double elapsed)
    {
        if (! (tty && showProgress))
            return;
        constexpr int width = 30;
        // Integer division rounds down, so the bar fills completely only at the end: 7 of 20 gives
        // 210 / 20 = 10 marks.
        const int filled = total > 0 ? width * finished / total : width;
        juce::String bar;
        for (int i = 0; i < width; ++i)
            bar << (i < filled ? "#" : "-");
        juce::String eta = "ETA --";
        // Wall time per finished file already reflects the parallel workers: 4 of 10 done in 30 s
        // is 7.5 s each, so 45 s remain. Before the first file finishes there is no average to
        // use.
        if (finished > 0)
            eta = "ETA " + formatSeconds (elapsed / finished * (total - finished));
        std::cerr << "\r\033[K[" << bar << "] " << finished << "/" << total << "  " << eta << std::flush;
    };

    const auto results = runBatch (jobs, settings, workers, interrupted, callbacks);
    // Wipes the last bar, which ends without a newline.
    if (tty && showProgress)
        std::cerr << "\r\033[K" << std::flush;

    int rendered = 0, failed = 0;
    for (const auto& r : results)
        (r.error.isEmpty() ? rendered : failed) += 1;

    if (opt.json)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("rendered", rendered);
        o->setProperty ("failed", failed);
        // Capped as in runBatch, which starts no more threads than there are files: 8 workers for
        // 3 files report 3.
        o->setProperty ("jobs", std::min (workers, (int) jobs.size()));
        o->setProperty ("peakRssMiB", peakRssMiB());
        juce::Array<juce::var> files;
        for (const auto& r : results)
            files.add (resultToVar (r));
        o->setProperty ("files", files);
        std::cout << juce::JSON::toString (juce::var (o), false) << std::endl;
    }

    // A signal taken while the batch ended: its thread sets the exit status.
    while (caughtSignal.load() != 0)
        std::this_thread::sleep_for (std::chrono::seconds (1));
    // Refused inputs count as failed; files rendered with a warning do not.
    return failed == 0 ? kExitOk : kExitSomeFailed;
}
