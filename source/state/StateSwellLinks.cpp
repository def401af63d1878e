/*
 * Converts the processor's edit settings to and from a juce::var and passes swell trim markers
 * between a stored session and the current render. Both directions use the same property names, so
 * a renamed key must change in both. Fades are sample counts in the processor but seconds in the
 * document, which keeps their duration when the sample rate differs on loading.
 */
#include "PluginProcessor.h"

#include "state/StateDocument.h"

#include <cmath>

using namespace rvstate;

// Links between the state document and the swell pipeline.

juce::var RevenantProcessor::writeEditVar() const
{
    // The lower bound of 1 keeps the divisions below defined when currentRate is 0.
    const double rate = juce::jmax (1.0, currentRate.load());
    auto* e = new juce::DynamicObject();
    e->setProperty ("swellBars", (double) swellBars.load());
    // 2205 samples at 44100 Hz are stored as 0.05, which readEditVar turns into 4800 samples at
    // 96000 Hz.
    e->setProperty ("fadeInSec", fadeIn.load() / rate);
    e->setProperty ("fadeOutSec", fadeOut.load() / rate);
    e->setProperty ("fadeInCurve", fadeInCurve.load());
    e->setProperty ("fadeOutCurve", fadeOutCurve.load());
    e->setProperty ("keepPitch", keepPitch.load());
    e->setProperty ("filterOn", filterOn.load());
    e->setProperty ("filterMotion", filterMotion.load());
    e->setProperty ("hpfStart", (double) hpfStart.load());
    e->setProperty ("hpfEnd", (double) hpfEnd.load());
    e->setProperty ("lpfStart", (double) lpfStart.load());
    e->setProperty ("lpfEnd", (double) lpfEnd.load());
    e->setProperty ("filterSlope", filterSlope.load());
    e->setProperty ("filterCurve", filterCurve.load());
    e->setProperty ("filterMotionMode", filterMotionMode.load());
    e->setProperty ("filterDrive", (double) filterDrive.load());
    // The var takes over the raw object by reference count, so nothing here deletes it.
    return juce::var (e);
}

void RevenantProcessor::readEditVar (const juce::var& e)
{
    const double rate = juce::jmax (1.0, currentRate.load());
    swellBars = readFloat (e, "swellBars", swellBars.load(), 0.03125f, 32.0f);
    // A missing fade resets to 0, while the other settings keep their current value. Rounding
    // matters because seconds times rate can land just below a whole sample, and truncation would
    // drop that sample.
    fadeIn = (int) std::round (readFloat (e, "fadeInSec", 0.0f, 0.0f, 60.0f) * rate);
    fadeOut = (int) std::round (readFloat (e, "fadeOutSec", 0.0f, 0.0f, 60.0f) * rate);
    fadeInCurve = readInt (e, "fadeInCurve", fadeInCurve.load(), 0, 7);
    fadeOutCurve = readInt (e, "fadeOutCurve", fadeOutCurve.load(), 0, 7);
    // The hasBool guard keeps the current setting when the key is missing or not a boolean, so the
    // default passed to readBool never takes effect.
    if (hasBool (e, "keepPitch"))
        keepPitch = readBool (e, "keepPitch", true);
    if (hasBool (e, "filterOn"))
        filterOn = readBool (e, "filterOn", false);
    if (hasBool (e, "filterMotion"))
        filterMotion = readBool (e, "filterMotion", false);
    hpfStart = readFloat (e, "hpfStart", hpfStart.load(), 20.0f, 20000.0f);
    hpfEnd = readFloat (e, "hpfEnd", hpfEnd.load(), 20.0f, 20000.0f);
    lpfStart = readFloat (e, "lpfStart", lpfStart.load(), 20.0f, 20000.0f);
    lpfEnd = readFloat (e, "lpfEnd", lpfEnd.load(), 20.0f, 20000.0f);
    filterSlope = readInt (e, "filterSlope", filterSlope.load(), 0, 1);
    filterCurve = readInt (e, "filterCurve", filterCurve.load(), 0, 3);
    filterMotionMode = readInt (e, "filterMotionMode", filterMotionMode.load(), 0, 2);
    filterDrive = readFloat (e, "filterDrive", filterDrive.load(), 0.0f, 1.0f);
    editChanged = true;
}

RevenantProcessor::SwellMarkers RevenantProcessor::swellMarkersForState() const
{
    if (swellValid.load())
        return { swellTrimIn.load(), swellTrimOut.load(), swellLength.load() };
    // Markers restored from a session but not yet applied to a render are kept.
    if (pendingSwellTrims.load())
        return { pendingSwellTrimIn.load(), pendingSwellTrimOut.load(), pendingSwellLength.load() };
    return {};
}

void RevenantProcessor::storePendingSwellMarkers (const SwellMarkers& m, bool valid)
{
    pendingSwellTrimIn = m.trimIn;
    pendingSwellTrimOut = m.trimOut;
    pendingSwellLength = m.length;
    // The flag is written last, so when it turns true the three values are already stored.
    pendingSwellTrims = valid;
}

// From here on swellMarkersForState falls back to the pending markers, or to empty ones if none
// are pending.
void RevenantProcessor::dropRenderedSwell() { swellValid = false; }

void RevenantProcessor::requestSwellRender (bool playAfter) { requestRender (playAfter); }
