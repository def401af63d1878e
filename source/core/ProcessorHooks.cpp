#include "PluginProcessor.h"
#include "core/Parameters.h"

// Stages whose subsystems are not wired in yet. Each does nothing, which is the
// behaviour of a processor without that subsystem.

void RevenantProcessor::loadInitialPreset() {}
void RevenantProcessor::runRenderThreadWork() {}
void RevenantProcessor::onSampleRateChanged (double, double) {}
void RevenantProcessor::prepareSubsystems (double, int) {}
void RevenantProcessor::prepareLive (double, int) {}
void RevenantProcessor::postPendingVaultRestore() {}
void RevenantProcessor::runCaptureStage (juce::AudioBuffer<float>&, const TransportSnapshot&, double) noexcept {}
bool RevenantProcessor::runAuditionStage (juce::AudioBuffer<float>&) noexcept { return false; }
void RevenantProcessor::runLiveStage (juce::AudioBuffer<float>&, float, float) noexcept {}
void RevenantProcessor::abandonLiveCrossfade() noexcept {}
int RevenantProcessor::liveKernelLengthForLatency() const { return 0; }
int RevenantProcessor::livePitchLatency() const { return 0; }

juce::var RevenantProcessor::getStateVar()
{
    auto* obj = new juce::DynamicObject();
    for (auto& d : rvparams::table())
        if (auto* v = parameters.getRawParameterValue (d.id))
            obj->setProperty (d.id, (double) v->load());
    return juce::var (obj);
}

void RevenantProcessor::setStateVar (const juce::var& state)
{
    suppressDirty = true;
    for (auto& d : rvparams::table())
        if (state.hasProperty (d.id))
            if (const auto& v = state[d.id]; v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
                pushParam (d.id, (float) (double) v);
    suppressDirty = false;
    presetDirty = false;
}
void RevenantProcessor::rebuildLiveIR() {}
void RevenantProcessor::liveTempoWatch() {}
