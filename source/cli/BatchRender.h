#pragma once

#include "cli/PartialOutputs.h"
#include "cli/RenderSettings.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Renders a batch of files on worker threads. Each worker owns one studio
// (Vault, engines, settings), kept from file to file while the sample rate
// stays the same and brought back to the same starting state for every file,
// so results do not depend on which worker ran what or in which order. The shared inputs
// (BatchSettings, the job list) are read-only while workers run; results are
// written to each job's own slot and published under the progress mutex.

struct BatchSettings
{
    juce::String documentJson; // the session document every file starts from
    juce::String label;
    PostRenderEdits post;
    std::optional<SourceSelection> selection;
    std::optional<double> sampleRate; // none: each file's own rate
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    bool withSource = false;
    juce::File outDir;
    double inputTimeoutSeconds = 30.0; // a pipe or FIFO silent this long is an error
    PartialOutputs* partialOutputs = nullptr; // told what each worker is writing
};

struct BatchJob
{
    juce::File input;
    juce::String stem; // output name prefix, unique within the batch
    juce::String error; // set before rendering when the input was refused
};

struct JobResult
{
    juce::File input, output, withSource;
    int samples = 0;
    double sampleRate = 0.0;
    float peak = 0.0f;
    double renderSeconds = 0.0; // wall time
    double cpuSeconds = 0.0; // the worker's own CPU time, steadier on a busy machine
    juce::String warning; // rendered, with something the user should know
    juce::String error; // not rendered; nothing was left behind
    bool done = false;
};

// One worker's studio, built on first use and whenever the sample rate changes.
struct WorkerStudio
{
    WorkerStudio();
    ~WorkerStudio();
    struct Rig;
    std::unique_ptr<Rig> rig;
};

// Renders one file in the worker's studio. Safe to run on several threads at
// once with one WorkerStudio each; `cancel` stops it at its next check and
// removes what it had written.
JobResult renderOneFile (const BatchJob& job, const BatchSettings& settings, const std::atomic<bool>& cancel, WorkerStudio& worker);

// Expands folders (searched recursively, sorted) into audio files and gives
// every job a stem unique in the batch. Files that are missing stay in the list
// with their error so they are reported in order.
// Files inside `outDir` are left out of folder searches, so a second run over a
// folder that holds its own output does not render swells of swells.
std::vector<BatchJob> collectJobs (const juce::StringArray& inputs, const juce::File& outDir);

struct BatchCallbacks
{
    // Called on a worker thread, under the progress lock, as each file finishes.
    std::function<void (const JobResult&, int finished, int total)> fileFinished;
    // Called on the calling thread about every 100 ms while files render.
    std::function<void (int finished, int total, double elapsedSeconds)> tick;
};

// Renders every job on `numWorkers` threads and returns the results in job order.
std::vector<JobResult> runBatch (const std::vector<BatchJob>& jobs, const BatchSettings& settings, int numWorkers, const std::atomic<bool>& cancel, const BatchCallbacks& callbacks);
