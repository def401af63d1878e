/*
 * Connects the processor's audio blocks to capture and audition, and turns a finished capture into
 * a vault entry with a description of how it was made. The capture stage feeds blocks to the
 * capture object, whose captureFinished flag is later claimed by the commit function. That
 * function then hands over the vault, the capture and a snapshot of the current settings.
 */
#include "PluginProcessor.h"

#include "engines/layout/KnobLayouts.h"
#include "vault/CaptureCommit.h"

void RevenantProcessor::runCaptureStage (juce::AudioBuffer<float>& buffer, const TransportSnapshot& t, double lastBarStartPpq) noexcept
{
    const int mode = capture.captureMode.load();
    locatorMissing.store (HostCapture::locatorMissingFor (mode, t), std::memory_order_relaxed);
    capture.processBlock (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples(), t, lastBarStartPpq);
}

// When nothing plays, the buffer is left untouched and the result is false; true tells the caller
// that audition has processed it.
bool RevenantProcessor::runAuditionStage (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! audition.isPlaying())
        return false;
    audition.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    return true;
}

juce::String RevenantProcessor::commitFinishedCaptureIfAny()
{
    // The exchange claims the flag, so two callers cannot commit the same capture. An empty string
    // means there was nothing to commit.
    if (! capture.captureFinished.exchange (false))
        return {};
    return commitFinishedCapture (vault, capture, makeSidecarInfo());
}

SidecarInfo RevenantProcessor::makeSidecarInfo() const
{
    SidecarInfo info;
    info.sampleRate = currentRate.load();
    const auto fin = capture.getFinishedCapture();
    info.capture.mode = fin.mode;
    info.capture.bpm = fin.bpm;
    info.capture.numerator = fin.numerator;
    info.capture.denominator = fin.denominator;
    info.capture.ppqStart = fin.ppqStart;
    info.capture.ppqEnd = fin.ppqEnd;
    info.capture.locatorLocked = fin.locatorLock;
    info.edit.trimIn = vault.trimIn.load();
    info.edit.trimOut = vault.trimOut.load();
    info.edit.tailStart = vault.tailStart.load();
    info.edit.landAtSource = land.load();
    info.edit.pitchSemitones = pitchSemitones.load();
    info.edit.routingMode = routingMode.load();

    const auto dk = delayKnobsCopy();
    const auto rk = reverbKnobsCopy();
    info.delay.flavor = delayFlavor.load();
    // The layout is chosen from the flavor already recorded, not from a second load, so labels and
    // flavor agree even if the parameter changes meanwhile.
    const auto dl = delayKnobLayout (info.delay.flavor);
    // Layout entry i names array entry i; values beyond the layout's size are left out.
    for (int i = 0; i < dl.size(); ++i)
        info.delay.knobs.push_back ({ dl[i].label, dk[(size_t) i] });
    info.reverb.flavor = reverbFlavor.load();
    const auto rl = reverbKnobLayout (info.reverb.flavor);
    for (int i = 0; i < rl.size(); ++i)
        info.reverb.knobs.push_back ({ rl[i].label, rk[(size_t) i] });
    return info;
}
