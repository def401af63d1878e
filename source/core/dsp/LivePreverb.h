#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dsp/FarConvolver.h"

// Real-time convolution of the live swell kernel plus the delayed dry path.
//
// The kernel is split in three so that the wet signal has no latency of its
// own (wet[t] = sum_k kernel[k] x feed[t - k]) and no thread is ever asked to
// finish within a host block:
// - taps 0..63: a direct FIR in the caller;
// - taps 64..3F-1: a uniformly partitioned convolution (64-sample
//   partitions) in the caller, fed through a 64-sample FIFO whose delay the
//   skipped taps absorb;
// - taps 3F..: a FarConvolver, F = the next power of two >= the maximum
//   block and >= 512 x rate / 48 kHz (512..8192), on the far workers. Each
//   fragment's result is due two whole fragments, at least two host blocks,
//   after the hand-over (room for a machine or a host that holds the
//   workers up), and the caller only copies a fragment in and a result out
//   every F samples, so its cost is the same in every block.
//
// An instance owns its FarConvolver, or uses one slot of a shared one whose
// owner stages the feed and advances it (two instances of a hand-over then
// share its input spectra, and a new kernel needs no far history of its own).
//
// Threads: process() and feedDryLine() are the audio side and never wait
// (except offline, see setNonRealtime), allocate or free. Kernels are built and
// installed from one non-audio thread (buildKernel, installKernel, clearKernel,
// releaseRetired) and handed over by an atomic pointer swap; the kernel the
// audio side lets go of is freed by the next non-audio call. prepare() and the
// destructor run while the audio side is stopped.
class LivePreverb
{
public:
    static constexpr int kFragment = 64;
    static constexpr int kMinFarFragment = 512;
    static constexpr int kMaxFarFragment = 8192;
    // The far taps start this many fragments in: the fragment being filled
    // and the far convolver's slack.
    static constexpr int kFarStartFragments = 1 + FarConvolver::kSlackFragments;

    struct Kernel;
    struct KernelDeleter
    {
        void operator() (Kernel*) const noexcept;
    };
    using KernelPtr = std::unique_ptr<Kernel, KernelDeleter>;

    // One dry line for instances that run on the same input (a hand-over's
    // two): their owner pushes each step's input before any of them runs on
    // it, and they only read, each at its own delay. Audio side, except
    // prepare().
    struct SharedDryLine
    {
        void prepare (double sampleRate, int maxBlock, int numChannels);
        void push (const float* const* channels, int numChannels, int numSamples) noexcept;

        std::vector<float> lines[2];
        int capacity = 0, write = 0;
    };

    LivePreverb();
    ~LivePreverb();
    LivePreverb (const LivePreverb&) = delete;
    LivePreverb& operator= (const LivePreverb&) = delete;

    // Allocates the dry line (9 x rate + maxBlock + 8 samples per channel) and
    // the FIFO, clears all history, drops any kernel and marks it not ready.
    // numChannels is limited to 1..2. With `shared`, the instance uses that
    // convolver's slot for its far taps; its owner prepares it afterwards
    // (farFragmentFor, maxFarTaps) and stages and advances it around process().
    // With `sharedDry` (prepared like this instance) it keeps no dry line of
    // its own and reads that one, which its owner pushes every sample that it
    // then hands to process() or feedDryLine().
    void prepare (double sampleRate, int maxBlock, int numChannels, FarConvolver* shared = nullptr, int slot = 0, const SharedDryLine* sharedDry = nullptr);

    // The longest kernel an instance takes (a live kernel is at most 5 s).
    static constexpr double kMaxKernelSeconds = 5.0;

    static int farFragmentFor (double sampleRate, int maxBlock) noexcept;
    // The longest far part a kernel may have (it ends within the dry line
    // and within kMaxKernelSeconds).
    static int maxFarTaps (double sampleRate, int maxBlock) noexcept;

    // Moves where an owned far convolver's fragments start (rounded down to
    // kFragment). Call after prepare(), before the first block.
    void setFarPhase (int samples) noexcept;

    // Builds a kernel for this instance as prepared (slow for long kernels:
    // never on the audio thread). Instance channel c uses kernel channel
    // min(c, numKernelChannels - 1). Returns null on bad arguments (a kernel
    // longer than kMaxKernelSeconds among them), before prepare(), or when a
    // convolver cannot be set up.
    KernelPtr buildKernel (const float* const* kernel, int numKernelChannels, int length) const;

