#include "PluginProcessor.h"

// Stages whose subsystems are not wired in yet. Each does nothing, which is the
// behaviour of a processor without that subsystem.

void RevenantProcessor::prepareLive (double, int) {}
void RevenantProcessor::runLiveStage (juce::AudioBuffer<float>&, float, float) noexcept {}
void RevenantProcessor::abandonLiveCrossfade() noexcept {}
int RevenantProcessor::liveKernelLengthForLatency() const { return 0; }
int RevenantProcessor::livePitchLatency() const { return 0; }

void RevenantProcessor::rebuildLiveIR() {}
void RevenantProcessor::liveTempoWatch() {}
