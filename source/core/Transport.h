#pragma once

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
