#pragma once

#include <atomic>
#include <cmath>

// One block's view of the host transport, after every clamp and fallback.
// The processor publishes these fields as atomics; real-time stages that run
// inside processBlock receive this plain copy.
struct TransportSnapshot
{
    double bpm = 120.0; // 1..999
    bool tempoReported = false; // the host gave a finite tempo this block
    int numerator = 4; // 1..64
    int denominator = 4; // 1..64
    bool playing = false;
    double ppq = 0.0; // quarter notes, finite
    bool loopValid = false;
    double loopStart = 0.0; // quarter notes
    double loopEnd = 0.0;

    double beatsPerBar() const noexcept { return numerator * 4.0 / denominator; }
    double ppqPerSample (double sampleRate) const noexcept { return bpm / ((sampleRate > 1.0 ? sampleRate : 1.0) * 60.0); }
};


// The host transport as the audio thread last saw it, published once per block
// with relaxed stores (each field stands alone for its readers); read by the
// render thread and the editor.
struct TransportState
{
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<int> hostNumerator { 4 }, hostDenominator { 4 };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostPpq { 0.0 };
    std::atomic<bool> hostLoopValid { false };
    std::atomic<double> hostLoopStart { 0.0 }, hostLoopEnd { 0.0 };
    std::atomic<bool> locatorMissing { false };
    // The last host tempo above 1 BPM, for hosts that later report none.
    std::atomic<double> lastHostBpm { 0.0 };

    // Audio thread.
    void publish (const TransportSnapshot& t) noexcept
    {
        constexpr auto order = std::memory_order_relaxed;
        hostBpm.store (t.bpm, order);
        if (t.tempoReported && t.bpm > 1.0)
            lastHostBpm.store (t.bpm, order);
        hostNumerator.store (t.numerator, order);
        hostDenominator.store (t.denominator, order);
        hostPlaying.store (t.playing, order);
        hostPpq.store (t.ppq, order);
        hostLoopValid.store (t.loopValid, order);
        hostLoopStart.store (t.loopValid ? t.loopStart : (std::isfinite (t.loopStart) ? t.loopStart : 0.0), order);
        hostLoopEnd.store (t.loopValid ? t.loopEnd : (std::isfinite (t.loopEnd) ? t.loopEnd : 0.0), order);
    }

    // The tempo a render uses: the host's, else the last real one, else 120.
    // Remembers the host tempo while it is a real one.
    double swellTempo() noexcept
    {
        const double bpm = hostBpm.load();
        if (bpm > 1.0 && std::isfinite (bpm))
        {
            lastHostBpm.store (bpm);
            return bpm;
        }
        const double last = lastHostBpm.load();
        return last > 1.0 && std::isfinite (last) ? last : 120.0;
    }
};