    // Hands a kernel to the audio side (picked up at its next block) together
    // with the dry delay that goes with it. False when the kernel was built for
    // another layout (channels or maximum block).
    bool installKernel (KernelPtr kernel, int dryDelay);

    // buildKernel + installKernel.
    bool loadKernel (const float* const* kernel, int numKernelChannels, int length, int dryDelay);

    // Hands "no kernel" to the audio side: it then outputs only the dry path.
    void clearKernel();

    // Frees a kernel that the audio side has let go of.
    void releaseRetired();

    // Dry delay in samples, clamped to [0, dryLineCapacity() - 1]; applied at
    // the audio side's next block.
    void setDryDelay (int samples);
    int getDryDelay() const noexcept { return requestedDryDelay.load (std::memory_order_relaxed); }
    int dryLineCapacity() const noexcept { return dryCapacity; }

    bool kernelReady() const noexcept { return ready.load (std::memory_order_acquire); }

    // Processes numSamples of channels in place: out = delayed dry x dryGain +
    // (feed * kernel) x wetGain with per-block linear gain ramps, soft-clipped
    // above +-0.8. feed may be null (the input is convolved) or alias channels.
    void process (float* const* channels, int numChannels, int numSamples, float wetGain, float dryGain, const float* const* feed) noexcept;

    // Keeps the dry line current without producing output (an idle instance).
    void feedDryLine (const float* const* channels, int numChannels, int numSamples) noexcept;

    // Samples of process() after which a newly installed kernel, or an
    // instance that only fed its dry line, is exact: the caller's partitions
    // refill their history, and the far slot's first result is heard
    // kFarStartFragments fragments after the one it was first wanted in.
    int settleLength() const noexcept { return (kFarStartFragments + 1) * farFragment + 2 * kFragment; }

    // Offline bounces wait for every far result so the result is exact; in
    // real time a late one is counted and its fragment left silent instead.
    // An instance sets this on the convolver it owns only.
    void setNonRealtime (bool nonRealtime) noexcept;

    // Far fragments whose result was not there in time (of the convolver in
    // use, shared or not).
    uint64_t lateCycles() const noexcept { return far != nullptr ? far->lateCycles() : 0; }

    int getNumChannels() const noexcept { return numChannels; }
    int farFragmentSize() const noexcept { return farFragment; }

private:
    static constexpr uintptr_t kRetiredTag = 1;

    void pickUpKernel() noexcept;
    void applyDryDelayRequest() noexcept;
    // Copies seg samples of the feed into the near FIFO (silence for channels
    // the host did not send).
    void takeFeed (const float* const* feed, int nc, int offset, int seg) noexcept;
    void runNear() noexcept;
    struct Ramps
    {
        float dryStart, dryStep, wetStart, wetStep;
    };
    void mixSegment (float* io, int channel, const float* wet, int rampFrom, int seg, Ramps gains) noexcept;
    void dropKernels() noexcept;
    void publish (uintptr_t value);
    void destroy (uintptr_t value) noexcept;
    uintptr_t emptyAddress() const noexcept { return reinterpret_cast<uintptr_t> (&emptyRequest); }

    int numChannels = 0;
    int dryCapacity = 0;
    int dryWrite = 0;
    int dryDelay = 0;
    int fifoPos = 0;
    int farFragment = kMinFarFragment;
    std::unique_ptr<FarConvolver> ownFar;
    FarConvolver* far = nullptr;
    int farSlot = 0;
    float lastWet = 0.0f, lastDry = 0.0f;
    bool haveLastGains = false; // the first block after prepare() does not ramp

    std::vector<float> dryLines[2]; // empty when the dry line is shared
    const SharedDryLine* sharedDryLine = nullptr;
    // Per channel: the previous fragment of the feed followed by the current one.
    std::vector<float> feedLines[2];
    // Per channel: the near convolver's output for the previous fragment.
    std::vector<float> nearOut[2];

    Kernel* current = nullptr; // audio side only

    // Either empty, a new kernel (untagged) or a kernel the audio side let go
    // of (tagged). A new "no kernel" request is the address of emptyRequest.
    std::atomic<uintptr_t> mailbox { 0 };
    std::atomic<int> requestedDryDelay { 0 };
    std::atomic<bool> dryDelayChanged { false };
    std::atomic<bool> ready { false };
    alignas (8) unsigned char emptyRequest = 0;
};
